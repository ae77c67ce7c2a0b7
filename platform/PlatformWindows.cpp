#include "platform/Platform.h"

#include <io.h>
#include <windows.h>

namespace lumora::platform {

QChar pathListSeparator()
{
    return QLatin1Char(';');
}

QString executableSuffix()
{
    return QStringLiteral(".exe");
}

bool syncToDisk(int fileHandle)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fileHandle));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

} // namespace lumora::platform
