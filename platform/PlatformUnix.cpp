#include "platform/Platform.h"

#include <unistd.h>

namespace lumora::platform {

QChar pathListSeparator()
{
    return QLatin1Char(':');
}

QString executableSuffix()
{
    return {};
}

bool syncToDisk(int fileHandle)
{
    return fileHandle >= 0 && ::fdatasync(fileHandle) == 0;
}

} // namespace lumora::platform
