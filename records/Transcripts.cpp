#include "records/Transcripts.h"

#include "i18n/Texts.h"
#include "pipeline/Languages.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace lumora::transcripts {

namespace {

// "hh:mm:ss" and the milliseconds after fraction, added to out.
void addClock(QByteArray& out, qint64 ms, char fraction)
{
    ms = std::max<qint64>(0, ms);
    // Digits written by hand: this runs twice for every cue of every language of an export, and snprintf
    // was a tenth of it.
    const qint64 hours = ms / 3'600'000;
    char text[32];
    int n = 0;
    if (hours >= 100)
        n = std::snprintf(text, sizeof text, "%lld", qlonglong(hours));
    else {
        text[n++] = char('0' + hours / 10);
        text[n++] = char('0' + hours % 10);
    }
    const auto two = [&](qint64 v) {
        text[n++] = char('0' + v / 10);
        text[n++] = char('0' + v % 10);
    };
    text[n++] = ':';
    two(ms / 60'000 % 60);
    text[n++] = ':';
    two(ms / 1000 % 60);
    text[n++] = fraction;
    text[n++] = char('0' + ms % 1000 / 100);
    two(ms % 100);
    out.append(text, n);
}

// Whether a character is white space, without QChar's tables for the letters of most languages.
bool isSpace(char16_t u)
{
    if (u < 0x80)
        return u == u' ' || (u >= u'\t' && u <= u'\r');
    return (u <= 0xA0 || (u >= 0x1680 && u <= 0x3000)) && QChar::isSpace(u);
}

QString oneLine(const QString& text)
{
    // Most texts are one line already: shared as they are rather than copied.
    const QChar* c = text.constData();
    const qsizetype size = text.size();
    bool simple = size == 0 || (!isSpace(c[0].unicode()) && !isSpace(c[size - 1].unicode()));
    for (qsizetype i = 0; simple && i < size; ++i) {
        const char16_t u = c[i].unicode();
        if (u > 0x20 && u < 0x80)
            continue; // printable ASCII, the most of any text
        simple = u == u' ' ? !isSpace(c[i + 1].unicode()) : !isSpace(u);
    }
    return simple ? text : text.simplified();
}

// Where a sentence's speech ended on the run's clock, else when it was heard.
qint64 endOf(const SessionRecord& record, const SessionRecord::Sentence& sentence)
{
    const qint64 at = sentence.speechEndMs > 0 ? sentence.speechEndMs : sentence.heardMs;
    return std::max<qint64>(0, at - record.startedMs);
}

// "[hh:mm:ss]" from the run's start.
void addTimeOf(QByteArray& out, const SessionRecord& record, const SessionRecord::Sentence& sentence)
{
    out += '[';
    const qsizetype from = out.size();
    addClock(out, endOf(record, sentence), '.');
    out.resize(from + 8);
    out += ']';
}

// Why a language passed over a sentence, in the interface language when it is one of the record's own words.
QString reasonText(const QString& why)
{
    if (why == QLatin1String("failed"))
        return Texts::tr("falló");
    if (why == QLatin1String("slow"))
        return Texts::tr("lenta");
    if (why == QLatin1String("shed"))
        return Texts::tr("descartada");
    return why;
}

// Durations adding up to total, in proportion to their weights as far as their bounds allow; total lies
// between the sums of the bounds. The bounds that bind are all low or all high (the weights lie between
// them), so a duration held at its bound, leaving the others more or less, never frees one held before.
std::vector<qint64> shared(qint64 total, const std::vector<qint64>& weights, const std::vector<qint64>& low,
                           const std::vector<qint64>& high)
{
    const size_t count = weights.size();
    std::vector<qint64> durations(count);
    std::vector<bool> held(count, false);
    double scale = 0;
    for (bool holding = true; holding;) {
        qint64 left = total;
        double weight = 0;
        for (size_t k = 0; k < count; ++k) {
            if (held[k])
                left -= durations[k];
            else
                weight += double(weights[k]);
        }
        scale = weight > 0 ? double(left) / weight : 0;
        holding = false;
        for (size_t k = 0; k < count; ++k) {
            const double wanted = scale * double(weights[k]);
            if (!held[k] && (wanted < double(low[k]) || wanted > double(high[k]))) {
                durations[k] = wanted < double(low[k]) ? low[k] : high[k];
                held[k] = holding = true;
            }
        }
    }
    qint64 left = total;
    for (size_t k = 0; k < count; ++k) {
        if (!held[k])
            durations[k] = std::clamp(qint64(scale * double(weights[k])), low[k], high[k]);
        left -= durations[k];
    }
    // What rounding left over, or took too much, is settled with the last ones that have room.
    for (size_t k = count; k-- > 0 && left != 0;) {
        const qint64 change =
            left > 0 ? std::min(left, high[k] - durations[k]) : -std::min(-left, durations[k] - low[k]);
        durations[k] += change;
        left -= change;
    }
    return durations;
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
    // Looked up once, without copying the translation.
    const SessionRecord::Translation* found = sentence.languages.find(language);
    if (!found)
        return language == originalName() ? sentence.corrected : QString();
    return found->text;
}

QStringList wrap(const QString& text, int width)
{
    width = std::max(1, width);
    const QString words = oneLine(text);
    if (words.size() <= width)
        return words.isEmpty() ? QStringList() : QStringList{words}; // one line: nothing to choose
    const QChar* c = words.constData();
    const auto endsClause = [](QChar end) {
        const char16_t u = end.unicode();
        return u == u',' || u == u';' || u == u':' || u == u'.' || u == u'?' || u == u'!';
    };
    if (words.size() <= 2 * width + 1) {
        // Two lines where they do: the evenest split at a space, as the search below would choose it.
        qsizetype best = -1;
        qint64 bestEmpty = 0;
        for (qsizetype at = std::max<qsizetype>(1, words.size() - 1 - width); at <= width; ++at) {
            if (c[at] != u' ')
                continue;
            const qint64 first = width - at;
            const qint64 second = width - (words.size() - at - 1);
            const qint64 empty = first * first + second * second - (endsClause(c[at - 1]) ? width : 0);
            if (best < 0 || empty < bestEmpty) {
                best = at;
                bestEmpty = empty;
            }
        }
        if (best > 0)
            return {words.first(best), words.sliced(best + 1)};
    }
    // Where each word starts and ends in the text, a word longer than a line cut in line-long pieces; a line
    // is then the text from its first word's start to its last one's end.
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    spans.reserve(size_t(words.size() / 4 + 1));
    for (qsizetype from = 0; from < words.size();) {
        qsizetype to = from;
        while (to < words.size() && c[to] != u' ')
            ++to;
        for (; to - from > width; from += width)
            spans.emplace_back(from, from + width);
        spans.emplace_back(from, to);
        from = to + 1;
    }
    // Whether each piece ends a clause, looked at once rather than for every line tried.
    std::vector<bool> clauses(spans.size());
    for (size_t k = 0; k < spans.size(); ++k)
        clauses[k] = endsClause(c[spans[k].second - 1]);
    // For the words from each one on, the best lines: the fewest, then the evenest (the least sum of the
    // squares of what each line leaves empty, less a line's width where it ends a clause, as that reads
    // better), and where its first line ends.
    struct Best {
        size_t lines = 0;
        qint64 empty = 0;
        size_t end = 0;
    };
    const size_t count = spans.size();
    std::vector<Best> best(count + 1);
    for (size_t first = count; first-- > 0;) {
        Best& here = best[first];
        here.lines = count + 1;
        for (size_t end = first + 1; end <= count; ++end) {
            const qint64 length = spans[end - 1].second - spans[first].first;
            if (length > width)
                break;
            const bool clause = end < count && clauses[end - 1];
            const Best& rest = best[end];
            const qint64 empty = rest.empty + (width - length) * (width - length) - (clause ? width : 0);
            if (rest.lines + 1 < here.lines || (rest.lines + 1 == here.lines && empty < here.empty))
                here = {rest.lines + 1, empty, end};
        }
    }
    QStringList lines;
    for (size_t first = 0; first < count; first = best[first].end)
        lines << words.mid(spans[first].first, spans[best[first].end - 1].second - spans[first].first);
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

CueMaker::CueMaker(const SessionRecord& record, QString name, const CueTiming& cueTiming)
    : run(record), language(std::move(name)), timing(cueTiming)
{
}

void CueMaker::add(const SessionRecord::Sentence& sentence)
{
    if (sentence.retracted)
        return;
    // Every language's sentence starts with its speech, which the original's length measures; a typed one
    // has no speech and starts when it was sent.
    const qint64 end = endOf(run, sentence);
    const qint64 saying =
        sentence.typed ? 0
                       : qint64(double(textOf(sentence, originalName()).size()) * 1000.0 / speakingCharactersPerSecond);
    const qint64 start = std::max(end - saying, std::min(speechEndMs, end));
    speechEndMs = std::max(speechEndMs, end);
    const QStringList lines = wrap(textOf(sentence, language));
    if (lines.isEmpty())
        return;
    if (waitingMs >= 0) {
        if (merged(start, lines))
            return;
        make(start, end + std::max<qint64>(0, timing.mostBehindMs));
    }
    waitingMs = start;
    waiting.clear();
    for (qsizetype first = 0; first < lines.size(); first += cueLines)
        waiting << lines.mid(first, cueLines).join(QLatin1Char('\n'));
}

qint64 CueMaker::readingMs(const QString& text) const
{
    const double characters = double(text.size());
    const qint64 needs =
        timing.charactersPerSecond > 0 ? qint64(std::ceil(characters * 1000.0 / timing.charactersPerSecond)) : 0;
    return std::max({qint64(1), timing.shortestCueMs, needs});
}

bool CueMaker::merged(qint64 nextMs, const QStringList& lines)
{
    // Only a sentence that cannot be read before the next one starts gives its last cue's room to it: the
    // two read together lose no time to a short cue's shortest showing.
    if (waiting.isEmpty() || lines.size() > cueLines)
        return false;
    // Two texts longer together than a cue holds cannot share one.
    qsizetype characters = waiting.back().size() + 1;
    for (const QString& line : lines)
        characters += line.size() + 1;
    if (characters > qsizetype(cueLines) * (lineWidth + 1))
        return false;
    qint64 needs = 0;
    for (const QString& text : std::as_const(waiting))
        needs += readingMs(text);
    if (nextMs - std::max(shownMs, std::min(waitingMs, nextMs - needs)) >= needs)
        return false;
    // Each on a line of its own where both are one line, as a new line reads as a new sentence.
    QString& last = waiting.back();
    if (!last.contains(QLatin1Char('\n')) && lines.size() == 1 && cueLines > 1) {
        last += QLatin1Char('\n') + lines.first();
        return true;
    }
    const QStringList both = wrap(QString(last).replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char(' ') +
                                  lines.join(QLatin1Char(' ')));
    if (both.size() > cueLines)
        return false;
    last = both.join(QLatin1Char('\n'));
    return true;
}

void CueMaker::finish()
{
    // The last sentence as if another started the longest time after the speech ended.
    if (waitingMs >= 0)
        make(speechEndMs + std::max<qint64>(0, timing.longestCueMs), -1);
    waitingMs = -1;
}

void CueMaker::make(qint64 nextMs, qint64 latestMs)
{
    const size_t count = size_t(waiting.size());
    std::vector<qint64> reading(count);
    std::vector<qint64> longest(count);
    for (size_t k = 0; k < count; ++k) {
        reading[k] = readingMs(waiting.at(qsizetype(k)));
        longest[k] = std::max(reading[k], timing.longestCueMs);
    }
    const qint64 needs = std::accumulate(reading.begin(), reading.end(), qint64(0));
    const qint64 most = std::accumulate(longest.begin(), longest.end(), qint64(0));
    // Earlier when its reading time does not fit before the next, but never over the cue before; into the
    // silence after it, up to the next sentence; never shorter than its reading time, which a fast speaker's
    // next sentence then waits for, unless that sentence would fall too far behind its speech.
    qint64 start = std::max(shownMs, std::min(waitingMs, nextMs - needs));
    qint64 total = std::clamp(nextMs - start, needs, most);
    const qint64 shortest = std::max<qint64>(1, timing.shortestCueMs);
    if (latestMs >= 0 && start + total > latestMs)
        total = std::max(latestMs - start, shortest * qint64(count));
    const std::vector<qint64> lows = total >= needs ? reading : std::vector<qint64>(count, shortest);
    const std::vector<qint64> durations = shared(total, reading, lows, longest);
    for (size_t k = 0; k < count; ++k) {
        made.push_back({start, start + durations[k], waiting.at(qsizetype(k))});
        start += durations[k];
    }
    shownMs = start;
}

std::vector<Cue> cues(const SessionRecord& record, const QString& language, const CueTiming& timing)
{
    CueMaker maker(record, language, timing);
    for (const SessionRecord::Sentence& sentence : record.sentences)
        maker.add(sentence);
    maker.finish();
    return maker.take();
}

void addSrtCue(QByteArray& out, qsizetype number, const Cue& cue)
{
    char digits[24];
    int n = int(sizeof digits);
    for (qulonglong left = qulonglong(std::max<qsizetype>(0, number)); n == int(sizeof digits) || left > 0; left /= 10)
        digits[--n] = char('0' + left % 10);
    out.append(digits + n, qsizetype(sizeof digits) - n).append('\n');
    addClock(out, cue.startMs, ',');
    out.append(" --> ");
    addClock(out, cue.endMs, ',');
    out.append('\n');
    // SubRip has no escapes and players read "<...>" as formatting: an opening angle bracket is written
    // as a single guillemet, so that the text shows as it was.
    QByteArray text = cue.text.toUtf8();
    if (text.contains('<'))
        text.replace('<', "\xe2\x80\xb9"); // U+2039 in UTF-8
    out.append(text).append("\n\n");
}

QString srtCue(qsizetype number, const Cue& cue)
{
    QByteArray out;
    addSrtCue(out, number, cue);
    return QString::fromUtf8(out);
}

QString srt(const std::vector<Cue>& cues)
{
    QByteArray out;
    for (size_t i = 0; i < cues.size(); ++i)
        addSrtCue(out, qsizetype(i) + 1, cues[i]);
    return QString::fromUtf8(out);
}

QString webVttHead()
{
    return QStringLiteral("WEBVTT\n\n");
}

void addWebVttCue(QByteArray& out, const Cue& cue)
{
    addClock(out, cue.startMs, '.');
    out.append(" --> ");
    addClock(out, cue.endMs, '.');
    out.append('\n');
    // Cue text is markup: its own ampersands and angle brackets are written as entities, which also
    // keeps an arrow in the text from reading as a timing line.
    QByteArray text = cue.text.toUtf8();
    if (text.contains('&') || text.contains('<') || text.contains('>'))
        text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    out.append(text).append("\n\n");
}

QString webVttCue(const Cue& cue)
{
    QByteArray out;
    addWebVttCue(out, cue);
    return QString::fromUtf8(out);
}

QString webVtt(const std::vector<Cue>& cues)
{
    QByteArray out = webVttHead().toUtf8();
    for (const Cue& cue : cues)
        addWebVttCue(out, cue);
    return QString::fromUtf8(out);
}

QString shownName(const QString& language)
{
    // Called for every language of every sentence of an export: compared in place, without copies.
    if (language == originalName())
        return Texts::tr("Original");
    for (const KnownLanguage& known : knownLanguages())
        if (language.compare(QLatin1StringView(known.name), Qt::CaseInsensitive) == 0)
            return Texts::tr(known.shown);
    return language;
}

QString plainTextHead(const SessionRecord& record)
{
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(record.startedMs);
    const QString date = QLocale(i18n::language()).toString(started.date(), QLocale::LongFormat) +
                         QStringLiteral(", ") + started.toString(QStringLiteral("HH:mm"));
    QStringList languages;
    for (const QString& language : languagesOf(record))
        languages << shownName(language);
    return Texts::tr("Servicio del %1").arg(date) +
           (record.rehearsal ? QStringLiteral(" (") + Texts::tr("ensayo: ") + record.file + QLatin1Char(')')
                             : QString()) +
           QStringLiteral(" · ") + languages.join(QStringLiteral(", ")) + QStringLiteral("\n\n");
}

QString plainTextSentence(const SessionRecord& record, const SessionRecord::Sentence& sentence)
{
    QList<QByteArray> shown;
    for (const QString& language : languagesOf(record))
        shown << shownName(language).toUtf8();
    QByteArray out;
    addPlainTextSentence(out, record, sentence, shown);
    return QString::fromUtf8(out);
}

void addPlainTextSentence(QByteArray& out, const SessionRecord& record, const SessionRecord::Sentence& sentence,
                          const QList<QByteArray>& shown)
{
    if (sentence.retracted)
        return;
    addTimeOf(out, record, sentence);
    out += '\n';
    const QStringList languages = languagesOf(record);
    for (qsizetype k = 0; k < languages.size(); ++k) {
        const QString& language = languages.at(k);
        const SessionRecord::Translation* t = sentence.languages.find(language);
        const QString text = t && !t->skipped.isEmpty() ? Texts::tr("(omitida: %1)").arg(reasonText(t->skipped))
                                                        : oneLine(textOf(sentence, language));
        out += "  ";
        out += k < shown.size() ? shown.at(k) : language.toUtf8();
        out += ": ";
        out += text.toUtf8();
        out += '\n';
    }
    out += '\n';
}

QString plainTextHeading(const QString& language)
{
    return QStringLiteral("== ") + shownName(language) + QStringLiteral(" ==\n");
}

QString plainTextLine(const SessionRecord& record, const SessionRecord::Sentence& sentence, const QString& language)
{
    QByteArray out;
    addPlainTextLine(out, record, sentence, language);
    return QString::fromUtf8(out);
}

void addPlainTextLine(QByteArray& out, const SessionRecord& record, const SessionRecord::Sentence& sentence,
                      const QString& language)
{
    const QString text = sentence.retracted ? QString() : oneLine(textOf(sentence, language));
    if (text.isEmpty())
        return;
    addTimeOf(out, record, sentence);
    out += ' ';
    out += text.toUtf8();
    out += '\n';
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
