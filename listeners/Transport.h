#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <deque>
#include <memory>

namespace lumora {

// A connection's way to its client as the listeners' server uses it: a socket, or in the fuzzer bytes held in
// memory, so that the fuzzer drives the server's own states.
class ListenerTransport {
public:
    virtual ~ListenerTransport() = default;
    // Bytes received now, at most size, without waiting: 0 when none are waiting, -1 once the client is gone
    // (or has closed its side).
    virtual qint64 receive(char* into, qint64 size) = 0;
    // What the client's buffer takes now without waiting: the bytes taken (0 when it is full), -1 once gone.
    virtual qint64 send(const char* bytes, qint64 size) = 0;
    // Sends no more, so that the answer is not lost to a reset while the client may still be sending.
    virtual void shutdownSending() = 0;
    virtual void close(bool reset) = 0;
    // The descriptor to watch for readiness; -1 for none.
    virtual qintptr descriptor() const = 0;
};

// The transport of an accepted socket, which it owns until closed.
class SocketTransport : public ListenerTransport {
public:
    explicit SocketTransport(qintptr accepted) : socket(accepted) {}
    ~SocketTransport() override;
    qint64 receive(char* into, qint64 size) override;
    qint64 send(const char* bytes, qint64 size) override;
    void shutdownSending() override;
    void close(bool reset) override;
    qintptr descriptor() const override { return socket; }

private:
    qintptr socket;
};

// What a connection has to send, in order, and its way out: written straight to the transport while it takes
// everything, as for nearly every phone, and queued (shared, not copied) behind what waits once it does not.
class Outbound {
public:
    explicit Outbound(std::unique_ptr<ListenerTransport> transport) : way(std::move(transport)) {}
    ListenerTransport& transport() { return *way; }
    const ListenerTransport& transport() const { return *way; }
    // Writes what the transport takes now and queues the rest; false once the client is gone.
    bool write(const QByteArray& bytes);
    // Writes what waits while the transport takes it; false once the client is gone.
    bool flush();
    bool waiting() const { return !out.empty(); }
    // Bytes waiting, not yet written.
    qint64 queued() const { return bytes; }
    void clear();
    // Whether its count agrees with what waits: for the fuzzer's checks.
    bool consistent() const;

private:
    std::unique_ptr<ListenerTransport> way;
    std::deque<QByteArray> out; // the first is part written
    qsizetype offset = 0;       // of the first, written already
    qint64 bytes = 0;
};

// A transport in memory, for the fuzzer and the tests: the client's bytes wait in `incoming`, what the server
// sends lands in `sent` while `room` lasts, and the client may go at any point.
class MemoryTransport : public ListenerTransport {
public:
    qint64 receive(char* into, qint64 size) override;
    qint64 send(const char* bytes, qint64 size) override;
    void shutdownSending() override { sendingShut = true; }
    void close(bool) override { closed = true; }
    qintptr descriptor() const override { return -1; }

    QByteArray incoming;
    bool ended = false;     // the client closed its side once incoming is read
    qint64 room = 1 << 20;  // what its buffer takes before it is full
    qint64 chunk = 1 << 20; // the most one receive gives
    QByteArray sent;
    bool sendingShut = false;
    bool closed = false;
    int receives = 0; // calls to receive
};

} // namespace lumora
