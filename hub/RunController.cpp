#include "hub/RunController.h"

#include "engine/LiveEngine.h"
#include "platform/Clock.h"

namespace lumora {

RunController::RunController(ServiceEndpoint endpoint, const CaptionStyle& hallStyle, ListenerLimits phoneLimits)
    : liveEngine(std::make_unique<LiveEngine>(std::move(endpoint))),
      runHub(std::make_unique<RunHub>(hallStyle, phoneLimits))
{
    runHub->hear(*liveEngine);
    LiveEngine& e = *liveEngine;
    e.status.subscribe([this](const StatusReport& report) { status(report); });
    e.heard.subscribe([this](const QString& text) { heard(text); });
    e.preview.subscribe([this](const QString& text) { preview(text); });
    e.level.subscribe([this](AudioLevel kind) { level(kind); });
    e.logLine.subscribe([this](const QString& text) { logLine(text); });
    e.trouble.subscribe([this](Trouble kind, qint64 retryInMs) { trouble(kind, retryInMs); });
    // A run the engine ended itself (a refused key, no balance, four hours) ends for the outlets too.
    e.status.subscribe([this](const StatusReport&) {
        if (!liveEngine->isRunning())
            stop();
    });
    RunHub& h = *runHub;
    h.captionReleased.subscribe(
        [this](const Caption& caption, bool onHall, bool second) { captionShown(caption, onHall, second); });
    h.sentenceChanged.subscribe([this](int sentence) { sentenceChanged(sentence); });
    h.stateChanged.subscribe([this](ServiceState now) { stateChanged(now); });
    h.recordNotOpened.subscribe([this](const QString& problem) { recordNotOpened(problem); });
    h.recordTrouble.subscribe([this](bool failing, const QString& reason) { recordTrouble(failing, reason); });
}

RunController::~RunController()
{
    // The engine stops before the hub that hears it goes; the hub then tells its outlets the end.
    liveEngine->stop();
}

void RunController::start(const RunRequest& request)
{
    liveEngine->start(request.options);
    runHub->startRun(liveEngine->options(), request.recordsFolder, request.rehearsalFile, request.cluster,
                     Clock::nowMs());
    runStarted(liveEngine->options());
}

void RunController::stop()
{
    liveEngine->stop();
    const bool ended = runHub->state() != ServiceState::Waiting && runHub->state() != ServiceState::Ended;
    runHub->endRun(Clock::nowMs());
    if (ended)
        runEnded();
}

void RunController::feed(const AudioBlock& block)
{
    liveEngine->feed(block);
}

void RunController::setPaused(bool paused)
{
    liveEngine->setPaused(paused);
    runHub->setPaused(paused, Clock::nowMs());
}

void RunController::setHidden(bool hidden)
{
    runHub->setHidden(hidden, Clock::nowMs());
}

bool RunController::type(const QString& sentence)
{
    return liveEngine->type(sentence);
}

bool RunController::correct(int sentence, const QString& language, const QString& text)
{
    return runHub->correct(sentence, language, text, Clock::nowMs());
}

bool RunController::translateAgain(int sentence, const QString& original)
{
    return liveEngine->translateAgain(sentence, original);
}

bool RunController::retract(int sentence)
{
    return runHub->retract(sentence, Clock::nowMs());
}

bool RunController::restore(int sentence)
{
    return runHub->restore(sentence, Clock::nowMs());
}

void RunController::clearHall()
{
    runHub->hall().clear();
}

void RunController::showSample(const QString& sentence, const QString& secondSentence)
{
    runHub->hall().showSample(sentence, secondSentence);
}

void RunController::clearSecondHalf()
{
    runHub->hall().clearSecond();
}

void RunController::styleChanged()
{
    runHub->styleChanged();
}

bool RunController::startPhones(const QHostAddress& address, quint16 port, QString* problem)
{
    return runHub->phones().start(address, port, problem);
}

void RunController::stopPhones()
{
    runHub->phones().stop();
}

void RunController::setPhoneLimits(const ListenerLimits& limits)
{
    runHub->phones().setLimits(limits);
}

void RunController::setAccessCode(const QString& code)
{
    runHub->phones().setAccessCode(code);
}

const ServiceEndpoint& RunController::endpoint() const
{
    return liveEngine->endpoint();
}

void RunController::setEndpoint(const ServiceEndpoint& endpoint)
{
    liveEngine->setEndpoint(endpoint);
}

bool RunController::isRunning() const
{
    return liveEngine->isRunning();
}

bool RunController::isPaused() const
{
    return liveEngine->isPaused();
}

const RunOptions& RunController::options() const
{
    return liveEngine->options();
}

RunHealth RunController::health() const
{
    RunHealth health;
    health.sessionReady = liveEngine->sessionReady();
    health.paused = liveEngine->isPaused();
    const TranslationQueue* hall = liveEngine->translation();
    health.waiting = (hall ? qsizetype(hall->waiting().size()) : 0) + liveEngine->requestsInFlight();
    for (const TranslationQueue* language : liveEngine->translations())
        health.languages.push_back({language->language(), language->lastDelay(), language->skipped()});
    return health;
}

} // namespace lumora
