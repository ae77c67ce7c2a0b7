#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#ifdef __linux__
#include <sys/epoll.h>
#endif
#include <unistd.h>

namespace lumora::platform {

QChar pathListSeparator()
{
    return QLatin1Char(':');
}

QLatin1StringView textLineEnd()
{
    return QLatin1StringView("\n");
}

QString guidesFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/lumora"));
}

QString executableSuffix()
{
    return {};
}

// fdatasync() writes the data and the metadata needed to read it back, such as a new file size,
// but may leave out timestamps.
bool syncToDisk(int fileHandle)
{
    return fileHandle >= 0 && ::fdatasync(fileHandle) == 0;
}

void startWritingBack(int fileHandle)
{
#ifdef __linux__
    if (fileHandle >= 0)
        ::sync_file_range(fileHandle, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fileHandle;
#endif
}

QList<qintptr> sharedListeningSockets(const QString& address, quint16 port, int wanted, QString* problem)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &where.sin_addr) != 1) {
        if (problem)
            *problem = QStringLiteral("not an IPv4 address: ") + address;
        return {};
    }
    QList<qintptr> sockets;
    // Takes the error as a value because the close() calls may change errno before the message is
    // made. It gives up the sockets opened so far, so the caller gets all of them or none.
    const auto fail = [&](int error) {
        for (qintptr s : sockets)
            ::close(int(s));
        if (problem)
            *problem = QString::fromLocal8Bit(std::strerror(error));
        return QList<qintptr>();
    };
    // The condition reads wanted again on each pass, so lowering it to 1 inside the loop ends it
    // after the first socket. Zero or a negative number still opens one.
    for (int i = 0; i < qMax(1, wanted); ++i) {
        // The first takes the port (a free one for 0); the others share it.
        where.sin_port = htons(port);
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0)
            return fail(errno);
        // Added before bind() and listen(), so that fail() also closes this socket when one of
        // them refuses.
        sockets.append(s);
        const int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Each socket that shares the port needs this option before its bind(), the first one
        // included.
        if (::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0 && i == 0)
            wanted = 1; // no sharing here: one socket takes them all
        if (::bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(s, 4096) != 0)
            return fail(errno);
        // Port 0 lets the system choose, say 40001; reading it back makes the later sockets bind
        // to 40001 too, not to a free port each.
        if (i == 0) {
            sockaddr_in bound{};
            socklen_t length = sizeof bound;
            ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length);
            port = ntohs(bound.sin_port);
        }
    }
    return sockets;
}

quint16 localPort(qintptr socket)
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    return ::getsockname(int(socket), reinterpret_cast<sockaddr*>(&bound), &length) == 0 ? ntohs(bound.sin_port) : 0;
}

Accepted acceptConnection(qintptr listening, qintptr* connection, quint32* peer)
{
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const int s = ::accept4(int(listening), reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (s < 0) {
        // An interrupted call or a peer that gave up before being accepted is no fault of the
        // listening socket, so it counts as nothing waiting. *connection and *peer are then left
        // untouched.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
            return Accepted::NoneWaiting;
        return errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM ? Accepted::OutOfDescriptors
                                                                                         : Accepted::Failed;
    }
    // A caption is a small message that should leave at once, not wait for the last one's acknowledgement.
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    *connection = s;
    *peer = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
    return Accepted::Connection;
}

qint64 sendSome(qintptr socket, const char* data, qint64 size)
{
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could
        // end the process. Fewer bytes than asked may be taken, and the caller keeps the
        // remainder.
        const ssize_t sent = ::send(int(socket), data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return sent;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

qint64 receiveSome(qintptr socket, char* data, qint64 size)
{
    for (;;) {
        const ssize_t got = ::recv(int(socket), data, size_t(size), MSG_DONTWAIT);
        if (got > 0)
            return got;
        // recv() reports an orderly close as 0, which here becomes -1 because 0 means nothing has
        // arrived yet. Hence size must be above zero: an empty read would look like a close.
        if (got == 0)
            return -1;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

#ifdef __linux__
qintptr openReadinessSet()
{
    return ::epoll_create1(EPOLL_CLOEXEC);
}

void closeReadinessSet(qintptr set)
{
    if (set >= 0)
        ::close(int(set));
}

// Changes the entry first and adds it only when the set does not know the socket, so callers need
// not track whether it is registered. Removing an absent socket counts as success.
bool watchSocket(qintptr set, qintptr socket, bool read, bool write, quint64 key)
{
    // Out of the set while nothing is wanted: a hung-up socket would otherwise be reported without end.
    if (!read && !write)
        return ::epoll_ctl(int(set), EPOLL_CTL_DEL, int(socket), nullptr) == 0 || errno == ENOENT;
    epoll_event wanted{};
    wanted.events = (read ? EPOLLIN : 0u) | (write ? EPOLLOUT : 0u);
    wanted.data.u64 = key;
    if (::epoll_ctl(int(set), EPOLL_CTL_MOD, int(socket), &wanted) == 0)
        return true;
    return errno == ENOENT && ::epoll_ctl(int(set), EPOLL_CTL_ADD, int(socket), &wanted) == 0;
}

// Returns at most 256 sockets a call even for a larger max; ready needs room for that many.
// Watching is level-triggered, so a socket not dealt with is reported again next time. A failed
// wait gives 0.
int readySockets(qintptr set, SocketReady* ready, int max)
{
    epoll_event events[256];
    int got = -1;
    do
        got = ::epoll_wait(int(set), events, std::min(max, 256), 0);
    while (got < 0 && errno == EINTR);
    // The system reports EPOLLERR and EPOLLHUP without being asked, so failed can be set for a
    // socket watched only for reading or writing.
    for (int i = 0; i < got; ++i)
        ready[i] = {events[i].data.u64, (events[i].events & EPOLLIN) != 0, (events[i].events & EPOLLOUT) != 0,
                    (events[i].events & (EPOLLERR | EPOLLHUP)) != 0};
    return std::max(got, 0);
}
#else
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
#endif

void shutdownSending(qintptr socket)
{
    ::shutdown(int(socket), SHUT_WR);
}

void closeSocket(qintptr socket, bool reset)
{
    if (reset) {
        // Lingering switched on with a time of zero makes close() drop unsent data and reset the
        // connection.
        const linger now{1, 0};
        ::setsockopt(int(socket), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    ::close(int(socket));
}

// Raises the soft limit to the hard one, for instance from 1024 to 524288, and reads it again so
// that a refused change returns the value really in force. The cap of 1,000,000 keeps unlimited or
// huge values within int.
int descriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1'000'000 ? 1'000'000 : int(limit.rlim_cur);
}

// glibc keeps freed memory for reuse; this asks it to return what it can, with no extra reserve
// left at the top of the heap.
void releaseFreeMemory()
{
    ::malloc_trim(0);
}

} // namespace lumora::platform
