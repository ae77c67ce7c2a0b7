#include "hub/RunHub.h"

#include "log/Log.h"
#include "pipeline/Languages.h"
#include "platform/Clock.h"

namespace lumora {

namespace {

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
    void runStarted(const RunStart&) override { hub.hallPage.clear(); }
    void accepted(const HeardSentence&, qint64) override {}
    void released(const Caption& caption, qint64) override
    {
        const CaptionStyle& style = hub.hallStyle;
        const bool second =
            style.twoLanguages() && caption.language.compare(cleanedLanguage(style.second), Qt::CaseInsensitive) == 0;
        const bool hall = caption.language == hub.current.translated.value(0);
        if (second)
            hub.hallPage.addSecond(caption.text, style);
        if (hall)
            hub.hallPage.add(caption.text, style);
        shownOnHall = hall;
        shownSecond = second;
    }
    void skipped(int, const QString&, SkipReason, qint64) override {}
    void runEnded(qint64) override {}

    bool shownOnHall = false; // where the last released caption went
    bool shownSecond = false;

private:
    RunHub& hub;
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
            hub.recorder.sentence(sentence.sentence, atMs, sentence.speechEndMs, sentence.heard, sentence.corrected);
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
    void runEnded(qint64 atMs) override { end(atMs); }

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
    void runEnded(qint64) override {}

private:
    RunHub& hub;
};

RunHub::RunHub(const CaptionStyle& style, ListenerLimits phoneLimits)
    : hallStyle(style), phoneServer(phoneLimits), current(RunLanguages::of({}))
{
    recorder.trouble = [this](bool failing, const QString& reason) { recordTrouble(failing, reason); };
    owned.push_back(std::make_unique<PageOutlet>(*this));
    owned.push_back(std::make_unique<RecordOutlet>(*this));
    owned.push_back(std::make_unique<PhonesOutlet>(*this));
    owned.push_back(std::make_unique<ClusterOutlet>(*this));
    for (const auto& outlet : owned)
        outlets.push_back(outlet.get());
}

RunHub::~RunHub()
{
    if (recorder.isOpen())
        recorder.end(Clock::nowMs());
}

void RunHub::hear(LiveEngine& engine)
{
    engine.accepted = [this](const HeardSentence& sentence) { accepted(sentence, Clock::nowMs()); };
    engine.caption = [this](const Caption& caption) { released(caption, Clock::nowMs()); };
    engine.skipped = [this](const QString& language, int sentence, SkipReason why) {
        skipped(sentence, language, why, Clock::nowMs());
    };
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
    for (Outlet* outlet : outlets)
        outlet->runStarted(run);
}

void RunHub::endRun(qint64 nowMs)
{
    for (Outlet* outlet : outlets)
        outlet->runEnded(nowMs);
}

void RunHub::accepted(const HeardSentence& sentence, qint64 nowMs)
{
    for (Outlet* outlet : outlets)
        outlet->accepted(sentence, nowMs);
}

void RunHub::released(const Caption& caption, qint64 nowMs)
{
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

void RunHub::styleChanged()
{
    phoneServer.setOverlayStyle(overlayStyle(hallStyle));
}

} // namespace lumora
