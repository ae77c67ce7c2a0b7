#pragma once

#include "captions/CaptionPage.h"
#include "captions/CaptionStyle.h"
#include "engine/Caption.h"
#include "engine/LiveEngine.h"
#include "hub/Subscribers.h"
#include "listeners/ListenerServer.h"
#include "publishing/NatsPublisher.h"
#include "records/SessionRecord.h"

#include <QJsonObject>
#include <memory>
#include <optional>
#include <vector>

namespace lumora {

// The languages of a run as every outlet is told them, worked out once at its start.
struct RunLanguages {
    QStringList translated;          // as the engine translates them, the hall's first
    QList<ListenerLanguage> offered; // what the phones and the cluster offer: those and always the original
    // The run releases no original captions of its own: the sentence as heard stands in for them.
    bool originalFromHeard = true;

    static RunLanguages of(const LiveEngine::Options& options);
};

// What a run is, as its outlets hear of it at its start.
struct RunStart {
    qint64 number = 0; // the run's number on the cluster (the phones number runs their own way)
    qint64 startedMs = 0;
    RunLanguages languages;
    SessionRecorder::Run record;
    QString recordsFolder;             // where its record goes; empty when the church keeps none
    std::optional<NatsTarget> cluster; // where its captions go beyond the room, when somewhere
};

// Something a run's events go to: the hall's page, the record, the phones, the cluster. Each hears every
// event, in the order the hub was told them.
class Outlet {
public:
    virtual ~Outlet() = default;
    virtual void runStarted(const RunStart& run) = 0;
    // A sentence accepted for translation, with the time it was.
    virtual void accepted(const HeardSentence& sentence, qint64 atMs) = 0;
    // A caption of any language released in order, and when.
    virtual void released(const Caption& caption, qint64 atMs) = 0;
    virtual void skipped(int sentence, const QString& language, SkipReason why, qint64 atMs) = 0;
    virtual void runEnded(qint64 atMs) = 0;
};

// The one owner of a run's outlets, below the window: the hall's page, the session record, the phones'
// server and the cluster's publisher. It hears the engine once and hands each event to every outlet in one
// place and one order; the windows observe it and give it commands. Lives on the GUI thread (the phones'
// server and the publisher have threads of their own behind their calls).
class RunHub {
public:
    // The page lays out with the hall's style as the window keeps it; styleChanged() follows its changes.
    explicit RunHub(const CaptionStyle& hallStyle, ListenerLimits phoneLimits = {});
    ~RunHub();
    RunHub(const RunHub&) = delete;
    RunHub& operator=(const RunHub&) = delete;

    // Takes the engine's sentences, captions and skips: the hub is the one that hears them.
    void hear(LiveEngine& engine);

    // A run begins: the outlets are told its languages, the record opens, the cluster is joined.
    void startRun(const LiveEngine::Options& options, const QString& recordsFolder, const QString& rehearsalFile,
                  const std::optional<NatsTarget>& cluster, qint64 nowMs);
    void endRun(qint64 nowMs);
    // What the engine reports, for callers that are not the engine (tests, a typed sentence).
    void accepted(const HeardSentence& sentence, qint64 nowMs);
    void released(const Caption& caption, qint64 nowMs);
    void skipped(int sentence, const QString& language, SkipReason why, qint64 nowMs);

    // The hall's look changed: the livestream overlay follows it.
    void styleChanged();
    // The hall's sentences; the window clears it and tries the style on it.
    CaptionPage& page() { return hallPage; }
    const CaptionPage& page() const { return hallPage; }
    const SessionRecorder& record() const { return recorder; }
    // The phones' server: the window turns it on and off and sets its limits and access code.
    ListenerServer& phones() { return phoneServer; }
    const ListenerServer& phones() const { return phoneServer; }
    // The cluster's publisher of the current or last run; null when none is set.
    const NatsPublisher* cluster() const { return publisher.get(); }
    const RunLanguages& languages() const { return current; }
    // Further parties that want every event after the outlets (a test's witness, say).
    void addOutlet(Outlet* outlet) { outlets.push_back(outlet); }

    // A caption was released and handed to every outlet: whether it went onto the hall's page as the hall's
    // language, and as the second language of a two-language hall.
    Subscribers<Caption, bool, bool> captionReleased;
    // The record could not be opened for the run, with the system's reason.
    Subscribers<QString> recordNotOpened;
    // The record's lines stopped fitting on the disk (with the system's reason), or fit again.
    Subscribers<bool, QString> recordTrouble;

private:
    class PageOutlet;
    class RecordOutlet;
    class PhonesOutlet;
    class ClusterOutlet;

    const CaptionStyle& hallStyle;
    CaptionPage hallPage;
    SessionRecorder recorder;
    ListenerServer phoneServer;
    std::unique_ptr<NatsPublisher> publisher;
    NatsTarget joined;    // what publisher was made with
    RunLanguages current; // before any run, those of a run with the options' defaults
    std::vector<std::unique_ptr<Outlet>> owned;
    std::vector<Outlet*> outlets; // in the order they hear: page, record, phones, cluster, then the added
};

// The hall's look as the livestream overlay takes it (font, size, colours as CSS, shadow, alignment).
QJsonObject overlayStyle(const CaptionStyle& style);

} // namespace lumora
