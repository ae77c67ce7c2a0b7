#include "hub/RunHub.h"

#include "engine/LiveEngine.h"
#include "log/Log.h"
#include "pipeline/Languages.h"
#include "platform/Clock.h"

#include <algorithm>

namespace lumora {

namespace {

// A program closing waits at most this long for the cluster to take the news that the service ended.
constexpr int closingWaitMs = 1000;

QString cssColour(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF(), 0, 'f', 3);
}

} // namespace

RunLanguages RunLanguages::of(const RunOptions& options)
{
    RunLanguages languages;
    languages.translated = languagesOf(options);
    languages.originalFromHeard = !languages.translated.contains(originalLanguage());
    QStringList ids = languages.translated;
    if (languages.originalFromHeard)
        ids.append(originalLanguage());
    for (const QString& id : ids) {
        ListenerLanguage language{id, {}, id, id};
        for (const KnownLanguage& known : knownLanguages()) {
            const bool same = isOriginal(id) ? options.language == QLatin1String(known.code)
                                             : namesLanguage(id, QString::fromUtf8(known.name));
            if (same) {
                language.code = QString::fromUtf8(known.code);
                language.spanish = QString::fromUtf8(known.shown);
                language.english = QString::fromUtf8(known.name);
            }
        }
        if (isOriginal(id))
            language.code = options.language;
        languages.offered.append(language);
    }
    return languages;
}

QJsonObject overlayStyle(const CaptionStyle& style)
{
    return {{QStringLiteral("font"), style.font},
            {QStringLiteral("size"), style.size},
            {QStringLiteral("bold"), style.bold},
            {QStringLiteral("text"), cssColour(style.text)},
            {QStringLiteral("older"), cssColour(style.older)},
            {QStringLiteral("box"), cssColour(style.box)},
            {QStringLiteral("shadow"), style.shadow},
            {QStringLiteral("align"),
             style.align == CaptionStyle::Alignment::Left ? QStringLiteral("left") : QStringLiteral("centre")}};
}

RunHub::RunHub(const CaptionStyle& style, ListenerLimits phoneLimits)
    : hallStyle(style), hallOutlet(style), phonesOutlet(phoneLimits), current(RunLanguages::of({}))
{
    outlets = {&hallOutlet, &recordOutlet, &phonesOutlet, &clusterOutlet};
    hallOutlet.placed.subscribe([this](const Caption&, bool onHall, bool second) {
        placedOnHall = onHall;
        placedSecond = second;
    });
    recordOutlet.notOpened.subscribe([this](const QString& problem) { recordNotOpened(problem); });
    recordOutlet.trouble.subscribe([this](bool failing, const QString& reason) { recordTrouble(failing, reason); });
    // The phones offer each language's text of a run once its record is whole.
    recordOutlet.closed.subscribe([this](const QString& path, const SessionRecorder::Closed& written) {
        phonesOutlet.offerTranscripts(path, written);
    });
}

RunHub::~RunHub()
{
    // The windows that subscribed may be half gone by now: only the outlets hear the end.
    closing = true;
    recordOutlet.closing();
    const qint64 now = Clock::nowMs();
    if (running)
        endRun(now);
    // Whatever stood before, the service is over for those still following: their pages stop calling out.
    if (serviceState != ServiceState::Ended) {
        serviceState = ServiceState::Ended;
        for (Outlet* outlet : outlets)
            outlet->stateChanged(serviceState, now);
    }
    clusterOutlet.finish(closingWaitMs);
}

void RunHub::hear(LiveEngine& engine)
{
    engine.accepted.subscribe([this](const HeardSentence& sentence) { accepted(sentence, Clock::nowMs()); });
    engine.caption.subscribe([this](const Caption& caption) { released(caption, Clock::nowMs()); });
    engine.translatedAgain.subscribe(
        [this](const Caption& again) { change(again.sentence, again.language, again.text, true, Clock::nowMs()); });
    engine.skipped.subscribe([this](const QString& language, int sentence, SkipReason why) {
        skipped(sentence, language, why, Clock::nowMs());
    });
}

void RunHub::startRun(const RunOptions& options, const QString& recordsFolder, const QString& rehearsalFile,
                      const std::optional<NatsTarget>& cluster, qint64 nowMs)
{
    current = RunLanguages::of(options);
    RunStart run;
    run.number = nowMs;
    run.startedMs = nowMs;
    run.languages = current;
    run.record = {nowMs,
                  options.language,
                  current.translated,
                  QString::number(int(options.mode)),
                  options.realtimeModel + QLatin1Char(' ') + options.transcribeModel + QLatin1Char(' ') +
                      options.translateModel,
                  !rehearsalFile.isEmpty(),
                  rehearsalFile};
    run.recordsFolder = recordsFolder;
    run.cluster = cluster;
    sentences.clear();
    running = true;
    paused = false; // a new run starts unpaused; the hall stays hidden until the operator shows it
    for (Outlet* outlet : outlets)
        outlet->runStarted(run);
    tellState(nowMs);
}

void RunHub::endRun(qint64 nowMs)
{
    if (!running)
        return;
    running = false;
    ran = true;
    for (Outlet* outlet : outlets)
        outlet->runEnded(nowMs);
    tellState(nowMs);
}

void RunHub::accepted(const HeardSentence& sentence, qint64 nowMs)
{
    ToldSentence& told = sentences[sentence.sentence];
    told.sentence = sentence.sentence;
    told.typed = sentence.typed;
    if (current.originalFromHeard)
        told.texts[originalLanguage()] = {sentence.corrected, 0};
    for (Outlet* outlet : outlets)
        outlet->accepted(sentence, nowMs);
}

void RunHub::released(const Caption& caption, qint64 nowMs)
{
    // A language slower than the operator's retraction has nothing more to show of that sentence.
    if (const auto found = sentences.find(caption.sentence); found != sentences.end() && found->second.retracted)
        return;
    ToldSentence& told = sentences[caption.sentence];
    told.sentence = caption.sentence;
    told.texts[caption.language] = {caption.text, 0};
    for (Outlet* outlet : outlets)
        outlet->released(caption, nowMs);
    captionReleased(caption, placedOnHall, placedSecond);
}

void RunHub::skipped(int sentence, const QString& language, SkipReason why, qint64 nowMs)
{
    for (Outlet* outlet : outlets)
        outlet->skipped(sentence, language, why, nowMs);
}

bool RunHub::correct(int sentence, const QString& language, const QString& text, qint64 nowMs)
{
    return change(sentence, language, text, false, nowMs);
}

bool RunHub::change(int sentence, const QString& language, const QString& text, bool translatedAgain, qint64 nowMs)
{
    const auto found = sentences.find(sentence);
    const QString cleaned = CaptionPage::cleaned(text);
    if (!running || found == sentences.end() || found->second.retracted || cleaned.isEmpty())
        return false;
    const auto shown = found->second.texts.find(language);
    if (shown == found->second.texts.end() || shown->text == cleaned)
        return false;
    // The operator's own text for a language stands until the original is corrected again.
    const int original = found->second.texts.value(originalLanguage()).revision;
    if (translatedAgain && shown->byHandAt == original)
        return false;
    if (!translatedAgain)
        shown->byHandAt = language == originalLanguage() ? -1 : original;
    shown->text = cleaned;
    const Caption caption{language, sentence, cleaned, 0, ++shown->revision};
    for (Outlet* outlet : outlets)
        outlet->corrected(caption, nowMs);
    sentenceChanged(sentence);
    return true;
}

bool RunHub::retract(int sentence, qint64 nowMs)
{
    const auto found = sentences.find(sentence);
    if (!running || found == sentences.end() || found->second.retracted)
        return false;
    found->second.retracted = true;
    for (Outlet* outlet : outlets)
        outlet->retracted(sentence, nowMs);
    sentenceChanged(sentence);
    return true;
}

bool RunHub::restore(int sentence, qint64 nowMs)
{
    const auto found = sentences.find(sentence);
    if (!running || found == sentences.end() || !found->second.retracted)
        return false;
    found->second.retracted = false;
    for (auto text = found->second.texts.begin(); text != found->second.texts.end(); ++text) {
        const Caption caption{text.key(), sentence, text->text, 0, ++text->revision};
        for (Outlet* outlet : outlets)
            outlet->corrected(caption, nowMs);
    }
    sentenceChanged(sentence);
    return true;
}

void RunHub::setPaused(bool pause, qint64 nowMs)
{
    paused = pause;
    tellState(nowMs);
}

void RunHub::setHidden(bool hide, qint64 nowMs)
{
    hidden = hide;
    tellState(nowMs);
}

void RunHub::tellState(qint64 nowMs)
{
    // Hidden captions are what a listener notices first, then a pause; between runs, whether one has been.
    const ServiceState now = !running ? (ran ? ServiceState::Ended : ServiceState::Waiting)
                             : hidden ? ServiceState::Hidden
                             : paused ? ServiceState::Paused
                                      : ServiceState::Live;
    if (now == serviceState)
        return;
    serviceState = now;
    for (Outlet* outlet : outlets)
        outlet->stateChanged(now, nowMs);
    if (!closing)
        stateChanged(now);
}

std::vector<ToldSentence> RunHub::recent(int count) const
{
    std::vector<ToldSentence> last;
    for (auto it = sentences.rbegin(); it != sentences.rend() && int(last.size()) < count; ++it)
        if (!it->second.retracted)
            last.push_back(it->second);
    std::reverse(last.begin(), last.end());
    return last;
}

const ToldSentence* RunHub::told(int sentence) const
{
    const auto found = sentences.find(sentence);
    return found == sentences.end() ? nullptr : &found->second;
}

void RunHub::styleChanged()
{
    phonesOutlet.setOverlayStyle(overlayStyle(hallStyle));
}

} // namespace lumora
