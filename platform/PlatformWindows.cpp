#include "platform/Platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <io.h>
#include <windows.h>

#include <QCoreApplication>

namespace lumora::platform {

QChar pathListSeparator()
{
    return QLatin1Char(';');
}

QLatin1StringView textLineEnd()
{
    return QLatin1StringView("\r\n");
}

QString guidesFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString executableSuffix()
{
    return QStringLiteral(".exe");
}

bool syncToDisk(int fileHandle)
{
    // A descriptor the C runtime does not know comes back as INVALID_HANDLE_VALUE, so it gives
    // false without a flush.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fileHandle));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

void startWritingBack(int)
{
    // Windows writes a file back on its own; only FlushFileBuffers, which waits, asks for it.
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
    // Must be set before bind: it keeps another socket from binding the same port with
    // SO_REUSEADDR.
    const BOOL exclusive = TRUE;
    if (s == INVALID_SOCKET ||
        ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive) !=
            0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(s, SOMAXCONN) != 0) {
        // Read before closesocket, which may replace the thread's last error. The chain above
        // stops at its first failure, so the code belongs to that call.
        const int error = WSAGetLastError();
        if (s != INVALID_SOCKET)
            ::closesocket(s);
        if (problem)
            *problem = error == WSAEADDRINUSE ? QStringLiteral("address in use")
                                              : QStringLiteral("socket error ") + QString::number(error);
        return {};
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    return {qintptr(s)};
}

quint16 localPort(qintptr socket)
{
    // After binding to port 0, this is how the port the system picked is learned; 0 means the
    // query failed.
    sockaddr_in bound{};
    int length = sizeof bound;
    return ::getsockname(SOCKET(socket), reinterpret_cast<sockaddr*>(&bound), &length) == 0 ? ntohs(bound.sin_port) : 0;
}

Accepted acceptConnection(qintptr listening, qintptr* connection, quint32* peer)
{
    sockaddr_in from{};
    int length = sizeof from;
    const SOCKET s = ::accept(SOCKET(listening), reinterpret_cast<sockaddr*>(&from), &length);
    if (s == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        // WSAECONNRESET means a peer left before it was accepted; the listener itself still works.
        if (error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAECONNRESET)
            return Accepted::NoneWaiting;
        return error == WSAEMFILE || error == WSAENOBUFS ? Accepted::OutOfDescriptors : Accepted::Failed;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    *connection = qintptr(s);
    *peer = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
    return Accepted::Connection;
}

qint64 sendSome(qintptr socket, const char* data, qint64 size)
{
    // Winsock takes an int length, so one call offers at most 1 << 30 bytes: of 3 GiB, 1 GiB at
    // most goes, and the caller continues from the returned count.
    const int sent = ::send(SOCKET(socket), data, int(qMin<qint64>(size, 1 << 30)), 0);
    if (sent != SOCKET_ERROR)
        return sent;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

qint64 receiveSome(qintptr socket, char* data, qint64 size)
{
    const int got = ::recv(SOCKET(socket), data, int(qMin<qint64>(size, 1 << 30)), 0);
    if (got > 0)
        return got;
    // The peer closed its sending side; reported as -1 because 0 here means nothing has arrived
    // yet.
    if (got == 0)
        return -1;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

// No readiness set here: each socket has a notifier of its own.
qintptr openReadinessSet()
{
    return -1;
}

void closeReadinessSet(qintptr) {}

bool watchSocket(qintptr, qintptr, bool, bool, quint64)
{
    return false;
}

int readySockets(qintptr, SocketReady*, int)
{
    return 0;
}

void shutdownSending(qintptr socket)
{
    ::shutdown(SOCKET(socket), SD_SEND);
}

void closeSocket(qintptr socket, bool reset)
{
    if (reset) {
        // Linger on with zero seconds makes closesocket drop unsent data and send a reset instead
        // of closing gracefully.
        const linger now{1, 0};
        ::setsockopt(SOCKET(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now), sizeof now);
    }
    ::closesocket(SOCKET(socket));
}

int descriptorLimit()
{
    // Windows counts sockets against memory, not a descriptor table: this is the budget the program keeps.
    return 16'384;
}

void releaseFreeMemory()
{
    HeapCompact(GetProcessHeap(), 0);
}

} // namespace lumora::platform
