#include "platform/Platform.h"

namespace lumora::platform {

QChar pathListSeparator()
{
    return QLatin1Char(';');
}

QString executableSuffix()
{
    return QStringLiteral(".exe");
}

} // namespace lumora::platform
