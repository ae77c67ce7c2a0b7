#pragma once

#include "hub/Outlet.h"
#include "listeners/ListenerServer.h"
#include "records/RecordJobs.h"
#include "records/SessionRecord.h"

#include <QHostAddress>
#include <QJsonObject>

namespace lumora {

// The congregation's phones: the run's languages offered, its captions kept and sent, and once it ended
// each language's text to download. Its server has threads of its own behind its calls.
class PhonesOutlet : public Outlet {
public:
    explicit PhonesOutlet(ListenerLimits limits = {}) : phones(limits) {}

    void runStarted(const RunStart& run) override;
    void accepted(const HeardSentence& sentence, qint64 atMs) override;
    void released(const Caption& caption, qint64 atMs) override;
    void corrected(const Caption& caption, qint64 atMs) override;
    void retracted(int sentence, qint64 atMs) override;
    void stateChanged(ServiceState state, qint64 atMs) override;
    void runEnded(qint64 atMs) override;

    // The operator's commands: the phones served on an address and port (0: any free one; false with the
    // reason when it cannot), or no longer; their limits and access code from now on.
    bool start(const QHostAddress& address, quint16 port, QString* problem = nullptr)
    {
        return phones.start(address, port, problem);
    }
    void stop() { phones.stop(); }
    void setLimits(const ListenerLimits& limits) { phones.setLimits(limits); }
    void setAccessCode(const QString& code) { phones.setAccessCode(code); }
    // The hall's look for the livestream overlay.
    void setOverlayStyle(const QJsonObject& style) { phones.setOverlayStyle(style); }
    // Each language's text of the run whose record this is, made from it off this thread once the record is
    // whole on the disk, and offered unless another run has begun meanwhile.
    void offerTranscripts(const QString& recordPath, const SessionRecorder::Closed& written);

    // The port served on; 0 while off.
    quint16 port() const { return phones.port(); }
    // Phones following each language now, and those following none.
    QMap<QString, int> listeners() const { return phones.listeners(); }
    int notFollowing() const { return phones.notFollowing(); }

private:
    ListenerServer phones;
    RecordJobs jobs;
    QList<ListenerLanguage> offered; // of the current or last run
    bool originalFromHeard = true;
    bool running = false;
    qint64 runs = 0; // runs begun, so that a late text never reaches the run after its own
};

} // namespace lumora
