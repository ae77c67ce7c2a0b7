#include "records/Transcripts.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>

namespace lumora::transcripts {

namespace {

QString clock(qint64 ms, char fraction)
{
    ms = std::max<qint64>(0, ms);
    // Written by hand: this runs for every cue of every language of an export.
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%03lld", qlonglong(ms / 3'600'000),
                  qlonglong(ms / 60'000 % 60), qlonglong(ms / 1000 % 60), fraction, qlonglong(ms % 1000));
    return QString::fromLatin1(text);
}

QString oneLine(const QString& text)
{
    return text.simplified();
}

// Where a sentence starts on the run's clock: the end of its speech, or when it was heard.
qint64 startOf(const SessionRecord& record, const SessionRecord::Sentence& sentence)
{
    const qint64 at = sentence.speechEndMs > 0 ? sentence.speechEndMs : sentence.heardMs;
    return std::max<qint64>(0, at - record.startedMs);
}

// "[hh:mm:ss]" from the run's start.
QString timeOf(const SessionRecord& record, const SessionRecord::Sentence& sentence)
{
    return QLatin1Char('[') + clock(startOf(record, sentence), '.').left(8) + QLatin1Char(']');
}

} // namespace

QString originalName()
{
    return QStringLiteral("Original");
}

QStringList languagesOf(const SessionRecord& record)
{
    QStringList all{originalName()};
    for (const QString& language : record.languages)
        if (language != originalName())
            all << language;
    return all;
}

QString textOf(const SessionRecord::Sentence& sentence, const QString& language)
{
    if (language == originalName() && !sentence.languages.contains(language))
        return sentence.corrected;
    return sentence.languages.value(language).text;
}

QStringList wrap(const QString& text, int width)
{
    QStringList lines;
    QString current;
    for (QString word : oneLine(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        while (word.size() > width) { // a word longer than a line is cut
            if (!current.isEmpty())
                lines << std::exchange(current, QString());
            lines << word.left(width);
            word = word.mid(width);
        }
        if (current.isEmpty())
            current = word;
        else if (current.size() + 1 + word.size() <= width)
            current += QLatin1Char(' ') + word;
        else
            lines << std::exchange(current, word);
    }
    if (!current.isEmpty())
        lines << current;
    return lines;
}

QStringList fileNames(const QStringList& languages)
{
    QStringList names;
    for (const QString& language : languages) {
        QString name;
        int characters = 0;
        bool gap = false;
        for (const char32_t c : language.toUcs4()) {
            if (!QChar::isLetterOrNumber(c) && !QChar::isMark(c)) {
                gap = !name.isEmpty();
                continue;
            }
            if (characters + (gap ? 1 : 0) >= fileNameChars)
                break;
            if (std::exchange(gap, false)) {
                name += QLatin1Char('-');
                ++characters;
            }
            name += QString::fromUcs4(&c, 1).toLower();
            ++characters;
        }
        if (name.isEmpty())
            name = QStringLiteral("language");
        QString unique = name;
        for (int n = 2; names.contains(unique, Qt::CaseInsensitive); ++n)
            unique = name + QLatin1Char('-') + QString::number(n);
        names << unique;
    }
    return names;
}

CueMaker::CueMaker(const SessionRecord& record, QString name) : run(record), language(std::move(name)) {}

void CueMaker::add(const SessionRecord::Sentence& sentence)
{
    if (sentence.retracted)
        return;
    const QString text = oneLine(textOf(sentence, language));
    if (text.isEmpty())
        return;
    const qint64 start = startOf(run, sentence);
    if (lastStartMs >= 0)
        make(start);
    lastStartMs = start;
    lastText = text;
}

void CueMaker::finish()
{
    if (lastStartMs >= 0)
        make(lastStartMs + longestCueMs);
    lastStartMs = -1;
}

void CueMaker::make(qint64 nextMs)
{
    const qint64 start = lastStartMs;
    const qint64 end = std::clamp(nextMs, start + 1, start + longestCueMs);
    // Two lines a cue; the sentence's time shared by the cues' lengths.
    const QStringList lines = wrap(lastText);
    qint64 characters = 0;
    for (const QString& line : lines)
        characters += line.size();
    qint64 at = start;
    qint64 done = 0;
    for (qsizetype first = 0; first < lines.size(); first += cueLines) {
        const QStringList part = lines.mid(first, cueLines);
        for (const QString& line : part)
            done += line.size();
        const qint64 until = first + cueLines >= lines.size() ? end : start + (end - start) * done / characters;
        made.push_back({at, std::max(until, at + 1), part.join(QLatin1Char('\n'))});
        at = std::max(until, at + 1);
    }
}

std::vector<Cue> cues(const SessionRecord& record, const QString& language)
{
    CueMaker maker(record, language);
    for (const SessionRecord::Sentence& sentence : record.sentences)
        maker.add(sentence);
    maker.finish();
    return maker.take();
}

QString srtCue(qsizetype number, const Cue& cue)
{
    // SubRip has no escapes and players read "<...>" as formatting: an opening angle bracket is written
    // as a single guillemet, so that the text shows as it was.
    QString text = cue.text;
    text.replace(QLatin1Char('<'), QChar(0x2039));
    return QString::number(number) + QLatin1Char('\n') + clock(cue.startMs, ',') + QStringLiteral(" --> ") +
           clock(cue.endMs, ',') + QLatin1Char('\n') + text + QStringLiteral("\n\n");
}

QString srt(const std::vector<Cue>& cues)
{
    QString out;
    for (size_t i = 0; i < cues.size(); ++i)
        out += srtCue(qsizetype(i) + 1, cues[i]);
    return out;
}

QString webVttHead()
{
    return QStringLiteral("WEBVTT\n\n");
}

QString webVttCue(const Cue& cue)
{
    // Cue text is markup: its own ampersands and angle brackets are written as entities, which also
    // keeps an arrow in the text from reading as a timing line.
    QString text = cue.text;
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return clock(cue.startMs, '.') + QStringLiteral(" --> ") + clock(cue.endMs, '.') + QLatin1Char('\n') + text +
           QStringLiteral("\n\n");
}

QString webVtt(const std::vector<Cue>& cues)
{
    QString out = webVttHead();
    for (const Cue& cue : cues)
        out += webVttCue(cue);
    return out;
}

QString plainTextHead(const SessionRecord& record)
{
    return QDateTime::fromMSecsSinceEpoch(record.startedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
           (record.rehearsal ? QStringLiteral(" (rehearsal: ") + record.file + QStringLiteral(")") : QString()) +
           QStringLiteral(" · ") + languagesOf(record).join(QStringLiteral(", ")) + QStringLiteral("\n\n");
}

QString plainTextSentence(const SessionRecord& record, const SessionRecord::Sentence& sentence)
{
    if (sentence.retracted)
        return {};
    QString out = timeOf(record, sentence) + QLatin1Char('\n');
    for (const QString& language : languagesOf(record)) {
        const SessionRecord::Translation t = sentence.languages.value(language);
        const QString text = !t.skipped.isEmpty() ? QStringLiteral("(skipped: ") + t.skipped + QLatin1Char(')')
                                                  : oneLine(textOf(sentence, language));
        out += QStringLiteral("  ") + language + QStringLiteral(": ") + text + QLatin1Char('\n');
    }
    return out + QLatin1Char('\n');
}

QString plainTextHeading(const QString& language)
{
    return QStringLiteral("== ") + language + QStringLiteral(" ==\n");
}

QString plainTextLine(const SessionRecord& record, const SessionRecord::Sentence& sentence, const QString& language)
{
    const QString text = sentence.retracted ? QString() : oneLine(textOf(sentence, language));
    return text.isEmpty() ? QString() : timeOf(record, sentence) + QLatin1Char(' ') + text + QLatin1Char('\n');
}

QString languageText(const QString& recordPath, const QString& language, QString* problem)
{
    RecordReader reader;
    if (!reader.open(recordPath, problem))
        return {};
    QString out = plainTextHead(reader.record()) + plainTextHeading(language);
    SessionRecord::Sentence sentence;
    while (reader.next(&sentence))
        out += plainTextLine(reader.record(), sentence, language);
    return out;
}

QString plainText(const SessionRecord& record, Layout layout)
{
    QString out = plainTextHead(record);
    if (layout == Layout::SentenceBySentence) {
        for (const SessionRecord::Sentence& sentence : record.sentences)
            out += plainTextSentence(record, sentence);
        return out;
    }
    for (const QString& language : languagesOf(record)) {
        out += plainTextHeading(language);
        for (const SessionRecord::Sentence& sentence : record.sentences)
            out += plainTextLine(record, sentence, language);
        out += QLatin1Char('\n');
    }
    return out;
}

} // namespace lumora::transcripts
