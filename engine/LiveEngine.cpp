#include "engine/LiveEngine.h"

#include "pipeline/Languages.h"
#include "pipeline/Noise.h"
#include "platform/Clock.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

namespace lumora {

using lumora::Clock;

namespace {

// What Qt's network access opens to one host over HTTP/1.1, at most, for one manager.
constexpr int qtConnectionsPerHost = 6;

// The voice quiet this long is a pause a listener hears (three of the feed's chunks).
constexpr int voicePauseMs = 300;
// Text idle this long after a pause: the service has given the words said before it.
constexpr qint64 settleMs = 200;

// A segment that repeats one heard this recently, or a fourth copy within the repeat window, is dropped.
constexpr qint64 repeatWindowMs = 7999;
constexpr qint64 youngRepeatMs = 2999;
constexpr int maxCopies = 3;

// Deletes a part of a finished run once control is back in the event loop: a run may end inside one of its
// own parts' callbacks (a refused key ends it from a translation reply).
struct DeleteLater {
    void operator()(QObject* part) const { part->deleteLater(); }
};

} // namespace

// Everything one run has; a new run builds all of it afresh.
struct LiveEngine::Run {
    Run(const Options& runOptions, const ServiceEndpoint& service, ServiceRequests& requests)
        : options(runOptions), glossary(Glossary::parse(runOptions.glossary)),
          session({runOptions.language, runOptions.farField, runOptions.realtimeModel, runOptions.transcribeModel,
                   runOptions.apiKey}),
          connection(new RealtimeConnection(service, runOptions.apiKey))
    {
        segmenter.setMode(runOptions.mode, runOptions.language);
        segmenter.setFollowsVoice(runOptions.followVoice);
        const QStringList languages = languagesOf(runOptions);
        slots.setCap(RequestSlots::capFor(
            int(std::count_if(languages.begin(), languages.end(), [](const QString& l) { return !isOriginal(l); }))));
        for (const QString& language : languages) {
            const bool hall = translations.empty();
            translations.emplace_back(
                new TranslationQueue({service, runOptions.apiKey, language, runOptions.translateModel,
                                      runOptions.instructions, glossary.terms, glossary.afterFor(language, hall),
                                      runOptions.translationTimeoutMs, isOriginal(language)},
                                     requests, slots, int(translations.size() % ServiceRequests::managers)));
        }
    }

    Options options;
    Glossary glossary;
    qint64 startedMs = 0;
    Segmenter segmenter;
    std::deque<std::pair<qint64, QString>> recent; // (arrival ms, normalized text)
    int nextNumber = 0;
    AudioFeed feed;
    TranscriptionSession session;
    RequestSlots slots;
    std::unique_ptr<RealtimeConnection, DeleteLater> connection;
    // The hall's language first: it goes first when every slot is taken.
    std::vector<std::unique_ptr<TranslationQueue, DeleteLater>> translations;
    bool paused = false;
};

QStringList languagesOf(const RunOptions& options)
{
    // A run always has the hall's language.
    const QString hall = options.target.trimmed().isEmpty() ? RunOptions().target : options.target;
    QStringList languages;
    for (const QString& named : QStringList{hall} + options.alsoTranslate) {
        const QString language = named.trimmed();
        const bool known = std::any_of(languages.begin(), languages.end(), [&](const QString& l) {
            return l.compare(language, Qt::CaseInsensitive) == 0 || (isOriginal(l) && isOriginal(language));
        });
        if (!language.isEmpty() && !known && languages.size() < maxRunLanguages)
            languages.append(isOriginal(language) ? originalLanguage() : language);
    }
    return languages;
}

LiveEngine::LiveEngine(ServiceEndpoint endpoint, QObject* parent) : QObject(parent), service(std::move(endpoint))
{
    tick.setInterval(250);
    QObject::connect(&tick, &QTimer::timeout, this, [this] { onTick(); });
}

LiveEngine::~LiveEngine()
{
    static_assert(ServiceRequests::managers * qtConnectionsPerHost >= RequestSlots::capFor(maxLanguages),
                  "every request a run may have under way has a connection of its own");
    stop();
}

const LiveEngine::Options& LiveEngine::options() const
{
    static const Options none;
    return run ? run->options : none;
}

const Glossary& LiveEngine::glossary() const
{
    static const Glossary none;
    return run ? run->glossary : none;
}

QString LiveEngine::previewOf(const QString& pending)
{
    return pending.size() <= maxPreviewChars ? pending : QString::fromUtf8("…") + pending.right(maxPreviewChars);
}

void LiveEngine::start(const Options& newOptions)
{
    const Working working(*this);
    stop();
    if (newOptions.apiKey.trimmed().isEmpty())
        throw StartError(StartError::Kind::NoKey);
    Options options = newOptions;
    options.apiKey = options.apiKey.trimmed();
    run = std::make_unique<Run>(options, service, requests);
    run->startedMs = Clock::nowMs();
    wire(*run);
    // The service by its address when it is not the default one.
    tell(status, StatusReport{Status::Connecting,
                              {},
                              service.host == ServiceEndpoint().host && service.port == ServiceEndpoint().port
                                  ? QString()
                                  : service.hostHeader()});
    if (!service.problem.isEmpty())
        tell(logLine, service.problem);

    // Through the hall's language's manager: the first translations find its connection open.
    modelCheck = requests.get(
        0, service.request(QStringLiteral("/v1/models/") + options.translateModel, options.apiKey, modelCheckMs),
        modelCheckMs);

    run->connection->connectNow(Clock::nowMs());
    tick.start();
}

void LiveEngine::wire(Run& fresh)
{
    RealtimeConnection& connection = *fresh.connection;
    TranscriptionSession& session = fresh.session;
    connection.opened = entry([this] { sendJson(run->session.update()); });
    connection.message = entry([this](const QByteArray& text) { run->session.handle(text); });
    connection.lost = entry([this](ConnectionLoss why, const QString& detail) { onLost(why, detail); });
    connection.logLine = entry([this](const QString& text) { tell(logLine, text); });

    session.confirmed = entry([this] {
        run->connection->resetBackOff();
        const bool turns = run->session.mode() == TurnMode::Turns;
        tell(status, StatusReport{turns ? Status::LiveTurns : Status::Live});
        tell(logLine, QString::fromUtf8("Sesión lista: %1").arg(run->session.model()));
        tell(trouble, Trouble::None, 0);
    });
    session.refused = entry([this](const QString& message) {
        tell(status, StatusReport{Status::SessionRefused, {}, message.left(120)});
        run->connection->drop();
        run->session.connectionLost();
        tell(trouble, Trouble::SessionRefused, run->connection->nextAttemptInMs(Clock::nowMs()));
    });
    session.fellBack = entry([this] {
        tell(status, StatusReport{Status::FallingBackToTurns});
        sendJson(run->session.update());
    });
    session.delta = entry([this](const QString& delta) { onDelta(delta); });
    session.transcript = entry([this](const QString& transcript) {
        run->segmenter.addFinal(transcript);
        tell(preview, previewOf(run->segmenter.pending()));
    });
    session.logLine = entry([this](const QString& text) { tell(logLine, text); });

    fresh.segmenter.onEmit = entry([this](const QString& segment) { onSegment(segment); });

    for (const auto& queue : fresh.translations) {
        TranslationQueue& translation = *queue;
        // The hall's language logs as a single language always did; the others say which they are.
        const QString from = &translation == fresh.translations.front().get()
                                 ? QString()
                                 : translation.language() + QStringLiteral(": ");
        translation.caption = entry([this](const Caption& released) { tell(caption, released); });
        translation.corrected = entry([this](const Caption& again) { tell(translatedAgain, again); });
        translation.skippedSentence = entry([this, &translation](int sentence, SkipReason why) {
            tell(skipped, translation.language(), sentence, why);
        });
        translation.status = entry([this](const StatusReport& report) { tell(status, report); });
        translation.stopRun = entry([this](Trouble why) {
            tell(status, StatusReport{why == Trouble::Quota ? Status::NoBalance : Status::KeyRefused});
            stop();
            tell(trouble, why, -1);
        });
        translation.logLine = entry([this, from](const QString& text) { tell(logLine, from + text); });
    }
}

void LiveEngine::stop()
{
    const Working working(*this);
    tick.stop();
    if (!run)
        return;
    run->connection->drop();
    for (const auto& queue : run->translations)
        queue->close();
    run.reset();
    requests.giveUp(modelCheck);
}

void LiveEngine::onTick()
{
    const Working working(*this);
    if (!run)
        return;
    const qint64 now = Clock::nowMs();
    Segmenter& cutter = run->segmenter;
    if (cutter.followsVoice() && !cutter.pending().isEmpty() && now - cutter.lastMs() >= settleMs &&
        run->feed.activity().pauseAfter(cutter.lastMs(), now, voicePauseMs))
        cutter.voicePaused();
    // A sentence cut here goes to every language, and a reply that refuses the key ends the run in add().
    if (!run)
        return;
    run->segmenter.flushPause(now);
    if (!run)
        return;
    for (const auto& queue : run->translations)
        queue->release();
    run->connection->tick(Clock::nowMs(), run->session.isReady());
}

void LiveEngine::onLost(ConnectionLoss why, const QString& detail)
{
    switch (why) {
    case ConnectionLoss::Refused:
        tell(status, StatusReport{Status::ConnectionRefused, {}, detail});
        break;
    case ConnectionLoss::HeadTooLong:
        tell(status, StatusReport{Status::UpgradeTooLong});
        break;
    case ConnectionLoss::FrameTooLarge:
    case ConnectionLoss::Lost:
        tell(status, StatusReport{Status::ConnectionLost});
        break;
    case ConnectionLoss::ClosedByPeer:
        tell(status, StatusReport{Status::ClosedByService});
        break;
    case ConnectionLoss::Failed:
        tell(status, StatusReport{Status::ConnectionFailed, {}, {}, 0, run->connection->lastFailure()});
        break;
    case ConnectionLoss::NoAnswer:
        tell(status, StatusReport{Status::ConnectionUnanswered});
        break;
    }
    run->session.connectionLost();
    tell(trouble, troubleOf(why, detail), run->connection->nextAttemptInMs(Clock::nowMs()));
}

Trouble LiveEngine::troubleOf(ConnectionLoss why, const QString& detail) const
{
    switch (why) {
    case ConnectionLoss::Refused: {
        // The detail is the response head: "HTTP/1.1 403 Forbidden".
        const int code = detail.section(QLatin1Char(' '), 1, 1).toInt();
        return code == 401 || code == 403 ? Trouble::KeyRefused : Trouble::SessionRefused;
    }
    case ConnectionLoss::NoAnswer:
        return Trouble::NotAnswering;
    case ConnectionLoss::Failed:
        switch (run->connection->lastFailure()) {
        case NetworkTrouble::CertificateInvalid:
        case NetworkTrouble::CertificateUnverified:
        case NetworkTrouble::NoSecureConnection:
            return Trouble::Certificate;
        case NetworkTrouble::NoAnswerInTime:
            return Trouble::NotAnswering;
        default:
            return Trouble::Unreachable;
        }
    default:
        return Trouble::Unreachable;
    }
}

void LiveEngine::sendJson(const QJsonObject& object)
{
    run->connection->sendText(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void LiveEngine::feed(const lumora::AudioBlock& block)
{
    const Working working(*this);
    if (!run)
        return;
    const qint64 now = Clock::nowMs();
    if (now - run->startedMs > longestRunMs) {
        stop();
        tell(status, StatusReport{Status::LongestRunReached});
        return;
    }
    if (run->paused)
        return;
    if (const std::optional<AudioLevel> changed = run->feed.push(block, now)) {
        tell(level, *changed);
        if (*changed != AudioLevel::Normal)
            tell(logLine, QStringLiteral("Nivel de audio: ") + levelName(*changed));
    }
    if (!run->feed.chunkReady())
        return;
    const bool sending = run->session.isReady();
    const AudioFeed::Chunk& chunk = run->feed.takeChunk(now, sending, run->session.mode() == TurnMode::Continuous);
    if (sending)
        run->connection->sendText(appendMessage(chunk.pcm));
    if (chunk.commit)
        sendJson({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.commit")}});
}

void LiveEngine::handle(const QByteArray& message)
{
    const Working working(*this);
    if (run)
        run->session.handle(message);
}

void LiveEngine::onDelta(const QString& delta)
{
    static const QRegularExpression punctuated(QString::fromUtf8("[.!?…]"));
    const qint64 now = Clock::nowMs();
    if (delta.contains(punctuated))
        run->feed.activity().sampleDelay(now);
    // A word said after a pause: the text before the pause goes first (never inside a word).
    Segmenter& cutter = run->segmenter;
    if (cutter.followsVoice() && !cutter.pending().isEmpty() && !delta.isEmpty() && delta.front().isSpace()) {
        const std::optional<VoicePause> pause = run->feed.activity().pauseAfter(cutter.lastMs(), now, voicePauseMs);
        if (pause && !pause->ongoing && now > pause->endMs + SpeechActivity::newSpeechMs)
            cutter.voicePaused();
        if (!run) // the sentence cut ended the run (a refused key, in add())
            return;
    }
    run->segmenter.addDelta(delta);
    if (run)
        tell(preview, previewOf(run->segmenter.pending()));
}

void LiveEngine::onSegment(const QString& s)
{
    const Working working(*this);
    if (!run)
        return;
    if (isNoise(s)) {
        tell(logLine, QStringLiteral("Descartado (ruido): ") + s);
        return;
    }
    const qint64 now = Clock::nowMs();
    const QString m = normalized(s);
    auto& recent = run->recent;
    while (!recent.empty() && now - recent.front().first > repeatWindowMs)
        recent.pop_front();
    int copies = 0;
    bool young = false;
    for (const auto& [time, text] : recent) {
        if (text == m) {
            ++copies;
            young = young || now - time <= youngRepeatMs;
        }
    }
    recent.emplace_back(now, m);
    if (copies >= maxCopies || young) {
        tell(logLine, QStringLiteral("Descartado (repetido): ") + s);
        return;
    }
    const QString t = Glossary::apply(s, run->glossary.before);
    tell(heard, t);
    tell(preview, previewOf(run->segmenter.pending()));
    take(s, t, speechEndMs(), false);
}

void LiveEngine::take(const QString& s, const QString& t, qint64 speechEnd, bool typed)
{
    const int k = run->nextNumber++;
    tell(accepted, HeardSentence{k, s, t, speechEnd, typed});
    // A reply that refuses the key stops the run inside add().
    for (size_t i = 0; run && i < run->translations.size(); ++i)
        run->translations[i]->add(k, t, speechEnd);
}

bool LiveEngine::type(const QString& sentence)
{
    const Working working(*this);
    const QString text = sentence.simplified();
    if (!run || text.isEmpty())
        return false;
    const QString typedText = text.left(maxTypedChars);
    take(typedText, Glossary::apply(typedText, run->glossary.before), Clock::nowMs(), true);
    return true;
}

bool LiveEngine::translateAgain(int sentence, const QString& original)
{
    const Working working(*this);
    const QString text = original.simplified();
    if (!run || text.isEmpty() || sentence < 0 || sentence >= run->nextNumber)
        return false;
    const QString corrected = Glossary::apply(text.left(maxTypedChars), run->glossary.before);
    for (size_t i = 0; run && i < run->translations.size(); ++i)
        run->translations[i]->translateAgain(sentence, corrected);
    return true;
}

void LiveEngine::deliver()
{
    if (delivering)
        return; // a party's call into the engine: the line being told goes on after it
    delivering = true;
    while (!notices.empty()) {
        const std::function<void()> notice = std::move(notices.front());
        notices.pop_front();
        notice();
    }
    delivering = false;
}

qint64 LiveEngine::speechEndMs() const
{
    return run ? run->feed.activity().speechEndMs(Clock::nowMs()) : Clock::nowMs() - 1000;
}

void LiveEngine::setPaused(bool pause)
{
    if (run)
        run->paused = pause;
}

bool LiveEngine::isPaused() const
{
    return run && run->paused;
}

bool LiveEngine::sessionReady() const
{
    return run && run->session.isReady();
}

bool LiveEngine::turnMode() const
{
    return run && run->session.mode() == TurnMode::Turns;
}

int LiveEngine::requestsInFlight() const
{
    return run ? run->slots.inFlight() : 0;
}

int LiveEngine::sentencesAccepted() const
{
    return run ? run->nextNumber : 0;
}

qsizetype LiveEngine::repliesUnderWay() const
{
    return requests.repliesAlive();
}

const RealtimeConnection* LiveEngine::connection() const
{
    return run ? run->connection.get() : nullptr;
}

const TranscriptionSession* LiveEngine::session() const
{
    return run ? &run->session : nullptr;
}

const AudioFeed* LiveEngine::audio() const
{
    return run ? &run->feed : nullptr;
}

const TranslationQueue* LiveEngine::translation() const
{
    return run ? run->translations.front().get() : nullptr;
}

std::vector<const TranslationQueue*> LiveEngine::translations() const
{
    std::vector<const TranslationQueue*> all;
    if (run)
        for (const auto& queue : run->translations)
            all.push_back(queue.get());
    return all;
}

RequestSlots* LiveEngine::requestSlots()
{
    return run ? &run->slots : nullptr;
}

} // namespace lumora
