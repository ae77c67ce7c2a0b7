#include "platform/Platform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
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
    const auto fail = [&](int error) {
        for (qintptr s : sockets)
            ::close(int(s));
        if (problem)
            *problem = QString::fromLocal8Bit(std::strerror(error));
        return QList<qintptr>();
    };
    for (int i = 0; i < qMax(1, wanted); ++i) {
        // The first takes the port (a free one for 0); the others share it.
        where.sin_port = htons(port);
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0)
            return fail(errno);
        sockets.append(s);
        const int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0 && i == 0)
            wanted = 1; // no sharing here: one socket takes them all
        if (::bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(s, 4096) != 0)
            return fail(errno);
        if (i == 0) {
            sockaddr_in bound{};
            socklen_t length = sizeof bound;
            ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length);
            port = ntohs(bound.sin_port);
        }
    }
    return sockets;
}

} // namespace lumora::platform
