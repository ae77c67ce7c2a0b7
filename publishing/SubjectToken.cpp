#include "publishing/NatsPublisher.h"

namespace lumora {

QString subjectToken(const QString& language)
{
    QString token;
    for (const QChar c : language.trimmed().toLower())
        token += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QLatin1Char('_');
    return token.isEmpty() ? QStringLiteral("_") : token;
}

} // namespace lumora
