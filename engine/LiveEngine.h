#pragma once

#include "audio/AudioBlock.h"
#include "engine/AudioFeed.h"
#include "engine/RealtimeConnection.h"
#include "engine/ServiceEndpoint.h"
#include "engine/Status.h"
#include "engine/TranscriptionSession.h"
#include "engine/TranslationQueue.h"
#include "engine/Trouble.h"
#include "pipeline/Glossary.h"
#include "pipeline/Segmenter.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>

namespace lumora {

// Runs one live translation at a time: streams audio to the realtime transcription service, cuts the
// transcript into sentences, translates them with context and releases the translations in spoken order.
// A façade over the run's parts, each built afresh for every run; everything runs on the GUI thread and
// results leave through its callbacks as kinds and values; the window words them. It has more public
// calls than a class should (some 30) because it is the one door to the run: the window's health line
// and the tests read the current parts through it rather than holding them.
class LiveEngine : public QObject {
public:
    struct Options {
        QString apiKey;
        QString language;                           // spoken language code; empty for automatic detection
        QString target = QStringLiteral("English"); // the hall's language
        // Further languages, each translated from every sentence as the hall's is ("Original": the sentences
        // as heard). Repeats and empty names are left out, and at most maxLanguages are translated in all.
        QStringList alsoTranslate;
        lumora::SegmentMode mode = lumora::SegmentMode::Quality;
        // The cutter also follows the speaker: text goes at a pause of the voice, and at its last clause once
        // it has waited long. Off, it waits as the length rules alone say (the latency bench's baseline).
        bool followVoice = true;
        QString glossary;
        QString instructions;
        bool farField = false;
        QString realtimeModel = QStringLiteral("gpt-live-transcribe");
        QString transcribeModel = QStringLiteral("gpt-4o-transcribe");
        QString translateModel = QStringLiteral("gpt-4.1-mini");
        // A translation request gives up after this long, counted from its start (tests shorten it).
        int translationTimeoutMs = 12000;
    };

    // The check that the translation model exists gives up after this long.
    static constexpr int modelCheckMs = 8000;
    // The preview shows at most the end of the text still being heard.
    static constexpr qsizetype maxPreviewChars = 400;
    // Languages of one run, the hall's included.
    static constexpr qsizetype maxLanguages = 10;
    // A sentence the operator types holds at most this many characters.
    static constexpr qsizetype maxTypedChars = 500;
    // A run pauses itself after four hours.
    static constexpr qint64 longestRunMs = 4 * 3600 * 1000;

    // Why start() refused to begin a run.
    class StartError : public std::runtime_error {
    public:
        enum class Kind { NoKey };
        explicit StartError(Kind why) : std::runtime_error("no API key"), kind(why) {}
        Kind kind;
    };

    std::function<void(const lumora::StatusReport&)> status = [](const lumora::StatusReport&) {};
    std::function<void(const QString&)> heard = [](const QString&) {};
    // A sentence accepted for translation, with its number (after heard).
    std::function<void(const lumora::HeardSentence&)> accepted = [](const lumora::HeardSentence&) {};
    // A language passed over a sentence: its language, its number, and why.
    std::function<void(const QString&, int, SkipReason)> skipped = [](const QString&, int, SkipReason) {};
    std::function<void(const QString&)> preview = [](const QString&) {};
    std::function<void(const lumora::Caption&)> caption = [](const lumora::Caption&) {};
    // A sentence of the run translated again from its corrected original (by translateAgain); its
    // revision is the caller's to count.
    std::function<void(const lumora::Caption&)> translatedAgain = [](const lumora::Caption&) {};
    std::function<void(lumora::AudioLevel)> level = [](lumora::AudioLevel) {};
    std::function<void(const QString&)> logLine = [](const QString&) {};
    // What stands in the way of the run, by kind, and in how many ms the engine tries again on its own
    // (-1: it does not; the run has stopped). Trouble::None when the session is up again.
    std::function<void(lumora::Trouble, qint64)> trouble = [](lumora::Trouble, qint64) {};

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
    static QStringList languagesOf(const Options& options);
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

    // Every reply under way, of every manager.
    QList<QNetworkReply*> replies() const;

    ServiceEndpoint service;
    // Qt opens at most six HTTP/1.1 connections to a host for one manager: two let the ten requests of a
    // sentence (up to twelve under way) leave at once. Over HTTP/2 each multiplexes on one connection.
    std::array<QNetworkAccessManager, 2> nets;
    QTimer tick;
    std::unique_ptr<Run> run;
};

} // namespace lumora
