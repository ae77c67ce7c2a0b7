#include "engine/LiveEngine.h"

#include "engine/WebSocket.h"
#include "platform/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <cmath>
#include <stdexcept>

using norva::Clock;

namespace {

// The most significant byte of a fresh value from the global generator.
char randomByte()
{
    return char(QRandomGenerator::global()->generate() >> 24);
}

// Why the live connection failed, in plain Spanish words for the operator; Qt's own text goes to the log.
QString socketTrouble(const QSslSocket& socket)
{
    if (!socket.sslHandshakeErrors().isEmpty())
        return QString::fromUtf8("el certificado del servicio no es válido (nombre, fecha o emisor)");
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QString::fromUtf8("el servicio no acepta conexiones");
    case QAbstractSocket::HostNotFoundError:
        return QString::fromUtf8("no se encontró el servicio; revisa la conexión a internet");
    case QAbstractSocket::SocketTimeoutError:
        return QString::fromUtf8("el servicio no respondió a tiempo");
    case QAbstractSocket::RemoteHostClosedError:
        // Closed before TLS was agreed: typically a server that only speaks an old TLS version.
        return socket.isEncrypted() ? QString::fromUtf8("el servicio cerró la conexión")
                                    : QString::fromUtf8("no se pudo establecer una conexión segura con el servicio");
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QString::fromUtf8("no se pudo establecer una conexión segura con el servicio");
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
        return QString::fromUtf8("no hay conexión de red");
    default:
        return QString::fromUtf8("error de red");
    }
}

} // namespace

LiveEngine::LiveEngine(QObject* parent) : QObject(parent)
{
    double sum = 0;
    for (int n = 0; n < 31; ++n) {
        const double x = n - 15;
        const double w = 0.54 - 0.46 * std::cos(2 * M_PI * n / 30);
        const double s = x == 0 ? 0.4375 : std::sin(0.4375 * M_PI * x) / (M_PI * x);
        taps[size_t(n)] = w * s;
        sum += w * s;
    }
    for (double& tap : taps)
        tap /= sum;

    endpoint = ServiceEndpoint::fromSettings(QSettings(QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite")));
    tick.setInterval(250);
    QObject::connect(&socket, &QSslSocket::encrypted, this, [this] { writeHandshake(); });
    QObject::connect(&socket, &QSslSocket::readyRead, this, [this] { onReadyRead(); });
    QObject::connect(&socket, &QSslSocket::errorOccurred, this, [this] { onSocketError(); });
    QObject::connect(&socket, &QSslSocket::disconnected, this, [this] { onDisconnected(); });
    QObject::connect(&tick, &QTimer::timeout, this, [this] { onTick(); });
    segmenter.onEmit = [this](const QString& segment) { onSegment(segment); };
}

LiveEngine::~LiveEngine()
{
    // Members die before the QObject base, so no socket or reply signal may reach us from here on.
    QObject::disconnect(&socket, nullptr, this, nullptr);
    for (QNetworkReply* reply : net.findChildren<QNetworkReply*>())
        QObject::disconnect(reply, nullptr, this, nullptr);
}

void LiveEngine::start(const Options& newOptions)
{
    stop();
    if (newOptions.apiKey.trimmed().isEmpty())
        throw std::runtime_error("Ingresa tu API key");
    options = newOptions;
    options.apiKey = options.apiKey.trimmed();
    glossary = lumora::Glossary::parse(options.glossary);
    segmenter.setMode(options.mode, options.language);
    segmenter.pending.clear();
    segmenter.lastFinal.clear();
    segmenter.lastMs = 0;
    recent.clear();
    running = true;
    ++generation;
    startedMs = Clock::nowMs();
    turnMode = false;
    status(QString::fromUtf8("Conectando con OpenAI..."));
    if (!endpoint.problem.isEmpty())
        logLine(endpoint.problem);

    QNetworkReply* reply =
        net.get(endpoint.request(QStringLiteral("/v1/models/") + options.translateModel, options.apiKey, modelCheckMs));
    limitReply(reply, modelCheckMs);
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);

    connectSocket();
    tick.start();
}

QString LiveEngine::previewOf(const QString& pending)
{
    return pending.size() <= maxPreviewChars ? pending : QString::fromUtf8("…") + pending.right(maxPreviewChars);
}

QByteArray LiveEngine::withoutKey(QByteArray text) const
{
    const QByteArray key = options.apiKey.toUtf8();
    if (!key.isEmpty())
        text.replace(key, QByteArrayLiteral("[clave oculta]"));
    return text;
}

void LiveEngine::stop()
{
    running = false;
    tick.stop();
    ++generation;
    open = false;
    sessionReady = false;
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.abort();
    resetFeed();
    segmenter.pending.clear();
    segmenter.lastFinal.clear();
    segmenter.lastMs = 0;
    recent.clear();
    itemOrder.clear();
    transcripts.clear();
    nextItem = 0;
    lastPreview.clear();
    sources.clear();
    results.clear();
    unreleased.clear();
    waiting.clear();
    context.clear();
    inFlight = 0;
    nextNumber = 0;
    nextRelease = 0;
    for (QNetworkReply* reply : net.findChildren<QNetworkReply*>())
        reply->abort();
}

void LiveEngine::onTick()
{
    if (!running)
        return;
    segmenter.flushPause(Clock::nowMs());
    flushOrder();
    reconnectIfDue();
}

// ---- Connection ----------------------------------------------------------------------------------------

void LiveEngine::connectSocket()
{
    rx.clear();
    headScanned = 0;
    message.clear();
    open = false;
    sessionReady = false;
    lastConnectMs = Clock::nowMs();
    socket.setSslConfiguration(endpoint.sslConfiguration());
    socket.connectToHostEncrypted(endpoint.host, endpoint.port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void LiveEngine::writeHandshake()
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
                 options.apiKey.toUtf8() + "\r\n\r\n");
}

void LiveEngine::dropConnection()
{
    open = false;
    sessionReady = false;
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.abort();
}

void LiveEngine::onReadyRead()
{
    rx += socket.readAll();
    if (!running)
        return;
    if (!open) {
        // Only the bytes that arrived since the last read are searched (with the three before them).
        const qsizetype end = rx.indexOf("\r\n\r\n", qMax<qsizetype>(0, headScanned - 3));
        if (end < 0 || end + 4 > maxUpgradeHeadBytes) {
            headScanned = rx.size();
            if (rx.size() <= maxUpgradeHeadBytes)
                return;
            status(QString::fromUtf8("OpenAI rechazó la conexión: ") +
                   QString::fromUtf8("respuesta de conexión demasiado larga"));
            logLine(QStringLiteral("WS: cabecera de respuesta de más de ") + QString::number(maxUpgradeHeadBytes) +
                    QStringLiteral(" bytes: ") + QString::fromUtf8(withoutKey(rx.left(200))));
            dropConnection();
            return;
        }
        const QByteArray head = rx.left(end);
        rx.remove(0, end + 4);
        // A 101 whose Sec-WebSocket-Accept does not answer our key is no WebSocket: refuse it like any other.
        const bool upgraded = head.startsWith("HTTP/1.1 101") &&
                              lumora::ws::headerValue(head, "Sec-WebSocket-Accept") == lumora::ws::acceptFor(handshakeKey);
        if (!upgraded) {
            const QByteArray shown = withoutKey(head);
            status(QString::fromUtf8("OpenAI rechazó la conexión: ") + QString::fromUtf8(shown.left(120)));
            logLine(QStringLiteral("WS: ") + QString::fromUtf8(shown.left(400)));
            dropConnection();
            return;
        }
        open = true;
        configure();
    }
    while (rx.size() >= 2 && open) {
        lumora::ws::ServerFrame f = lumora::ws::takeFrame(rx);
        if (f.result == lumora::ws::ServerFrame::NeedMore)
            return;
        if (f.result == lumora::ws::ServerFrame::TooLarge ||
            quint64(message.size()) + quint64(f.payload.size()) > lumora::ws::maxFrameBytes) {
            // A length no event can have: the stream is broken, so treat it as a lost connection.
            status(QString::fromUtf8("Conexión en vivo perdida; reconectando..."));
            logLine(QStringLiteral("WS: trama demasiado grande"));
            dropConnection();
            return;
        }
        switch (f.opcode) {
        case 0x9:
            socket.write(frame(0xA, f.payload));
            break;
        case 0x8:
            status(QString::fromUtf8("Conexión cerrada por OpenAI; reconectando..."));
            dropConnection();
            return;
        case 0x0:
        case 0x1:
            message += f.payload;
            if (f.fin) {
                const QByteArray whole = message;
                message.clear();
                handle(whole);
            }
            break;
        default:
            break; // binary, pong and reserved opcodes are dropped
        }
    }
}

void LiveEngine::onSocketError()
{
    if (!running)
        return;
    status(QString::fromUtf8("Conexión en vivo falló: ") + socketTrouble(socket));
    logLine(QStringLiteral("WS: ") + socket.errorString());
    dropConnection();
}

void LiveEngine::onDisconnected()
{
    if (!running || !(open || sessionReady))
        return;
    status(QString::fromUtf8("Conexión en vivo perdida; reconectando..."));
    dropConnection();
}

QByteArray LiveEngine::frame(quint8 opcode, const QByteArray& payload)
{
    const char key[4] = {randomByte(), randomByte(), randomByte(), randomByte()};
    return lumora::ws::clientFrame(opcode, payload, key);
}

void LiveEngine::sendJson(const QJsonObject& object)
{
    sendText(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void LiveEngine::sendText(const QByteArray& json)
{
    if (open)
        socket.write(frame(0x1, json));
}

void LiveEngine::reconnectIfDue()
{
    // A service that accepts the connection but never completes the upgrade or the session would
    // otherwise hold the run silently forever.
    if (!sessionReady && socket.state() != QAbstractSocket::UnconnectedState &&
        Clock::nowMs() - lastConnectMs > handshakeTimeoutMs) {
        status(QString::fromUtf8("Conexión en vivo falló: ") + QString::fromUtf8("OpenAI no respondió a tiempo"));
        dropConnection();
        return;
    }
    if (open || sessionReady || socket.state() != QAbstractSocket::UnconnectedState)
        return;
    const qint64 delay = qMin<qint64>(20000, 1000LL << qMin(attempts, 5));
    if (Clock::nowMs() - lastConnectMs > delay) {
        ++attempts;
        connectSocket();
    }
}

// ---- Session protocol ------------------------------------------------------------------------------

QJsonObject LiveEngine::sessionUpdate() const
{
    QJsonObject transcription;
    QJsonObject input{
        {QStringLiteral("format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("audio/pcm")},
                                               {QStringLiteral("rate"), 24000}}},
        {QStringLiteral("noise_reduction"),
         QJsonObject{{QStringLiteral("type"),
                      options.farField ? QStringLiteral("far_field") : QStringLiteral("near_field")}}}};
    if (!turnMode) {
        transcription = {{QStringLiteral("model"), options.realtimeModel}, {QStringLiteral("delay"), QStringLiteral("low")}};
        if (!options.language.isEmpty())
            transcription.insert(QStringLiteral("languages"), QJsonArray{options.language});
        input.insert(QStringLiteral("turn_detection"), QJsonValue::Null);
    } else {
        transcription = {{QStringLiteral("model"), options.transcribeModel}};
        if (!options.language.isEmpty())
            transcription.insert(QStringLiteral("language"), options.language);
        input.insert(QStringLiteral("turn_detection"),
                     QJsonObject{{QStringLiteral("type"), QStringLiteral("server_vad")},
                                 {QStringLiteral("threshold"), 0.5},
                                 {QStringLiteral("prefix_padding_ms"), 300},
                                 {QStringLiteral("silence_duration_ms"), 500}});
    }
    input.insert(QStringLiteral("transcription"), transcription);
    return {{QStringLiteral("type"), QStringLiteral("session.update")},
            {QStringLiteral("session"), QJsonObject{{QStringLiteral("type"), QStringLiteral("transcription")},
                                                    {QStringLiteral("audio"),
                                                     QJsonObject{{QStringLiteral("input"), input}}}}}};
}

void LiveEngine::configure()
{
    if (open)
        socket.write(frame(0x1, QJsonDocument(sessionUpdate()).toJson(QJsonDocument::Compact)));
}

void LiveEngine::handle(const QByteArray& text)
{
    const QJsonObject event = QJsonDocument::fromJson(text).object();
    const QString type = event.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("session.updated") || type == QLatin1String("transcription_session.updated")) {
        sessionReady = true;
        attempts = 0;
        status(turnMode ? QString::fromUtf8("En vivo (modo por turnos de respaldo). Escuchando.")
                        : QString::fromUtf8("En vivo. Escuchando."));
        logLine(QString::fromUtf8("Sesión lista: %1").arg(turnMode ? options.transcribeModel : options.realtimeModel));
        return;
    }
    if (type == QLatin1String("error")) {
        const QString m = QString::fromUtf8(
            withoutKey(event.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString().toUtf8()));
        logLine(QStringLiteral("Realtime error: ") + m);
        if (sessionReady)
            return;
        if (turnMode) {
            status(QString::fromUtf8("OpenAI rechazó la sesión: ") + m.left(120));
            dropConnection();
        } else {
            turnMode = true;
            status(QString::fromUtf8("Modo continuo no disponible; uso el modo por turnos."));
            configure();
        }
        return;
    }
    if (turnMode) {
        const QString id = event.value(QStringLiteral("item_id")).toString();
        if (type == QLatin1String("input_audio_buffer.committed")) {
            if (!itemOrder.contains(id))
                itemOrder.append(id);
        } else if (type == QLatin1String("conversation.item.input_audio_transcription.completed") ||
                   type == QLatin1String("conversation.item.input_audio_transcription.failed")) {
            transcripts[id] = event.value(QStringLiteral("transcript")).toString().trimmed();
            if (!itemOrder.contains(id))
                itemOrder.append(id);
            while (nextItem < itemOrder.size()) {
                const auto it = transcripts.find(itemOrder.at(nextItem));
                if (it == transcripts.end())
                    break;
                const QString transcript = it->second;
                transcripts.erase(it);
                ++nextItem;
                if (!transcript.isEmpty()) {
                    segmenter.addFinal(transcript);
                    preview(previewOf(segmenter.pending));
                }
            }
        }
        return;
    }
    if (type == QLatin1String("conversation.item.input_audio_transcription.delta")) {
        const QString d = event.value(QStringLiteral("delta")).toString();
        if (d.isEmpty())
            return;
        static const QRegularExpression punctuated(QString::fromUtf8("[.!?…]"));
        if (d.contains(punctuated))
            latencySample();
        segmenter.addDelta(d);
        lastPreview = previewOf(segmenter.pending);
        preview(lastPreview);
    }
}
