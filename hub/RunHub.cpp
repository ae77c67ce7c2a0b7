#include "hub/RunHub.h"

#include "log/Log.h"
#include "pipeline/Languages.h"
#include "platform/Clock.h"
#include "records/Transcripts.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <set>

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

RunLanguages RunLanguages::of(const LiveEngine::Options& options)
{
    RunLanguages languages;
    languages.translated = LiveEngine::languagesOf(options);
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

// The hall's sentences: the hall's language, and the second one of a two-language hall in its half.
class RunHub::PageOutlet : public Outlet {
public:
    explicit PageOutlet(RunHub& owner) : hub(owner) {}
    void runStarted(const RunStart&) override
    {
        hub.hallPage.clear();
        takenOff.clear();
    }
    void accepted(const HeardSentence&, qint64) override {}
    void released(const Caption& caption, qint64) override
    {
        const CaptionStyle& style = hub.hallStyle;
        const bool second =
            style.twoLanguages() && caption.language.compare(cleanedLanguage(style.second), Qt::CaseInsensitive) == 0;
        const bool hall = caption.language == hub.current.translated.value(0);
        if (second)
            hub.hallPage.addSecond(caption.text, style, caption.sentence);
        if (hall)
            hub.hallPage.add(caption.text, style, caption.sentence);
        shownOnHall = hall;
        shownSecond = second;
    }
    void skipped(int, const QString&, SkipReason, qint64) override {}
    void corrected(const Caption& caption, qint64) override
    {
        const CaptionStyle& style = hub.hallStyle;
        // A correction of a sentence this page took off is the operator's undo: it goes back in its place.
        const auto change = [&](bool second) {
            if (takenOff.erase({caption.sentence, second}) > 0)
                hub.hallPage.putBack(caption.sentence, caption.text, style, second);
            else
                hub.hallPage.replace(caption.sentence, caption.text, style, second);
        };
        if (style.twoLanguages() && caption.language.compare(cleanedLanguage(style.second), Qt::CaseInsensitive) == 0)
            change(true);
        if (caption.language == hub.current.translated.value(0))
            change(false);
    }
    void retracted(int sentence, qint64) override
    {
        for (const bool second : {false, true})
            if (hub.hallPage.holds(sentence, second))
                takenOff.insert({sentence, second});
        hub.hallPage.remove(sentence);
    }
    void stateChanged(ServiceState, qint64) override {}
    void runEnded(qint64) override {}

    bool shownOnHall = false; // where the last released caption went
    bool shownSecond = false;

private:
    RunHub& hub;
    std::set<std::pair<int, bool>> takenOff; // sentences a retraction took off the page, and from which half
};

// The run's record, when the church keeps records.
class RunHub::RecordOutlet : public Outlet {
public:
    explicit RecordOutlet(RunHub& owner) : hub(owner) {}
    void runStarted(const RunStart& run) override
    {
        end(run.startedMs);
        if (run.recordsFolder.isEmpty())
            return;
        QString problem;
        if (!hub.recorder.open(run.recordsFolder, run.record, &problem))
            hub.recordNotOpened(problem);
    }
    void accepted(const HeardSentence& sentence, qint64 atMs) override
    {
        if (hub.recorder.isOpen())
            hub.recorder.sentence(sentence.sentence, atMs, sentence.speechEndMs, sentence.heard, sentence.corrected,
                                  sentence.typed);
    }
    void released(const Caption& caption, qint64 atMs) override
    {
        if (hub.recorder.isOpen())
            hub.recorder.shown(caption.sentence, caption.language, caption.text, atMs);
    }
    void skipped(int sentence, const QString& language, SkipReason why, qint64 atMs) override
    {
        if (hub.recorder.isOpen())
            hub.recorder.skipped(sentence, language, skipReasonName(why), atMs);
    }
    void corrected(const Caption& caption, qint64 atMs) override
    {
        if (hub.recorder.isOpen())
            hub.recorder.correction(caption.sentence, caption.language, caption.text, caption.revision, atMs);
    }
    void retracted(int sentence, qint64 atMs) override
    {
        if (hub.recorder.isOpen())
            hub.recorder.retraction(sentence, atMs);
    }
    void stateChanged(ServiceState, qint64) override {}
    void runEnded(qint64 atMs) override
    {
        const QString path = hub.recorder.isOpen() ? hub.recorder.path() : QString();
        end(atMs);
        if (!path.isEmpty() && !hub.closing)
            hub.offerTranscripts(path, hub.recorder.closed());
    }

private:
    void end(qint64 atMs)
    {
        if (hub.recorder.isOpen())
            hub.recorder.end(atMs);
    }
    RunHub& hub;
};

// The congregation's phones: the run's languages offered, its captions kept and sent.
class RunHub::PhonesOutlet : public Outlet {
public:
    explicit PhonesOutlet(RunHub& owner) : hub(owner) {}
    void runStarted(const RunStart& run) override
    {
        hub.phoneServer.clear();
        hub.phoneServer.setLanguages(run.languages.offered);
    }
    void accepted(const HeardSentence& sentence, qint64) override
    {
        if (hub.current.originalFromHeard)
            hub.phoneServer.publish({originalLanguage(), sentence.sentence, sentence.corrected, 0});
    }
    void released(const Caption& caption, qint64) override { hub.phoneServer.publish(caption); }
    void skipped(int, const QString&, SkipReason, qint64) override {}
    void corrected(const Caption& caption, qint64) override { hub.phoneServer.correct(caption); }
    void retracted(int sentence, qint64) override { hub.phoneServer.retract(sentence); }
    void stateChanged(ServiceState state, qint64) override { hub.phoneServer.setState(state); }
    void runEnded(qint64) override {}

private:
    RunHub& hub;
};

// The captions beyond the room, when a cluster is set: joined again only when its settings changed.
class RunHub::ClusterOutlet : public Outlet {
public:
    explicit ClusterOutlet(RunHub& owner) : hub(owner) {}
    void runStarted(const RunStart& run) override
    {
        if (!run.cluster) {
            hub.publisher.reset();
            return;
        }
        if (!hub.publisher || !(*run.cluster == hub.joined)) {
            hub.publisher = std::make_unique<NatsPublisher>(*run.cluster);
            hub.joined = *run.cluster;
            logLine(QStringLiteral("Internet: publicando en ") + run.cluster->servers.join(QStringLiteral(", ")));
        }
        hub.publisher->startRun(run.number, languagesJson(run.languages.offered), run.startedMs);
    }
    void accepted(const HeardSentence& sentence, qint64 atMs) override
    {
        if (hub.publisher && hub.current.originalFromHeard)
            hub.publisher->publish({originalLanguage(), sentence.sentence, sentence.corrected, 0}, atMs);
    }
    void released(const Caption& caption, qint64 atMs) override
    {
        if (hub.publisher)
            hub.publisher->publish(caption, atMs);
    }
    void skipped(int, const QString&, SkipReason, qint64) override {}
    void corrected(const Caption& caption, qint64 atMs) override
    {
        if (hub.publisher)
            hub.publisher->publish(caption, atMs);
    }
    void retracted(int sentence, qint64 atMs) override
    {
        if (!hub.publisher)
            return;
        QStringList languages;
        for (const ListenerLanguage& language : hub.current.offered)
            languages << language.id;
        hub.publisher->retract(sentence, languages, atMs);
    }
    void stateChanged(ServiceState state, qint64 atMs) override
    {
        if (hub.publisher)
            hub.publisher->setState(state, atMs);
    }
    void runEnded(qint64) override {}

private:
    RunHub& hub;
};

RunHub::RunHub(const CaptionStyle& style, ListenerLimits phoneLimits)
    : hallStyle(style), phoneServer(phoneLimits), current(RunLanguages::of({}))
{
    recorder.trouble = [this](bool failing, const QString& reason) {
        if (!closing)
            recordTrouble(failing, reason);
    };
    owned.push_back(std::make_unique<PageOutlet>(*this));
    owned.push_back(std::make_unique<RecordOutlet>(*this));
    owned.push_back(std::make_unique<PhonesOutlet>(*this));
    owned.push_back(std::make_unique<ClusterOutlet>(*this));
    for (const auto& outlet : owned)
        outlets.push_back(outlet.get());
}

RunHub::~RunHub()
{
    // The windows that subscribed may be half gone by now: only the outlets hear the end.
    closing = true;
    const qint64 now = Clock::nowMs();
    if (running)
        endRun(now);
    // Whatever stood before, the service is over for those still following: their pages stop calling out.
    if (serviceState != ServiceState::Ended) {
        serviceState = ServiceState::Ended;
        for (Outlet* outlet : outlets)
            outlet->stateChanged(serviceState, now);
    }
    if (publisher)
        publisher->finish(closingWaitMs);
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

void RunHub::startRun(const LiveEngine::Options& options, const QString& recordsFolder, const QString& rehearsalFile,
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
    runNumber = nowMs;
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
    const auto& page = static_cast<const PageOutlet&>(*owned.front());
    captionReleased(caption, page.shownOnHall, page.shownSecond);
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

void RunHub::offerTranscripts(const QString& recordPath, const SessionRecorder::Closed& written)
{
    // The texts are made on a records thread and handed to the phones on this one, unless another run
    // has begun meanwhile: a phone is never offered the text of a service before the last one.
    const qint64 made = runNumber;
    const QList<ListenerLanguage> languages = current.offered;
    jobs.start([this, made, languages, recordPath, written](const RecordJobs::Stopped& stopped) {
        // Read only once the record's writer has put its last line on the disk (at once but on a disk that
        // stalls); the jobs' end does not wait for it.
        while (!written(100))
            if (stopped())
                return;
        QHash<QString, ListenerGate::Transcript> texts;
        const QString stem = QFileInfo(recordPath).completeBaseName();
        QStringList ids;
        for (const ListenerLanguage& language : languages)
            ids << language.id;
        const QStringList names = transcripts::fileNames(ids);
        for (qsizetype i = 0; i < ids.size() && !stopped(); ++i) {
            const QString text = transcripts::languageText(recordPath, ids.at(i));
            if (!text.isEmpty())
                texts.insert(ids.at(i),
                             {QUrl::toPercentEncoding(stem + QLatin1Char('.') + names.at(i) + QStringLiteral(".txt")),
                              text.toUtf8()});
        }
        if (stopped())
            return;
        QMetaObject::invokeMethod(
            &phoneServer,
            [this, made, texts] {
                if (!running && runNumber == made)
                    phoneServer.setTranscripts(texts);
            },
            Qt::QueuedConnection);
    });
}

void RunHub::styleChanged()
{
    phoneServer.setOverlayStyle(overlayStyle(hallStyle));
}

} // namespace lumora
