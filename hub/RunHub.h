#pragma once

#include "captions/CaptionStyle.h"
#include "engine/Caption.h"
#include "engine/RunOptions.h"
#include "engine/Subscribers.h"
#include "hub/ClusterOutlet.h"
#include "hub/HallOutlet.h"
#include "hub/Outlet.h"
#include "hub/PhonesOutlet.h"
#include "hub/RecordOutlet.h"

#include <QJsonObject>
#include <QMap>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lumora {

class LiveEngine;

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

// The one owner of a run's outlets, below the window: the hall's page, the session record, the phones and
// the cluster. It hears the engine once and hands each event to every outlet in one place and one order,
// and keeps what the operator may correct. Lives on the GUI thread (the phones' server and the publisher
// have threads of their own behind their calls).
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
    void startRun(const RunOptions& options, const QString& recordsFolder, const QString& rehearsalFile,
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
    // The outlets, each with its own commands.
    HallOutlet& hall() { return hallOutlet; }
    const HallOutlet& hall() const { return hallOutlet; }
    PhonesOutlet& phones() { return phonesOutlet; }
    const PhonesOutlet& phones() const { return phonesOutlet; }
    const CaptionPage& page() const { return hallOutlet.page(); }
    const SessionRecorder& record() const { return recordOutlet.recorder(); }
    // The cluster's publisher of the current or last run; null when none is set.
    const NatsPublisher* cluster() const { return clusterOutlet.publisher(); }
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
    // A caption's new text, by the operator or translated again from a corrected original.
    bool change(int sentence, const QString& language, const QString& text, bool translatedAgain, qint64 nowMs);
    // The state now from the run and the operator's pause and hiding; told to every outlet when it changed.
    void tellState(qint64 nowMs);

    const CaptionStyle& hallStyle;
    HallOutlet hallOutlet;
    RecordOutlet recordOutlet;
    PhonesOutlet phonesOutlet;
    ClusterOutlet clusterOutlet;
    std::vector<Outlet*> outlets;          // in the order they hear: hall, record, phones, cluster, then the added
    RunLanguages current;                  // before any run, those of a run with the options' defaults
    std::map<int, ToldSentence> sentences; // of the current or last run
    bool running = false;
    bool ran = false;     // a run has ended since the program started
    bool closing = false; // the program is closing
    bool paused = false;
    bool hidden = false;
    ServiceState serviceState = ServiceState::Waiting;
    // Where the hall put the caption being handed out: onto the page as the hall's language, and as the
    // second language of a two-language hall.
    bool placedOnHall = false;
    bool placedSecond = false;
};

// The hall's look as the livestream overlay takes it (font, size, colours as CSS, shadow, alignment).
QJsonObject overlayStyle(const CaptionStyle& style);

} // namespace lumora
