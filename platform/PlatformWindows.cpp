#include "platform/Platform.h"

namespace norva::platform {

QChar pathListSeparator()
{
    return QLatin1Char(';');
}

QString executableSuffix()
{
    return QStringLiteral(".exe");
}

} // namespace norva::platform
