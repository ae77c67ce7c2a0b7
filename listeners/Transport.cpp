#include "listeners/Transport.h"

#include "platform/Platform.h"

#include <cstring>

namespace lumora {

SocketTransport::~SocketTransport()
{
    close(false);
}

qint64 SocketTransport::receive(char* into, qint64 size)
{
    return socket < 0 ? -1 : platform::receiveSome(socket, into, size);
}

qint64 SocketTransport::send(const char* bytes, qint64 size)
{
    return socket < 0 ? -1 : platform::sendSome(socket, bytes, size);
}

void SocketTransport::shutdownSending()
{
    if (socket >= 0)
        platform::shutdownSending(socket);
}

void SocketTransport::close(bool reset)
{
    if (socket >= 0)
        platform::closeSocket(socket, reset);
    socket = -1;
}

bool Outbound::write(const QByteArray& data)
{
    if (!out.empty()) {
        out.push_back(data);
        bytes += data.size();
        return true;
    }
    const qint64 written = way->send(data.constData(), data.size());
    if (written < 0)
        return false;
    if (written < data.size()) {
        out.push_back(data);
        offset = qsizetype(written);
        bytes += data.size() - written;
    }
    return true;
}

bool Outbound::flush()
{
    while (!out.empty()) {
        const QByteArray& front = out.front();
        const qint64 size = front.size() - offset;
        const qint64 written = way->send(front.constData() + offset, size);
        if (written < 0)
            return false;
        bytes -= written;
        if (written < size) {
            offset += qsizetype(written);
            return true;
        }
        out.pop_front();
        offset = 0;
    }
    return true;
}

void Outbound::clear()
{
    out.clear();
    offset = 0;
    bytes = 0;
}

bool Outbound::consistent() const
{
    qint64 waitingBytes = -qint64(offset);
    for (const QByteArray& data : out)
        waitingBytes += data.size();
    return waitingBytes == bytes && bytes >= 0 && (!out.empty() || offset == 0);
}

qint64 MemoryTransport::receive(char* into, qint64 size)
{
    ++receives;
    if (closed)
        return -1;
    if (incoming.isEmpty())
        return ended ? -1 : 0;
    const qint64 taken = qMin(qMin(size, chunk), qint64(incoming.size()));
    memcpy(into, incoming.constData(), size_t(taken));
    incoming.remove(0, qsizetype(taken));
    return taken;
}

qint64 MemoryTransport::send(const char* bytes, qint64 size)
{
    if (closed || sendingShut)
        return -1;
    const qint64 taken = qMin(size, room);
    sent.append(bytes, qsizetype(taken));
    room -= taken;
    return taken;
}

} // namespace lumora
