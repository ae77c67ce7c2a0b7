#pragma once

#include "captions/CaptionPage.h"
#include "captions/CaptionStyle.h"
#include "engine/Caption.h"
#include "engine/LiveEngine.h"
#include "engine/Subscribers.h"
#include "listeners/ListenerServer.h"
#include "publishing/NatsPublisher.h"
#include "records/RecordJobs.h"
#include "records/SessionRecord.h"

#include <QJsonObject>
#include <QMap>
#include <map>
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
    // A caption the operator corrected, translated again from a corrected original, or put back after its
    // retraction (the operator's undo): its revision above 0.
    virtual void corrected(const Caption& caption, qint64 atMs) = 0;
    // A sentence the operator took back, in every language.
    virtual void retracted(int sentence, qint64 atMs) = 0;
    // Where the service stands now, as listeners are told it.
    virtual void stateChanged(ServiceState state, qint64 atMs) = 0;
    virtual void runEnded(qint64 atMs) = 0;
};

// A sentence of the run as the operator may correct it: its texts so far, each language's with its revision.
struct ToldSentence {
    int sentence = 0;
    struct Text {
        QString text;
        int revision = 0;
        int byHandAt = -1; // the original's revision when the operator last wrote this text by hand
    };
    QMap<QString, Text> texts; // by language id, the original's as "Original"
    bool typed = false;
    bool retracted = false;
};

// The one owner of a run's outlets, below the window: the hall's page, the session record, the phones'
// server and the cluster's publisher. It hears the engine once and hands each event to every outlet in one
// place and one order; the windows observe it and give it commands. Lives on the GUI thread (the phones'
// server and the publisher have threads of their own behind their calls).
class RunHub {
public:
    // The page lays out with the hall's style as the window keeps it; styleChanged() follows its changes.
    explicit RunHub(const CaptionStyle& hallStyle, ListenerLimits phoneLimits = {});
    // The program is closing: the run ends, and the phones and the cluster hear that the service did.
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

    // The operator's correction of a caption of the current run ("Original": of the sentence itself): false
    // when the run has no such caption, it was taken back, or the text is empty or the same.
    bool correct(int sentence, const QString& language, const QString& text, qint64 nowMs);
    // The operator takes a sentence of the current run back, in every language; false when there is none.
    bool retract(int sentence, qint64 nowMs);
    // The operator's undo of a retraction in the current run: every language's text goes out again as a
    // correction with a new revision, which puts it back in its place; false when it is not taken back.
    bool restore(int sentence, qint64 nowMs);
    // The operator's pause for a song, and captions hidden from the hall; each told as the service's state.
    void setPaused(bool paused, qint64 nowMs);
    void setHidden(bool hidden, qint64 nowMs);
    ServiceState state() const { return serviceState; }
    // The last sentences of the run that are not taken back, oldest first, at most count.
    std::vector<ToldSentence> recent(int count) const;
    // A sentence of the run, if it has one.
    const ToldSentence* told(int sentence) const;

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
    // A sentence of the run was corrected in some language, or taken back: the page and lists show it anew.
    Subscribers<int> sentenceChanged;
    // The service's state changed, after every outlet was told.
    Subscribers<ServiceState> stateChanged;

private:
    class PageOutlet;
    class RecordOutlet;
    class PhonesOutlet;
    class ClusterOutlet;

    // A caption's new text, by the operator or translated again from a corrected original.
    bool change(int sentence, const QString& language, const QString& text, bool translatedAgain, qint64 nowMs);
    // The state now from the run and the operator's pause and hiding; told to every outlet when it changed.
    void tellState(qint64 nowMs);
    // Each language's text of the run that just ended, made from its record off this thread for the phones
    // once the record is whole on the disk.
    void offerTranscripts(const QString& recordPath, const SessionRecorder::Closed& written);

    const CaptionStyle& hallStyle;
    CaptionPage hallPage;
    SessionRecorder recorder;
    ListenerServer phoneServer;
    std::unique_ptr<NatsPublisher> publisher;
    NatsTarget joined;                     // what publisher was made with
    RunLanguages current;                  // before any run, those of a run with the options' defaults
    std::map<int, ToldSentence> sentences; // of the current or last run
    bool running = false;
    bool ran = false;     // a run has ended since the program started
    bool closing = false; // the program is closing
    bool paused = false;
    bool hidden = false;
    ServiceState serviceState = ServiceState::Waiting;
    qint64 runNumber = 0;
    RecordJobs jobs; // the phones' texts of a run, made from its record
    std::vector<std::unique_ptr<Outlet>> owned;
    std::vector<Outlet*> outlets; // in the order they hear: page, record, phones, cluster, then the added
};

// The hall's look as the livestream overlay takes it (font, size, colours as CSS, shadow, alignment).
QJsonObject overlayStyle(const CaptionStyle& style);

} // namespace lumora
