#include "engine/RealtimeConnection.h"

#include "engine/WebSocket.h"

#include <QRandomGenerator>
#include <utility>

namespace lumora {

namespace {

// The most significant byte of a fresh value from the global generator.
char randomByte()
{
    return char(QRandomGenerator::global()->generate() >> 24);
}

// The first wait between attempts; it doubles with every attempt up to maxBackOffMs.
constexpr qint64 firstBackOffMs = 1000;

} // namespace

QByteArray withoutKey(QByteArray text, const QString& key)
{
    const QByteArray bytes = key.toUtf8();
    if (!bytes.isEmpty())
        text.replace(bytes, QByteArrayLiteral("[clave oculta]"));
    return text;
}

NetworkTrouble socketTrouble(const QSslSocket& socket)
{
    if (!socket.sslHandshakeErrors().isEmpty())
        return NetworkTrouble::CertificateInvalid;
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return NetworkTrouble::Refused;
    case QAbstractSocket::HostNotFoundError:
        return NetworkTrouble::HostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return NetworkTrouble::NoAnswerInTime;
    case QAbstractSocket::RemoteHostClosedError:
        // Closed before TLS was agreed: typically a server that only speaks an old TLS version.
        return socket.isEncrypted() ? NetworkTrouble::ClosedByService : NetworkTrouble::NoSecureConnection;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return NetworkTrouble::NoSecureConnection;
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
        return NetworkTrouble::NoNetwork;
    default:
        return NetworkTrouble::Other;
    }
}

RealtimeConnection::RealtimeConnection(ServiceEndpoint serviceEndpoint, QString apiKey)
    : endpoint(std::move(serviceEndpoint)), key(std::move(apiKey))
{
    QObject::connect(&socket, &QSslSocket::encrypted, this, [this] { writeHandshake(); });
    QObject::connect(&socket, &QSslSocket::readyRead, this, [this] { onReadyRead(); });
    QObject::connect(&socket, &QSslSocket::errorOccurred, this, [this] { onSocketError(); });
    QObject::connect(&socket, &QSslSocket::disconnected, this, [this] { onDisconnected(); });
}

RealtimeConnection::~RealtimeConnection()
{
    // The socket dies after this object's own part: none of its signals may reach us from here on.
    QObject::disconnect(&socket, nullptr, this, nullptr);
    socket.abort();
}

void RealtimeConnection::connectNow(qint64 nowMs)
{
    rx.clear();
    partial.clear();
    headScanned = 0;
    upgraded = false;
    lastAttemptMs = nowMs;
    socket.setSslConfiguration(endpoint.sslConfiguration());
    socket.connectToHostEncrypted(endpoint.host, endpoint.port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void RealtimeConnection::drop()
{
    upgraded = false;
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.abort();
}

void RealtimeConnection::lose(ConnectionLoss why, const QString& detail)
{
    lost(why, detail);
    drop();
}

QByteArray RealtimeConnection::frame(quint8 opcode, const QByteArray& payload)
{
    const char mask[4] = {randomByte(), randomByte(), randomByte(), randomByte()};
    return ws::clientFrame(opcode, payload, mask);
}

void RealtimeConnection::sendText(const QByteArray& json)
{
    if (upgraded)
        socket.write(frame(ws::Text, json));
}

void RealtimeConnection::writeHandshake()
{
    QByteArray raw(16, Qt::Uninitialized);
    for (char& byte : raw)
        byte = randomByte();
    handshakeKey = raw.toBase64();
    socket.write("GET /v1/realtime?intent=transcription HTTP/1.1\r\n"
                 "Host: " +
                 endpoint.hostHeader().toUtf8() +
                 "\r\n"
                 "Upgrade: websocket\r\n"
                 "Connection: Upgrade\r\n"
                 "Sec-WebSocket-Key: " +
                 handshakeKey +
                 "\r\n"
                 "Sec-WebSocket-Version: 13\r\n"
                 "Authorization: Bearer " +
                 key.toUtf8() + "\r\n\r\n");
}

bool RealtimeConnection::readUpgrade()
{
    // Only the bytes that arrived since the last read are searched (with the three before them).
    const qsizetype end = rx.indexOf("\r\n\r\n", qMax<qsizetype>(0, headScanned - 3));
    if (end < 0 || end + 4 > maxUpgradeHeadBytes) {
        headScanned = rx.size();
        if (rx.size() <= maxUpgradeHeadBytes)
            return false;
        const QByteArray start = withoutKey(rx.left(200), key);
        lost(ConnectionLoss::HeadTooLong, {});
        logLine(QStringLiteral("WS: cabecera de respuesta de más de ") + QString::number(maxUpgradeHeadBytes) +
                QStringLiteral(" bytes: ") + QString::fromUtf8(start));
        drop();
        return false;
    }
    const QByteArray head = rx.left(end);
    rx.remove(0, end + 4);
    // A 101 whose Sec-WebSocket-Accept does not answer our key is no WebSocket: refuse it like any other.
    const bool valid =
        head.startsWith("HTTP/1.1 101") && ws::headerValue(head, "Sec-WebSocket-Accept") == ws::acceptFor(handshakeKey);
    if (!valid) {
        const QByteArray shown = withoutKey(head, key);
        // Its status line only: the operator's status line is one line, the log keeps the rest.
        lost(ConnectionLoss::Refused, QString::fromUtf8(shown.left(shown.indexOf("\r\n")).left(120)));
        logLine(QStringLiteral("WS: ") + QString::fromUtf8(shown.left(400)));
        drop();
        return false;
    }
    upgraded = true;
    opened();
    return true;
}

void RealtimeConnection::onReadyRead()
{
    rx += socket.readAll();
    if (!upgraded && !readUpgrade())
        return;
    while (rx.size() >= 2 && upgraded) {
        ws::ServerFrame f = ws::takeFrame(rx);
        if (f.result == ws::ServerFrame::NeedMore)
            return;
        if (f.result == ws::ServerFrame::TooLarge ||
            quint64(partial.size()) + quint64(f.payload.size()) > ws::maxFrameBytes) {
            // A length no event can have: the stream is broken, so treat it as a lost connection.
            lost(ConnectionLoss::FrameTooLarge, {});
            logLine(QStringLiteral("WS: trama demasiado grande"));
            drop();
            return;
        }
        switch (f.opcode) {
        case ws::Ping:
            socket.write(frame(ws::Pong, f.payload));
            break;
        case ws::Close:
            lose(ConnectionLoss::ClosedByPeer);
            return;
        case ws::Continuation:
        case ws::Text:
            partial += f.payload;
            if (f.fin)
                message(std::exchange(partial, {}));
            break;
        default:
            break; // binary, pong and reserved opcodes are dropped
        }
    }
}

void RealtimeConnection::onSocketError()
{
    failure = socketTrouble(socket);
    lost(ConnectionLoss::Failed, {});
    logLine(QStringLiteral("WS: ") + socket.errorString());
    drop();
}

void RealtimeConnection::onDisconnected()
{
    if (!upgraded)
        return;
    lose(ConnectionLoss::Lost);
}

void RealtimeConnection::tick(qint64 nowMs, bool sessionConfirmed)
{
    // A service that accepts the connection but never completes the upgrade or the session would
    // otherwise hold the run silently forever.
    if (!sessionConfirmed && socket.state() != QAbstractSocket::UnconnectedState &&
        nowMs - lastAttemptMs > handshakeTimeoutMs) {
        lose(ConnectionLoss::NoAnswer);
        return;
    }
    if (upgraded || sessionConfirmed || socket.state() != QAbstractSocket::UnconnectedState)
        return;
    if (nowMs - lastAttemptMs > backOffMs()) {
        ++attemptCount;
        connectNow(nowMs);
    }
}

qint64 RealtimeConnection::backOffMs() const
{
    return qMin<qint64>(maxBackOffMs, firstBackOffMs << qMin(attemptCount, 5));
}

qint64 RealtimeConnection::nextAttemptInMs(qint64 nowMs) const
{
    return qMax<qint64>(0, lastAttemptMs + backOffMs() + 1 - nowMs);
}

} // namespace lumora
