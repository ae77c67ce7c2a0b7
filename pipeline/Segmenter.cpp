#include "pipeline/Segmenter.h"

#include "pipeline/Glossary.h"
#include "platform/Clock.h"

#include <QRegularExpression>
#include <QStringList>

namespace lumora {

namespace {

QString withoutLeadingSpace(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i).toString();
}

// Every whitespace run becomes one " "; the ends are kept.
void collapseRuns(QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (const QChar c : std::as_const(text)) {
        if (c.isSpace()) {
            if (!inRun)
                out += QLatin1Char(' ');
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    text = out;
}

// Blank text gives an empty list, by which addFinal() recognises a turn without words.
QStringList words(const QString& text)
{
    return text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The start of the space before the last linking word that starts at or after from, or -1.
qsizetype lastLinkingWord(const QString& text, qsizetype from)
{
    static const QRegularExpression clause(
        QStringLiteral("\\s(?=(?:and|but|which|that|because|so|who|where|when|while|or|if|then|y|pero|que|porque|"
                       "cuando|donde|mientras|si|entonces|aunque|pues|e|ou|mas|et|mais|parce)\\s)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    qsizetype linking = -1;
    for (auto it = clause.globalMatch(text); it.hasNext();) {
        const qsizetype start = it.next().capturedStart();
        if (start >= from)
            linking = start;
    }
    return linking;
}

// Whether the text ends with a sentence end (and perhaps a closing mark and spaces).
bool endsSentence(const QString& text)
{
    static const QRegularExpression ends(QString::fromUtf8("[.!?…。！？][\"”’)»]?\\s*$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    return ends.match(text).hasMatch();
}

} // namespace

// Keeps the last run of marks that qualifies and returns the index after it, including one closing
// quote or bracket. In "He said "go." Then" the full stop is at 11 and the quote at 12, so the
// result is 13.
qsizetype lastSentenceEnd(const QString& text)
{
    static const QRegularExpression re(QString::fromUtf8("[.!?…。！？؟।]+[\"”’)»]?"));
    const qsizetype n = text.size();
    qsizetype result = -1;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype p = m.capturedStart();
        const qsizetype end = m.capturedEnd();
        const QChar first = text.at(p);
        if (first == QLatin1Char('.') && p > 0 && p + 1 < n && text.at(p - 1).isDigit() && text.at(p + 1).isDigit())
            continue;
        // Marks below U+3000 need a space or the end of the text after them. Full-width ones such
        // as U+3002 do not, because Chinese and Japanese write no space there.
        if (end == n || text.at(end).isSpace() || first.unicode() >= 0x3000)
            result = end;
    }
    return result;
}

void Segmenter::reset()
{
    text.clear();
    previousTurn.clear();
    stampMs = 0;
    firstMs = 0;
    arrivals.clear();
    sentenceStart = true;
}

void Segmenter::resume(const QString& pending, const QString& lastTurn, qint64 lastTextMs)
{
    text = pending;
    previousTurn = lastTurn;
    stampMs = lastTextMs;
    firstMs = lastTextMs;
    arrivals.clear();
}

void Segmenter::setMode(SegmentMode newMode, const QString& language)
{
    segmentMode = newMode;
    const int baseMin = newMode == SegmentMode::Fast ? 20 : newMode == SegmentMode::Long ? 80 : 40;
    const int baseSoft = newMode == SegmentMode::Fast ? 50 : newMode == SegmentMode::Long ? 120 : 80;
    const QString code = language.left(2).toLower();
    int divisor = 1;
    hardLimit = 180;
    if (code == QLatin1String("ja") || code == QLatin1String("zh") || code == QLatin1String("th")) {
        divisor = 3;
        hardLimit = 60;
    } else if (QStringList{QStringLiteral("ar"), QStringLiteral("fa"), QStringLiteral("ur"), QStringLiteral("he"),
                           QStringLiteral("ko")}
                   .contains(code)) {
        divisor = 2;
        hardLimit = 90;
    }
    minimum = baseMin / divisor;
    softLimit = baseSoft / divisor;
    // How long text may wait before it is cut at a clause, and before its last word: a listener's wait for a
    // word stays within about these times plus the tick.
    waitLimit = newMode == SegmentMode::Fast ? 2000 : newMode == SegmentMode::Long ? 6000 : 3000;
    longestWaitLimit = newMode == SegmentMode::Fast ? 3500 : newMode == SegmentMode::Long ? 9000 : 4000;
}

void Segmenter::addDelta(const QString& delta)
{
    const QString d = text.isEmpty() ? withoutLeadingSpace(delta) : delta;
    if (d.isEmpty())
        return;
    const qint64 now = lumora::Clock::nowMs();
    if (text.isEmpty())
        firstMs = now;
    text += d;
    collapseRuns(text);
    stampMs = now;
    arrivals.emplace_back(text.size(), now);
    cut();
}

void Segmenter::addFinal(const QString& turn)
{
    QStringList fresh = words(turn);
    if (fresh.isEmpty())
        return;
    const QStringList previous = words(previousTurn);
    for (const qsizetype k : {3, 2}) {
        if (k > previous.size() || k >= fresh.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; i < k && same; ++i)
            same = normalized(fresh.at(i)) == normalized(previous.at(previous.size() - k + i));
        if (same) {
            fresh.remove(0, k);
            break;
        }
    }
    previousTurn = fresh.join(QLatin1Char(' '));
    if (text.isEmpty())
        firstMs = lumora::Clock::nowMs();
    text = QString(text + QLatin1Char(' ') + previousTurn).trimmed();
    stampMs = lumora::Clock::nowMs();
    if (segmentMode != SegmentMode::Fast) {
        cut();
    } else {
        // Fast mode: each turn is exactly one segment.
        out(text);
        text.clear();
    }
}

void Segmenter::cut()
{
    for (int pass = 0; pass < 20; ++pass) {
        const qsizetype n = text.size();
        if (n >= minimum) {
            const qsizetype e = lastSentenceEnd(text);
            if (e >= minimum) {
                cutAt(e);
                continue;
            }
        }
        if (n <= softLimit)
            return;
        const qsizetype c = text.lastIndexOf(QLatin1Char(','));
        if (c >= 0 && c >= minimum / 2) {
            cutAt(c + 1);
            continue;
        }
        const qsizetype linking = lastLinkingWord(text, minimum / 2);
        if (linking > 0) {
            cutAt(linking);
            continue;
        }
        if (n <= hardLimit)
            return;
        const qsizetype w = text.lastIndexOf(QLatin1Char(' '), hardLimit);
        cutAt(w > 0 ? w : hardLimit);
    }
}

void Segmenter::cutAt(qsizetype k)
{
    const QString head = text.left(k).trimmed();
    const QString rest = withoutLeadingSpace(QStringView(text).mid(qMin(k, text.size())));
    // The rest is as old as the piece of text that held its first character.
    const qsizetype gone = text.size() - rest.size();
    for (auto& [end, ms] : arrivals)
        end -= gone;
    while (!arrivals.empty() && arrivals.front().first <= 0)
        arrivals.pop_front();
    if (!rest.isEmpty())
        firstMs = arrivals.empty() ? stampMs : arrivals.front().second;
    else
        arrivals.clear();
    // The receiver still sees the emitted part in pending(), as the preview expects.
    if (!head.isEmpty())
        out(head);
    text = rest;
}

void Segmenter::voicePaused()
{
    if (!followVoice || text.isEmpty())
        return;
    // A short text goes only when it is a whole sentence, never a lone word ("Amén." alone still waits for
    // more or for the pause flush), nor a short end of one whose start has gone.
    if (text.size() >= minimum ||
        ((sentenceStart || text.size() >= minimum / 2) && endsSentence(text) && words(text).size() > 1)) {
        const QString all = std::exchange(text, QString());
        arrivals.clear();
        out(all);
    }
}

bool Segmenter::cutForAge(bool anyWord)
{
    // At the last clause the text has (a comma, colon or semicolon, or a linking word), else, once it has
    // waited longest, before its last word, which may still be growing (text without spaces, as Chinese is
    // written, has no word to cut before: the length rules cut it).
    qsizetype k = -1;
    // The Latin marks, the fullwidth and ideographic ones (，、；：) and the Arabic comma.
    for (const char16_t mark : {u',', u';', u':', u'\uFF0C', u'\u3001', u'\uFF1B', u'\uFF1A', u'\u060C'})
        k = std::max(k, text.lastIndexOf(QChar(mark)));
    if (k >= minimum * 3 / 4 && k + 1 < text.size()) {
        cutAt(k + 1);
        return true;
    }
    k = lastLinkingWord(text, minimum * 3 / 4);
    if (k <= 0 && anyWord)
        k = text.lastIndexOf(QLatin1Char(' '));
    if (k <= 0 || words(text.left(k)).size() < 2)
        return false;
    cutAt(k);
    return true;
}

void Segmenter::out(const QString& segment)
{
    const QString trimmed = segment.trimmed();
    if (trimmed.isEmpty())
        return;
    sentenceStart = endsSentence(trimmed);
    onEmit(trimmed);
}

void Segmenter::flushPause(qint64 nowMs)
{
    if (text.isEmpty())
        return;
    const qint64 elapsed = nowMs - stampMs;
    if (followVoice && text.size() >= minimum && elapsed < maxPause) {
        const qint64 waited = nowMs - firstMs;
        if (waited >= waitLimit && cutForAge(waited >= longestWaitLimit))
            return;
    }
    if (!((elapsed >= endPause && endsSentence(text)) || elapsed >= maxPause))
        return;
    arrivals.clear();
    if (text.size() <= hardLimit) {
        const QString all = text;
        out(all);
        text.clear();
        return;
    }
    // Text without any sentence end can pile up past the per-call cut budget: it still leaves in pieces of at
    // most hardLimit, each cut after a word where there is one.
    const QString all = std::exchange(text, QString());
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = start + hardLimit;
        if (end < all.size()) {
            const qsizetype space = all.lastIndexOf(QLatin1Char(' '), end);
            if (space > start)
                end = space;
        }
        out(all.mid(start, end - start));
        start = end;
    }
}

} // namespace lumora
