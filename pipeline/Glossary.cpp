#include "pipeline/Glossary.h"

#include "pipeline/Languages.h"

#include <QRegularExpression>

namespace lumora {

QString normalized(const QString& text)
{
    const QString folded = text.normalized(QString::NormalizationForm_D).toLower();
    QString out;
    out.reserve(folded.size());
    for (const QChar c : folded) {
        const char16_t u = c.unicode();
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
            out += c;
        else if (u < 0x80)
            out += QLatin1Char(' ');
        else
            // A lone surrogate half is neither letter nor number, so characters beyond the BMP become spaces.
            out += c.isLetterOrNumber() ? c : QChar(QLatin1Char(' '));
    }
    return out.simplified();
}

Glossary Glossary::parse(const QString& text)
{
    Glossary glossary;
    for (const QStringView raw : QStringView(text).split(u'\n')) {
        const QString line = raw.trimmed().toString();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const qsizetype equals = colon < 0 ? -1 : line.indexOf(QLatin1Char('='), colon + 1);
        if (equals >= 0) {
            // "después (fr)": the word, then a language in brackets.
            static const QRegularExpression tagged(QStringLiteral("^(.*?)\\s*\\(([^()]*)\\)\\s*$"));
            const QRegularExpressionMatch named = tagged.match(line.left(colon));
            const QString key = normalized(named.hasMatch() ? named.captured(1) : line.left(colon));
            const QString language = named.hasMatch() ? named.captured(2).trimmed() : QString();
            const QString wrong = line.mid(colon + 1, equals - colon - 1).trimmed();
            const QString right = line.mid(equals + 1).trimmed();
            if (key == QLatin1String("antes") || key == QLatin1String("before")) {
                glossary.before.append({wrong, right});
                continue;
            }
            if (key == QLatin1String("despues") || key == QLatin1String("after")) {
                if (language.isEmpty())
                    glossary.after.append({wrong, right});
                else
                    glossary.afterByLanguage.append({language, wrong, right});
                continue;
            }
        }
        glossary.terms.append(line);
    }
    return glossary;
}

Glossary::Rules Glossary::afterFor(const QString& language, bool hallLanguage) const
{
    Rules rules = hallLanguage ? after : Rules();
    for (const LanguageRule& rule : afterByLanguage)
        if (namesLanguage(rule.language, language))
            rules.append({rule.wrong, rule.right});
    return rules;
}

QString Glossary::apply(QString text, const Rules& rules)
{
    for (const auto& [wrong, right] : rules) {
        if (wrong.isEmpty())
            continue;
        const QRegularExpression word(QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(wrong) +
                                          QStringLiteral("(?![\\p{L}\\p{N}])"),
                                      QRegularExpression::CaseInsensitiveOption);
        // Built by hand so that the right text goes in literally, backslashes and all.
        QString result;
        qsizetype from = 0;
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            result += QStringView(text).mid(from, m.capturedStart() - from);
            result += right;
            from = m.capturedEnd();
        }
        if (from > 0) {
            result += QStringView(text).mid(from);
            text = result;
        }
    }
    return text;
}

QString Glossary::lineFor(const QString& wrong, const QString& right, bool afterTranslation)
{
    // Sentence punctuation stays out of the rule, so that it matches the word wherever it stands.
    const auto words = [](const QString& text) {
        QStringList list = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (QString& word : list)
            while (!word.isEmpty() && QStringLiteral(".,;:!?¡¿\"«»").contains(word.back()))
                word.chop(1);
        list.removeAll(QString());
        return list;
    };
    QStringList from = words(wrong);
    QStringList to = words(right);
    qsizetype head = 0;
    while (head < from.size() && head < to.size() && from.at(head) == to.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < from.size() - head && tail < to.size() - head &&
           from.at(from.size() - 1 - tail) == to.at(to.size() - 1 - tail))
        ++tail;
    if (head == from.size() && head == to.size())
        return {};
    // A word only added or only taken away is written with the word before it (or after, at the start).
    if (head == from.size() - tail || head == to.size() - tail) {
        if (head > 0)
            --head;
        else if (tail > 0)
            --tail;
    }
    const QString was = from.mid(head, from.size() - tail - head).join(QLatin1Char(' '));
    const QString now = to.mid(head, to.size() - tail - head).join(QLatin1Char(' '));
    if (was.isEmpty() || now.isEmpty() || was == now)
        return {};
    return (afterTranslation ? QStringLiteral("después: ") : QStringLiteral("antes: ")) + was + QStringLiteral(" = ") +
           now;
}

} // namespace lumora
