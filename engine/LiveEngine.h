#pragma once

#include "audio/AudioBlock.h"
#include "engine/AudioFeed.h"
#include "engine/RealtimeConnection.h"
#include "engine/RunOptions.h"
#include "engine/ServiceEndpoint.h"
#include "engine/ServiceRequests.h"
#include "engine/Status.h"
#include "engine/Subscribers.h"
#include "engine/TranscriptionSession.h"
#include "engine/TranslationQueue.h"
#include "engine/Trouble.h"
#include "pipeline/Glossary.h"
#include "pipeline/Segmenter.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

namespace lumora {

// Runs one live translation at a time: streams audio to the realtime transcription service, cuts the
// transcript into sentences, translates them with context and releases the translations in spoken order.
// A façade over the run's parts, each built afresh for every run; everything runs on the GUI thread but the
// translations' requests (ServiceRequests, on a thread of their own), and results leave through its events
// as kinds and values; the window words them. It has more public calls
// than a class should (some 30) because it is the one door to the run: the run controller reads the current
// parts through it rather than holding them.
//
// Events are told once the engine's own work is done: at the end of the outermost call into it (one of its
// public calls, or a part of the run reporting from the event loop), in the order they happened. A party may
// therefore call anything of the engine from its subscription, stop() and start() included, and the engine
// never finds its run gone in the middle of its own work. The engine itself still ends a run inside its
// parts' callbacks (a reply that refuses the key): that is the one case its code checks for.
class LiveEngine : public QObject {
public:
    using Options = RunOptions;
    using StartError = lumora::StartError;

    // The check that the translation model exists gives up after this long.
    static constexpr int modelCheckMs = 8000;
    // The preview shows at most the end of the text still being heard.
    static constexpr qsizetype maxPreviewChars = 400;
    static constexpr qsizetype maxLanguages = maxRunLanguages;
    static constexpr qsizetype maxTypedChars = lumora::maxTypedChars;
    // A run pauses itself after four hours.
    static constexpr qint64 longestRunMs = 4 * 3600 * 1000;

    Subscribers<StatusReport> status;
    Subscribers<QString> heard;
    // A sentence accepted for translation, with its number (after heard).
    Subscribers<HeardSentence> accepted;
    // A language passed over a sentence: its language, its number, and why.
    Subscribers<QString, int, SkipReason> skipped;
    Subscribers<QString> preview;
    Subscribers<Caption> caption;
    // A sentence of the run translated again from its corrected original (by translateAgain); its
    // revision is the caller's to count.
    Subscribers<Caption> translatedAgain;
    Subscribers<AudioLevel> level;
    Subscribers<QString> logLine;
    // What stands in the way of the run, by kind, and in how many ms the engine tries again on its own
    // (-1: it does not; the run has stopped). Trouble::None when the session is up again.
    Subscribers<Trouble, qint64> trouble;

    explicit LiveEngine(ServiceEndpoint endpoint = {}, QObject* parent = nullptr);
    ~LiveEngine() override;

    // The Append message for these samples, as the JSON writer would produce it.
    static QByteArray appendMessage(const std::vector<qint16>& samples) { return lumora::appendMessage(samples); }
    // One masked client frame.
    static QByteArray frame(quint8 opcode, const QByteArray& payload)
    {
        return lumora::RealtimeConnection::frame(opcode, payload);
    }
    // The end of the text still being heard, as the preview shows it.
    static QString previewOf(const QString& pending);

    // Ends any run, then starts a new one; throws StartError (NoKey) when the key is empty.
    void start(const Options& options);
    // Ends the run; reports nothing.
    void stop();
    // One captured block; ignored while stopped.
    void feed(const lumora::AudioBlock& block);
    // The 250 ms tick: pause flush, ordered release, reconnection.
    void onTick();
    // One text message from the service; ignored while stopped.
    void handle(const QByteArray& message);
    // One segment the segmenter cut: noise and repeats are dropped, the rest numbered and translated.
    void onSegment(const QString& segment);
    // A sentence the operator typed in the spoken language: numbered after those heard so far, translated
    // and released in order like them, and marked as typed. False while stopped or when it is empty.
    bool type(const QString& sentence);
    // A released sentence whose original the operator corrected: translated again into every language,
    // each told through translatedAgain. False while stopped or for a sentence the run has not had.
    bool translateAgain(int sentence, const QString& original);

    bool isRunning() const { return run != nullptr; }
    // While paused no audio goes to the service (nothing is heard or paid for); the connection, the queue
    // and the captions stay. A new run starts unpaused.
    void setPaused(bool pause);
    bool isPaused() const;
    const ServiceEndpoint& endpoint() const { return service; }
    // Where the next run connects.
    void setEndpoint(const ServiceEndpoint& endpoint) { service = endpoint; }
    // The service has confirmed the session of the current connection.
    bool sessionReady() const;
    // The run has fallen back to turn mode.
    bool turnMode() const;
    // Translation requests of the current run under way.
    int requestsInFlight() const;
    // The options of the run (with the key trimmed); empty while stopped.
    const Options& options() const;
    // The glossary of the run; empty while stopped.
    const lumora::Glossary& glossary() const;
    // Estimated wall-clock time at which the speech of the sentence just accepted ended.
    qint64 speechEndMs() const;
    // Sentences accepted in this run.
    int sentencesAccepted() const;
    // Replies from the service still under way, in this run or given up by an earlier one.
    qsizetype repliesUnderWay() const;

    // The parts of the current run, for the tests and the health line; null while stopped.
    const lumora::RealtimeConnection* connection() const;
    const lumora::TranscriptionSession* session() const;
    const lumora::AudioFeed* audio() const;
    // The queue of the hall's language, and those of every language of the run, the hall's first.
    const lumora::TranslationQueue* translation() const;
    std::vector<const lumora::TranslationQueue*> translations() const;
    // The languages a run with these options translates into, the hall's first.
    static QStringList languagesOf(const Options& options) { return lumora::languagesOf(options); }
    // The shared cap on translation requests of the current run; null while stopped.
    lumora::RequestSlots* requestSlots();

private:
    struct Run;
    void wire(Run& fresh);
    void onLost(lumora::ConnectionLoss why, const QString& detail);
    lumora::Trouble troubleOf(lumora::ConnectionLoss why, const QString& detail) const;
    void onDelta(const QString& delta);
    // Numbers a sentence (as heard, and after the glossary) and hands it to every language.
    void take(const QString& heardText, const QString& corrected, qint64 speechEndMs, bool typed);
    void sendJson(const QJsonObject& object);

    // One call into the engine under way: the outermost one's end tells what happened meanwhile.
    class Working {
    public:
        explicit Working(LiveEngine& engine) : owner(engine) { ++owner.depth; }
        ~Working()
        {
            if (--owner.depth == 0)
                owner.deliver();
        }
        Working(const Working&) = delete;
        Working& operator=(const Working&) = delete;

    private:
        LiveEngine& owner;
    };
    // A part's callback as an outermost call into the engine.
    template <class F> auto entry(F f)
    {
        return [this, f](auto&&... values) {
            const Working call(*this);
            f(std::forward<decltype(values)>(values)...);
        };
    }
    // An event for its subscribers, told once the engine's own work is done.
    template <class... Args, class... Values> void tell(const Subscribers<Args...>& event, Values&&... values)
    {
        notices.push_back([&event, ... told = Args(std::forward<Values>(values))] { event(told...); });
        if (depth == 0)
            deliver();
    }
    // Tells every event in waiting, in order; an event told meanwhile joins the end of the line.
    void deliver();

    ServiceEndpoint service;
    // The model check and the translations; it outlives every run, whose queues give their requests up as they
    // close.
    ServiceRequests requests;
    quint64 modelCheck = 0;
    QTimer tick;
    std::unique_ptr<Run> run;
    std::deque<std::function<void()>> notices; // told, not yet delivered
    int depth = 0;                             // calls into the engine under way
    bool delivering = false;
};

} // namespace lumora
