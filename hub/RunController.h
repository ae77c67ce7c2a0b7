#pragma once

#include "audio/AudioBlock.h"
#include "captions/CaptionStyle.h"
#include "engine/AudioFeed.h"
#include "engine/Caption.h"
#include "engine/RunOptions.h"
#include "engine/ServiceEndpoint.h"
#include "engine/Status.h"
#include "engine/Subscribers.h"
#include "engine/Trouble.h"
#include "hub/RunHub.h"

#include <QHostAddress>
#include <memory>
#include <optional>
#include <vector>

namespace lumora {

class LiveEngine;

// A run as the operator starts it: its options, and where its record and its captions beyond the room go.
struct RunRequest {
    RunOptions options;
    QString recordsFolder; // empty when the church keeps no records
    QString rehearsalFile; // the file rehearsed with; empty for the microphone
    std::optional<NatsTarget> cluster;
};

// How a run goes, for the window's health line.
struct RunHealth {
    bool sessionReady = false;
    bool paused = false;
    qsizetype waiting = 0; // sentences waiting for the hall's translation or under way
    struct Language {
        QString name;
        double lastDelay = -1; // seconds, of its last caption; -1 before the first
        int skipped = 0;
    };
    std::vector<Language> languages; // every language of the run, the hall's first
};

// The one door to a run, below the window: it owns the engine and the run hub with its outlets, is the only
// way to start, pause, hide, end or correct a run and to command the hall and the phones, and tells every
// event of the engine and the outlets to those who subscribed. The window and its panels send commands and
// subscribe; none of them holds the engine or a mutable outlet. Lives on the GUI thread.
class RunController {
public:
    RunController(ServiceEndpoint endpoint, const CaptionStyle& hallStyle, ListenerLimits phoneLimits = {});
    ~RunController();
    RunController(const RunController&) = delete;
    RunController& operator=(const RunController&) = delete;

    // The run. start() ends any run first and throws StartError when the key is missing; stop() ends it and
    // its outlets hear the end.
    void start(const RunRequest& request);
    void stop();
    void feed(const AudioBlock& block);
    // The operator's pause for a song (no audio goes to the service), and captions hidden from the hall.
    void setPaused(bool paused);
    void setHidden(bool hidden);
    // A sentence the operator typed, translated as if heard; false while stopped or when it is empty.
    bool type(const QString& sentence);
    // A caption's correction by the operator ("Original": of the sentence as heard); false when the run has
    // no such caption, it was taken back, or the text is empty or the same.
    bool correct(int sentence, const QString& language, const QString& text);
    // A corrected original translated again into every language; false while stopped.
    bool translateAgain(int sentence, const QString& original);
    // A sentence taken back in every language, and the operator's undo of that.
    bool retract(int sentence);
    bool restore(int sentence);

    // The hall: cleared, a sample sentence (with its second language's), the second half cleared when its
    // language changed, the look changed (the livestream overlay follows).
    void clearHall();
    void showSample(const QString& sentence, const QString& secondSentence);
    void clearSecondHalf();
    void styleChanged();

    // The phones: served on an address and port (0: any free one; false with the reason when it cannot), or
    // no longer; their limits and access code from now on.
    bool startPhones(const QHostAddress& address, quint16 port, QString* problem = nullptr);
    void stopPhones();
    void setPhoneLimits(const ListenerLimits& limits);
    void setAccessCode(const QString& code);

    // Where the next run connects.
    const ServiceEndpoint& endpoint() const;
    void setEndpoint(const ServiceEndpoint& endpoint);

    bool isRunning() const;
    bool isPaused() const;
    // The options of the run under way (the key trimmed); the defaults while stopped.
    const RunOptions& options() const;
    RunHealth health() const;
    ServiceState state() const { return runHub->state(); }
    const RunLanguages& languages() const { return runHub->languages(); }
    std::vector<ToldSentence> recent(int count) const { return runHub->recent(count); }
    const ToldSentence* told(int sentence) const { return runHub->told(sentence); }
    const CaptionPage& page() const { return runHub->page(); }
    const SessionRecorder& record() const { return runHub->record(); }
    const PhonesOutlet& phones() const { return runHub->phones(); }
    const NatsPublisher* cluster() const { return runHub->cluster(); }

    // The engine's events.
    Subscribers<StatusReport> status;
    Subscribers<QString> heard;
    Subscribers<QString> preview;
    Subscribers<AudioLevel> level;
    Subscribers<QString> logLine;
    Subscribers<Trouble, qint64> trouble;
    // The run's: a caption released to every outlet (whether it went onto the hall's page as the hall's
    // language, and as the second language of a two-language hall); a sentence corrected or taken back; the
    // service's state as listeners are told it; the record's troubles; a run begun and ended.
    Subscribers<Caption, bool, bool> captionShown;
    Subscribers<int> sentenceChanged;
    Subscribers<ServiceState> stateChanged;
    Subscribers<QString> recordNotOpened;
    Subscribers<bool, QString> recordTrouble;
    Subscribers<RunOptions> runStarted;
    Subscribers<> runEnded;

    // The parts, for tests and tools that play the service's part; the window never uses them.
    LiveEngine& engine() { return *liveEngine; }
    RunHub& hub() { return *runHub; }

private:
    std::unique_ptr<LiveEngine> liveEngine;
    std::unique_ptr<RunHub> runHub;
};

} // namespace lumora
