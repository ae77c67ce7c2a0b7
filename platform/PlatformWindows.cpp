#include "platform/Platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>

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

QList<qintptr> sharedListeningSockets(const QString& address, quint16 port, int, QString* problem)
{
    // Windows does not share a port among listeners: one socket takes every connection. Qt has started
    // Winsock by the time a server listens.
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (InetPtonA(AF_INET, address.toLatin1().constData(), &where.sin_addr) != 1) {
        if (problem)
            *problem = QStringLiteral("not an IPv4 address: ") + address;
        return {};
    }
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const BOOL exclusive = TRUE;
    if (s == INVALID_SOCKET ||
        ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive) !=
            0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(s, SOMAXCONN) != 0) {
        const int error = WSAGetLastError();
        if (s != INVALID_SOCKET)
            ::closesocket(s);
        if (problem)
            *problem = error == WSAEADDRINUSE ? QStringLiteral("address in use")
                                              : QStringLiteral("socket error ") + QString::number(error);
        return {};
    }
    return {qintptr(s)};
}

} // namespace lumora::platform
