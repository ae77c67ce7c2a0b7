#pragma once

#include "engine/ServiceEndpoint.h"

#include <QObject>
#include <QSslSocket>
#include <functional>

namespace lumora {

// Why the realtime connection went away.
enum class ConnectionLoss {
    Refused,       // the upgrade was answered, but not with a valid 101 (detail: the response head)
    HeadTooLong,   // the upgrade response head passed its cap
    FrameTooLarge, // a frame or message longer than any event
    ClosedByPeer,  // a close frame
    Lost,          // the socket closed after the upgrade
    Failed,        // a socket or TLS error (its kind: lastFailure())
    NoAnswer,      // no confirmed session within the handshake time-out
};

// The WebSocket connection to the realtime service: TLS socket, the upgrade and its checks, the frame reader
// and writer, ping and pong, close, the handshake time-out and the back-off between attempts. It knows
// nothing of sessions: it reports opened, each whole text message, and lost with its reason.
class RealtimeConnection : public QObject {
public:
    // A 101 response head is a few hundred bytes; a longer one is no WebSocket upgrade.
    static constexpr qsizetype maxUpgradeHeadBytes = 16 * 1024;
    // A connection without a confirmed session after this long is given up and retried.
    static constexpr qint64 handshakeTimeoutMs = 15000;
    // The longest wait between attempts.
    static constexpr qint64 maxBackOffMs = 20000;

    std::function<void()> opened = [] {};
    std::function<void(const QByteArray&)> message = [](const QByteArray&) {};
    std::function<void(ConnectionLoss, const QString&)> lost = [](ConnectionLoss, const QString&) {};
    std::function<void(const QString&)> logLine = [](const QString&) {};

    RealtimeConnection(ServiceEndpoint endpoint, QString apiKey);
    ~RealtimeConnection() override;

    // Starts an attempt now.
    void connectNow(qint64 nowMs);
    // Gives the connection up without reporting it.
    void drop();
    // Writes one JSON text as a text frame; dropped while not open.
    void sendText(const QByteArray& json);
    // The tick: ends an attempt that has no confirmed session after the handshake time-out, and starts the
    // next attempt once the back-off allows.
    void tick(qint64 nowMs, bool sessionConfirmed);
    // A confirmed session: the next loss starts the back-off anew.
    void resetBackOff() { attemptCount = 0; }

    bool isOpen() const { return upgraded; }
    QAbstractSocket::SocketState state() const { return socket.state(); }
    bool isEncrypted() const { return socket.isEncrypted(); }
    int attempts() const { return attemptCount; }
    // How long until the next attempt may start, after a loss.
    qint64 nextAttemptInMs(qint64 nowMs) const;
    // The kind of the last socket or TLS failure.
    NetworkTrouble lastFailure() const { return failure; }
    qint64 lastConnectMs() const { return lastAttemptMs; }

    // One masked client frame with a fresh key.
    static QByteArray frame(quint8 opcode, const QByteArray& payload);

private:
    void writeHandshake();
    void onReadyRead();
    bool readUpgrade();
    void onSocketError();
    void onDisconnected();
    void lose(ConnectionLoss why, const QString& detail = {});
    qint64 backOffMs() const;

    ServiceEndpoint endpoint;
    QString key;
    QSslSocket socket;
    QByteArray rx;
    QByteArray partial; // a fragmented message so far
    QByteArray handshakeKey;
    qsizetype headScanned = 0; // bytes of the upgrade response already searched for its end
    bool upgraded = false;
    int attemptCount = 0;
    NetworkTrouble failure = NetworkTrouble::Other;
    qint64 lastAttemptMs = 0;
};

// Why the live connection failed, by kind.
NetworkTrouble socketTrouble(const QSslSocket& socket);

// The text with every occurrence of the key replaced, before it is shown or logged.
QByteArray withoutKey(QByteArray text, const QString& key);

} // namespace lumora
