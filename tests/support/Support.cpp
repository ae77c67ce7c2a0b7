#include "tests/support/Support.h"

#include <QFile>
#include <QJsonDocument>

namespace lumora::test {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString fixture(const char* name)
{
    return qEnvironmentVariable("LUMORA_FIXTURES") + QLatin1Char('/') + QString::fromUtf8(name);
}

long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(statm.readAll()).split(QLatin1Char(' ')).value(1).toLong() * 4;
}

} // namespace lumora::test
