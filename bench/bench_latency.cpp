// Latency as a listener meets it: a real Spanish text (chapters of the Reina-Valera 1909, Debian's
// sword-text-sparv read with diatheke) said at 14–15 characters a second with a speaker's pauses, its words
// delivered as the realtime service's deltas some hundreds of milliseconds after each is said, the voice
// heard as audio, all through the real engine on a stepped clock. For every word, the time from its delta
// to the first released caption that holds it; per mode, with the design's cutter and with the one that
// follows the speaker.
#include "engine/LiveEngine.h"
#include "pipeline/Languages.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

using namespace lumora;

namespace {

// The Sermon on the Mount, parables, Paul's long sentences and psalms' short cries: a preacher's mix of
// run-ons, lists and exclamations.
const QStringList chapters = {
    QStringLiteral("Matthew 5-7"), QStringLiteral("Luke 15"),    QStringLiteral("John 3"),
    QStringLiteral("John 14-15"),  QStringLiteral("Romans 5-8"), QStringLiteral("1 Corinthians 13"),
    QStringLiteral("Psalms 23"),   QStringLiteral("Psalms 91"),  QStringLiteral("Psalms 150")};
const QString module = QStringLiteral("spaRV1909eb");

// A preacher's pace, drawn again for every sentence.
constexpr double slowest = 14.0, fastest = 15.0, charsPerSecond = (slowest + fastest) / 2;
constexpr qint64 blockMs = 100; // the audio arrives in blocks of 100 ms, as the capture hands them over
constexpr qint64 tickMs = 250;  // the engine's tick
constexpr qint64 startMs = 1'800'000'000'000;

// The text of the chapters, one verse a line, without markup or references; empty when diatheke fails.
QString scripture()
{
    QString all;
    for (const QString& key : chapters) {
        QProcess diatheke;
        diatheke.start(QStringLiteral("diatheke"), {QStringLiteral("-b"), module, QStringLiteral("-k"), key});
        if (!diatheke.waitForFinished(60000) || diatheke.exitCode() != 0)
            return {};
        all += QString::fromUtf8(diatheke.readAllStandardOutput());
    }
    static const QRegularExpression reference(QStringLiteral("^[A-Za-z0-9 ]+ \\d+:\\d+: "),
                                              QRegularExpression::MultilineOption);
    static const QRegularExpression added(QStringLiteral("</?transChange[^>]*>"));
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression moduleLine(QStringLiteral("^\\(") + module + QStringLiteral("\\)$"),
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression spaceBeforeMark(QStringLiteral(" +([,.;:!?)])"));
    all.remove(reference).remove(moduleLine);
    all.replace(added, QStringLiteral(" ")).remove(tag);
    all = all.simplified();
    all.replace(spaceBeforeMark, QStringLiteral("\\1"));
    return all;
}

bool endsSentence(const QString& word)
{
    return word.endsWith(QLatin1Char('.')) || word.endsWith(QLatin1Char('?')) || word.endsWith(QLatin1Char('!'));
}

// What the speaker does after a word: how long the voice pauses.
qint64 pauseAfter(const QString& word, qint64 sinceLastPauseMs, std::mt19937& random)
{
    const QChar last = word.back();
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    if (endsSentence(word))
        return between(600, 1000);
    if (last == QLatin1Char(';') || last == QLatin1Char(':'))
        return between(400, 650);
    if (last == QLatin1Char(','))
        return between(150, 400);
    // A breath after six seconds or so without one.
    if (sinceLastPauseMs > 6000)
        return between(250, 400);
    return 0;
}

struct Word {
    QString text;
    qint64 deltaMs = 0;    // when its delta reaches the engine
    qint64 captionMs = -1; // when the first caption holding it was released
};

// What happens at a moment of the run, in this order when two fall on the same one.
enum class Kind { Audio, Delta, Tick };

struct Event {
    qint64 atMs;
    Kind kind;
    int word; // for a delta
    bool operator<(const Event& o) const { return atMs != o.atMs ? atMs < o.atMs : kind < o.kind; }
};

struct Figures {
    qsizetype missed = 0; // words no caption held
    double p50 = 0, p95 = 0, max = 0;
    qsizetype captions = 0;
    double meanChars = 0;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(std::ceil(p * double(values.size()))) - 1)];
}

AudioBlock block(bool speech, qint64 n)
{
    AudioBlock b;
    constexpr int frames = 4800;
    b.samples.resize(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const float v = speech ? float(0.3 * std::sin(2 * M_PI * 220 * double(n * frames + i) / 48000.0)) : 0.0f;
        b.samples[2 * size_t(i)] = v;
        b.samples[2 * size_t(i) + 1] = v;
    }
    return b;
}

Figures runOnce(const QStringList& said, SegmentMode mode, bool followVoice, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<Word> words;
    std::vector<std::pair<qint64, qint64>> voice; // when each stretch of speech begins and ends
    qint64 t = startMs + 1000;
    qint64 lastDelta = 0;
    qint64 sincePause = 0;
    std::uniform_real_distribution<double> pace(slowest, fastest);
    double rate = pace(random);
    for (const QString& w : said) {
        const qint64 saying = qint64(1000.0 * double(w.size() + 1) / rate);
        const qint64 begin = t;
        t += saying;
        sincePause += saying;
        // The service's delta follows the word by 300–700 ms, in order.
        const qint64 delay = std::uniform_int_distribution<int>(300, 700)(random);
        lastDelta = std::max(lastDelta + 1, t + delay);
        words.push_back({w, lastDelta});
        if (!voice.empty() && voice.back().second == begin)
            voice.back().second = t;
        else
            voice.emplace_back(begin, t);
        const qint64 pause = pauseAfter(w, sincePause, random);
        if (endsSentence(w))
            rate = pace(random);
        if (pause >= 250)
            sincePause = 0;
        t += pause;
    }
    const qint64 endMs = lastDelta + 12000;

    std::vector<Event> events;
    for (qint64 at = startMs + blockMs; at <= endMs; at += blockMs)
        events.push_back({at, Kind::Audio, 0});
    for (int i = 0; i < int(words.size()); ++i)
        events.push_back({words[size_t(i)].deltaMs, Kind::Delta, i});
    for (qint64 at = startMs + tickMs; at <= endMs; at += tickMs)
        events.push_back({at, Kind::Tick, 0});
    std::sort(events.begin(), events.end());

    qint64 now = startMs;
    Clock::setForTesting([&now] { return now; });
    LiveEngine engine(ServiceEndpoint{QStringLiteral("127.0.0.1"), 9, {}, {}});
    std::vector<QString> captions;
    size_t cursor = 0;
    engine.caption.subscribe([&](const Caption& c) {
        captions.push_back(c.text);
        const QStringList parts = c.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A caption holds consecutive words; words passed over belong to segments the intake dropped.
        for (const QString& part : parts) {
            size_t k = cursor;
            while (k < words.size() && k < cursor + 40 && words[k].text != part)
                ++k;
            if (k >= words.size() || words[k].text != part)
                continue;
            words[k].captionMs = now;
            cursor = k + 1;
        }
    });
    LiveEngine::Options options;
    options.apiKey = QStringLiteral("k");
    options.language = QStringLiteral("es");
    options.target = originalLanguage();
    options.mode = mode;
    options.followVoice = followVoice;
    engine.start(options);
    engine.handle(R"({"type":"session.updated"})");

    size_t span = 0;
    qint64 blockNumber = 0;
    for (const Event& e : events) {
        now = e.atMs;
        if (e.kind == Kind::Audio) {
            // The block that ends now is speech when the voice sounds in its middle.
            const qint64 middle = now - blockMs / 2;
            while (span < voice.size() && voice[span].second <= middle)
                ++span;
            const bool speech = span < voice.size() && voice[span].first <= middle;
            engine.feed(block(speech, blockNumber++));
        } else if (e.kind == Kind::Delta) {
            const size_t i = size_t(e.word);
            const QString delta = i == 0 ? words[i].text : QLatin1Char(' ') + words[i].text;
            engine.handle(
                QJsonDocument(QJsonObject{{QStringLiteral("type"),
                                           QStringLiteral("conversation.item.input_audio_transcription.delta")},
                                          {QStringLiteral("delta"), delta}})
                    .toJson(QJsonDocument::Compact));
        } else {
            engine.onTick();
        }
    }
    engine.stop();
    Clock::setForTesting({});

    Figures f;
    std::vector<double> waits;
    for (const Word& w : words) {
        if (w.captionMs >= 0)
            waits.push_back(double(w.captionMs - w.deltaMs) / 1000.0);
        else
            ++f.missed;
    }
    f.p50 = percentile(waits, 0.50);
    f.p95 = percentile(waits, 0.95);
    f.max = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
    f.captions = qsizetype(captions.size());
    qsizetype chars = 0;
    for (const QString& c : captions)
        chars += c.size();
    f.meanChars = captions.empty() ? 0 : double(chars) / double(captions.size());
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Another seed is another speaker's timing of the same text: another run.
    const unsigned seed = argc > 1 ? unsigned(QString::fromLocal8Bit(argv[1]).toUInt()) : 1909;
    const QString text = scripture();
    if (text.isEmpty()) {
        std::fprintf(stderr, "diatheke could not read %s (install diatheke and sword-text-sparv)\n",
                     qPrintable(module));
        return 1;
    }
    const QStringList said = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const qsizetype sentences = std::count_if(said.begin(), said.end(), endsSentence);
    std::printf("%s, %s: %lld words, %lld sentences, %lld characters, %.1f minutes at %.0f–%.0f characters a "
                "second; seed %u\n",
                qPrintable(module), qPrintable(chapters.join(QStringLiteral(", "))), qlonglong(said.size()),
                qlonglong(sentences), qlonglong(text.size()), double(text.size()) / charsPerSecond / 60.0, slowest,
                fastest, seed);
    std::printf("%-8s %-10s %8s %8s %8s %9s %11s %8s\n", "mode", "cutter", "p50 s", "p95 s", "max s", "captions",
                "mean chars", "missed");
    const std::map<SegmentMode, const char*> names = {
        {SegmentMode::Fast, "Fast"}, {SegmentMode::Quality, "Quality"}, {SegmentMode::Long, "Long"}};
    for (const SegmentMode mode : {SegmentMode::Quality, SegmentMode::Fast, SegmentMode::Long}) {
        Figures before;
        for (const bool follow : {false, true}) {
            const Figures f = runOnce(said, mode, follow, seed);
            std::printf("%-8s %-10s %8.2f %8.2f %8.2f %9lld %11.1f %8lld\n", names.at(mode),
                        follow ? "speaker" : "design", f.p50, f.p95, f.max, qlonglong(f.captions), f.meanChars,
                        qlonglong(f.missed));
            if (!follow)
                before = f;
            else
                std::printf("%-8s %-10s %7.2fx %7.2fx %7.2fx %8.2fx %10.2fx\n", names.at(mode), "ratio",
                            f.p50 / before.p50, f.p95 / before.p95, f.max / before.max,
                            double(f.captions) / double(before.captions), f.meanChars / before.meanChars);
        }
    }
    return 0;
}
