#include "records/Transcripts.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

namespace lumora::transcripts {

namespace {

QString clock(qint64 ms, QChar fraction)
{
    ms = std::max<qint64>(0, ms);
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(ms / 3'600'000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60'000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(fraction)
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString oneLine(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return QString(text).replace(space, QStringLiteral(" ")).trimmed();
}

// Where a sentence starts on the run's clock: the end of its speech, or when it was heard.
qint64 startOf(const SessionRecord& record, const SessionRecord::Sentence& sentence)
{
    const qint64 at = sentence.speechEndMs > 0 ? sentence.speechEndMs : sentence.heardMs;
    return std::max<qint64>(0, at - record.startedMs);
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

std::vector<Cue> cues(const SessionRecord& record, const QString& language)
{
    struct Shown {
        qint64 startMs;
        QString text;
    };
    std::vector<Shown> shown;
    for (const SessionRecord::Sentence& sentence : record.sentences)
        if (const QString text = oneLine(textOf(sentence, language)); !text.isEmpty())
            shown.push_back({startOf(record, sentence), text});
    std::vector<Cue> made;
    for (size_t i = 0; i < shown.size(); ++i) {
        const qint64 start = shown[i].startMs;
        const qint64 next = i + 1 < shown.size() ? shown[i + 1].startMs : start + longestCueMs;
        const qint64 end = std::clamp(next, start + 1, start + longestCueMs);
        // Two lines a cue; the sentence's time shared by the cues' lengths.
        const QStringList lines = wrap(shown[i].text);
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
    return made;
}

QString srt(const std::vector<Cue>& cues)
{
    QString out;
    for (size_t i = 0; i < cues.size(); ++i) {
        // SubRip has no escapes and players read "<...>" as formatting: an opening angle bracket is written
        // as a single guillemet, so that the text shows as it was.
        QString text = cues[i].text;
        text.replace(QLatin1Char('<'), QChar(0x2039));
        out += QString::number(i + 1) + QLatin1Char('\n') + clock(cues[i].startMs, QLatin1Char(',')) +
               QStringLiteral(" --> ") + clock(cues[i].endMs, QLatin1Char(',')) + QLatin1Char('\n') + text +
               QStringLiteral("\n\n");
    }
    return out;
}

QString webVtt(const std::vector<Cue>& cues)
{
    QString out = QStringLiteral("WEBVTT\n\n");
    for (const Cue& cue : cues) {
        // Cue text is markup: its own ampersands and angle brackets are written as entities, which also
        // keeps an arrow in the text from reading as a timing line.
        QString text = cue.text;
        text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
            .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
            .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
        out += clock(cue.startMs, QLatin1Char('.')) + QStringLiteral(" --> ") + clock(cue.endMs, QLatin1Char('.')) +
               QLatin1Char('\n') + text + QStringLiteral("\n\n");
    }
    return out;
}

QString plainText(const SessionRecord& record, Layout layout)
{
    const QStringList languages = languagesOf(record);
    QString out = QDateTime::fromMSecsSinceEpoch(record.startedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                  (record.rehearsal ? QStringLiteral(" (rehearsal: ") + record.file + QStringLiteral(")") : QString()) +
                  QStringLiteral(" · ") + languages.join(QStringLiteral(", ")) + QStringLiteral("\n\n");
    const auto time = [&](const SessionRecord::Sentence& sentence) -> QString {
        return QLatin1Char('[') + clock(startOf(record, sentence), QLatin1Char('.')).left(8) + QLatin1Char(']');
    };
    if (layout == Layout::SentenceBySentence) {
        for (const SessionRecord::Sentence& sentence : record.sentences) {
            out += time(sentence) + QLatin1Char('\n');
            for (const QString& language : languages) {
                const SessionRecord::Translation t = sentence.languages.value(language);
                const QString text = !t.skipped.isEmpty() ? QStringLiteral("(skipped: ") + t.skipped + QLatin1Char(')')
                                                          : oneLine(textOf(sentence, language));
                out += QStringLiteral("  ") + language + QStringLiteral(": ") + text + QLatin1Char('\n');
            }
            out += QLatin1Char('\n');
        }
        return out;
    }
    for (const QString& language : languages) {
        out += QStringLiteral("== ") + language + QStringLiteral(" ==\n");
        for (const SessionRecord::Sentence& sentence : record.sentences)
            if (const QString text = oneLine(textOf(sentence, language)); !text.isEmpty())
                out += time(sentence) + QLatin1Char(' ') + text + QLatin1Char('\n');
        out += QLatin1Char('\n');
    }
    return out;
}

} // namespace lumora::transcripts
