#include "listeners/ListenerShard.h"

#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <algorithm>

namespace lumora {

namespace {

// The page's own files, from the program itself: no path from a request reaches the file system.
QHttpServerResponse pageFile(const char* name, const char* type)
{
    QFile file(QStringLiteral(":/listeners/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    return QHttpServerResponse(type, file.readAll());
}

QHttpServerResponse refusal(QHttpServerResponse::StatusCode status, const char* why)
{
    return QHttpServerResponse(QJsonObject{{QStringLiteral("error"), QLatin1String(why)}}, status);
}

// Watches each connection's request heads before the HTTP server reads them: a head longer than the limit,
// or a first one that does not come in time, ends the connection. Once a connection turns into a
// WebSocket its frames are the WebSocket's own business.
class GuardedTcpServer : public QTcpServer {
public:
    GuardedTcpServer(qint64 longestHead, int firstHeadMs, QObject* parent)
        : QTcpServer(parent), headBytes(longestHead), headMs(firstHeadMs)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // A caption is a small message that should leave at once, not wait for the last one's ack.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto head = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        // Connected before the server's own reading, so it sees the bytes first.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head, answered] {
            if (!socket->isOpen())
                return;
            QByteArray seen = *head + socket->peek(socket->bytesAvailable());
            for (qsizetype end; (end = seen.indexOf("\r\n\r\n")) >= 0;) {
                *answered = true;
                if (seen.left(end).toLower().contains("upgrade: websocket")) {
                    QObject::disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
                    return;
                }
                seen.remove(0, end + 4);
            }
            if (seen.size() > headBytes) {
                socket->abort();
                return;
            }
            *head = seen;
        });
        QTimer::singleShot(headMs, socket, [socket, answered] {
            if (!*answered)
                socket->abort();
        });
        addPendingConnection(socket);
    }

private:
    qint64 headBytes;
    int headMs;
};

// A caption as the phones get it; "before" marks the ones released before the phone asked (not read aloud).
QString captionMessage(const Caption& caption, bool before)
{
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("caption")},
                        {QStringLiteral("language"), caption.language},
                        {QStringLiteral("n"), caption.sentence},
                        {QStringLiteral("text"), caption.text}};
    if (before)
        message[QStringLiteral("before")] = true;
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

} // namespace

QJsonArray languagesJson(const QList<ListenerLanguage>& languages)
{
    QJsonArray list;
    for (const ListenerLanguage& language : languages)
        list.append(QJsonObject{{QStringLiteral("id"), language.id},
                                {QStringLiteral("code"), language.code},
                                {QStringLiteral("es"), language.spanish},
                                {QStringLiteral("en"), language.english}});
    return list;
}

ListenerLimits ListenerGate::limits() const
{
    const QMutexLocker locked(&lock);
    return allowed;
}

void ListenerGate::setLimits(const ListenerLimits& limits)
{
    const QMutexLocker locked(&lock);
    allowed = limits;
}

bool ListenerGate::enter(const QHostAddress& from)
{
    const QMutexLocker locked(&lock);
    int& there = byAddress[from];
    if (inside >= allowed.listeners || there >= allowed.perAddress) {
        if (there == 0)
            byAddress.remove(from);
        return false;
    }
    ++there;
    ++inside;
    return true;
}

void ListenerGate::leave(const QHostAddress& from, const QString& language)
{
    const QMutexLocker locked(&lock);
    --inside;
    if (--byAddress[from] <= 0)
        byAddress.remove(from);
    if (!language.isEmpty() && --byLanguage[language] <= 0)
        byLanguage.remove(language);
}

void ListenerGate::follow(const QString& before, const QString& now)
{
    const QMutexLocker locked(&lock);
    if (!before.isEmpty() && --byLanguage[before] <= 0)
        byLanguage.remove(before);
    if (!now.isEmpty())
        ++byLanguage[now];
}

QMap<QString, int> ListenerGate::listeners() const
{
    const QMutexLocker locked(&lock);
    return byLanguage;
}

void ListenerGate::setAccessCode(const QString& code)
{
    const QMutexLocker locked(&lock);
    accessCode = code.trimmed();
    wrongCodes.clear();
}

bool ListenerGate::admits(const QHostAddress& from, const QString& code)
{
    const QMutexLocker locked(&lock);
    if (accessCode.isEmpty())
        return true;
    // Guessing a short number takes many tries: an address that keeps getting it wrong waits a minute.
    WrongCodes& wrong = wrongCodes[from];
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - wrong.windowStartMs > 60'000)
        wrong = {now, 0};
    if (wrong.count >= allowed.wrongCodesPerMinute)
        return false;
    if (code.trimmed() == accessCode)
        return true;
    ++wrong.count;
    return false;
}

void ListenerGate::setOffered(const QList<ListenerLanguage>& offered)
{
    const QMutexLocker locked(&lock);
    languages = offered;
}

QList<ListenerLanguage> ListenerGate::offered() const
{
    const QMutexLocker locked(&lock);
    return languages;
}

bool ListenerGate::offers(const QString& id) const
{
    const QMutexLocker locked(&lock);
    return std::any_of(languages.begin(), languages.end(), [&](const ListenerLanguage& l) { return l.id == id; });
}

double ListenerGate::run() const
{
    const QMutexLocker locked(&lock);
    return double(runNumber);
}

void ListenerGate::nextRun()
{
    const QMutexLocker locked(&lock);
    ++runNumber;
}

QString ListenerGate::runMessage() const
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("run")}, {QStringLiteral("run"), run()}})
            .toJson(QJsonDocument::Compact));
}

QString ListenerGate::styleMessage() const
{
    const QMutexLocker locked(&lock);
    return style;
}

void ListenerGate::setStyleMessage(const QString& message)
{
    const QMutexLocker locked(&lock);
    style = message;
}

ListenerShard::ListenerShard(ListenerGate& sharedGate) : gate(sharedGate)
{
    using Method = QHttpServerRequest::Method;
    http.route(QStringLiteral("/"), Method::Get, [] { return pageFile("index.html", "text/html; charset=utf-8"); });
    http.route(QStringLiteral("/page.js"), Method::Get,
               [] { return pageFile("page.js", "text/javascript; charset=utf-8"); });
    http.route(QStringLiteral("/page.css"), Method::Get,
               [] { return pageFile("page.css", "text/css; charset=utf-8"); });
    http.route(QStringLiteral("/live.js"), Method::Get,
               [] { return pageFile("live.js", "text/javascript; charset=utf-8"); });
    http.route(QStringLiteral("/overlay"), Method::Get,
               [] { return pageFile("overlay.html", "text/html; charset=utf-8"); });
    http.route(QStringLiteral("/overlay.js"), Method::Get,
               [] { return pageFile("overlay.js", "text/javascript; charset=utf-8"); });
    http.route(QStringLiteral("/overlay.css"), Method::Get,
               [] { return pageFile("overlay.css", "text/css; charset=utf-8"); });
    http.route(QStringLiteral("/languages"), Method::Get, [this](const QHttpServerRequest& request) {
        if (!gate.admits(request.remoteAddress(), request.query().queryItemValue(QStringLiteral("code"))))
            return refusal(QHttpServerResponse::StatusCode::Forbidden, "code");
        return QHttpServerResponse(languagesJson(gate.offered()));
    });
    // Qt hands a WebSocket upgrade over only on a path some route takes, and only when that route has written
    // no answer of its own: this one writes nothing.
    http.route(QStringLiteral("/live"), Method::Get,
               [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                   if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) != 0)
                       responder.write(QHttpServerResponder::StatusCode::BadRequest);
               });
    // Every other method on a known path is refused as such; unknown paths are Qt's 404.
    for (const char* path :
         {"/", "/page.js", "/page.css", "/live.js", "/languages", "/overlay", "/overlay.js", "/overlay.css"})
        http.route(QString::fromLatin1(path),
                   Method::Post | Method::Put | Method::Delete | Method::Patch | Method::Head | Method::Options |
                       Method::Trace | Method::Connect,
                   [] { return QHttpServerResponse(QHttpServerResponse::StatusCode::MethodNotAllowed); });
    http.afterRequest([](QHttpServerResponse&& response) {
        response.addHeader("Content-Security-Policy",
                           "default-src 'self'; connect-src 'self'; img-src 'self'; style-src 'self'; "
                           "script-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
        response.addHeader("X-Content-Type-Options", "nosniff");
        response.addHeader("Referrer-Policy", "no-referrer");
        response.addHeader("Cache-Control", "no-store");
        return std::move(response);
    });
    QObject::connect(&http, &QAbstractHttpServer::newWebSocketConnection, this, [this] { accept(); });
    pings.setInterval(gate.limits().pingMs);
    QObject::connect(&pings, &QTimer::timeout, this, [this] { pingAll(); });
}

ListenerShard::~ListenerShard()
{
    stop();
}

bool ListenerShard::listenOn(qintptr socket, QString* problem)
{
    const ListenerLimits limits = gate.limits();
    tcp = new GuardedTcpServer(limits.headBytes, limits.headMs, &http);
    // Qt's default of thirty connections waiting to be accepted would refuse a hall's phones arriving at once.
    tcp->setMaxPendingConnections(limits.listeners);
    if (!tcp->setSocketDescriptor(socket)) {
        if (problem)
            *problem = tcp->errorString();
        delete tcp;
        tcp = nullptr;
        return false;
    }
    http.bind(tcp);
    pings.start();
    return true;
}

void ListenerShard::stop()
{
    // A socket says it is disconnected while it is being destroyed: nothing of ours may hear it then.
    for (auto& [socket, client] : std::exchange(clients, {})) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        gate.leave(client->from, client->language);
        client->socket.release()->deleteLater();
    }
    if (tcp) {
        tcp->close();
        tcp->deleteLater();
        tcp = nullptr;
    }
    pings.stop();
}

void ListenerShard::setPingMs(int ms)
{
    pings.setInterval(ms);
}

void ListenerShard::accept()
{
    while (http.hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = http.nextPendingWebSocketConnection();
        if (!socket)
            continue;
        const QHostAddress from = socket->peerAddress();
        if (socket->requestUrl().path() != QLatin1String("/live") || !gate.enter(from)) {
            socket->abort();
            continue;
        }
        const ListenerLimits limits = gate.limits();
        socket->setMaxAllowedIncomingMessageSize(quint64(limits.messageBytes));
        socket->setMaxAllowedIncomingFrameSize(quint64(limits.messageBytes));
        auto client = std::make_unique<Client>();
        client->socket = std::move(socket);
        client->from = from;
        Client& added = *client;
        QWebSocket* raw = added.socket.get();
        QObject::connect(raw, &QWebSocket::textMessageReceived, this,
                         [this, &added](const QString& text) { onMessage(added, text); });
        QObject::connect(raw, &QWebSocket::binaryMessageReceived, this, [this, raw] { drop(raw); });
        QObject::connect(raw, &QWebSocket::disconnected, this, [this, raw] { drop(raw); });
        QObject::connect(raw, &QWebSocket::pong, this, [&added] { added.unanswered = 0; });
        raw->sendTextMessage(gate.runMessage());
        if (const QString style = gate.styleMessage(); !style.isEmpty())
            raw->sendTextMessage(style);
        clients.emplace(raw, std::move(client));
    }
}

void ListenerShard::drop(QWebSocket* socket)
{
    const auto found = clients.find(socket);
    if (found == clients.end())
        return;
    gate.leave(found->second->from, found->second->language);
    // Deleted once back in the event loop: this may run inside one of the socket's own signals.
    QWebSocket* gone = found->second->socket.release();
    clients.erase(found);
    QObject::disconnect(gone, nullptr, this, nullptr);
    gone->abort();
    gone->deleteLater();
}

void ListenerShard::onMessage(Client& client, const QString& text)
{
    // A phone sends nothing but its language and the last sentence it has: more than a few a minute is not
    // a phone.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - client.windowStartMs > 60'000) {
        client.windowStartMs = now;
        client.messages = 0;
    }
    if (++client.messages > gate.limits().messagesPerMinute) {
        drop(client.socket.get());
        return;
    }
    client.unanswered = 0;
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (!gate.admits(client.from, message.value(QStringLiteral("code")).toString())) {
        client.socket->sendTextMessage(QStringLiteral("{\"type\":\"code\"}"));
        gate.follow(client.language, {});
        client.language.clear();
        return;
    }
    const QString language = message.value(QStringLiteral("language")).toString();
    if (!gate.offers(language) && !history.contains(language)) {
        client.socket->sendTextMessage(QStringLiteral("{\"type\":\"unknown language\"}"));
        return;
    }
    gate.follow(client.language, language);
    client.language = language;
    // A resume point of another run counts for nothing here.
    const bool sameRun = message.value(QStringLiteral("run")).toDouble(-1) == gate.run();
    const int after = sameRun ? message.value(QStringLiteral("after")).toInt(-1) : -1;
    client.socket->sendTextMessage(gate.runMessage());
    for (const Caption& caption : history.value(language))
        if (caption.sentence > after && !send(client, captionMessage(caption, true)))
            return; // dropped
}

bool ListenerShard::send(Client& client, const QString& message)
{
    // A phone that stopped reading is let go before its backlog can grow without bound.
    if (client.socket->bytesToWrite() > gate.limits().sendQueueBytes) {
        drop(client.socket.get());
        return false;
    }
    client.socket->sendTextMessage(message);
    // Written now rather than when the event loop next asks the socket: a caption for a thousand phones
    // would otherwise wait for a thousand turns of the loop and as many changes to what it watches.
    client.socket->flush();
    return true;
}

void ListenerShard::publish(const Caption& caption)
{
    history[caption.language].push_back(caption);
    const QString message = captionMessage(caption, false);
    // Sending may drop a client (and only that one): go over who follows this language first.
    std::vector<Client*> following;
    for (const auto& [socket, client] : clients)
        if (client->language == caption.language)
            following.push_back(client.get());
    for (Client* client : following)
        send(*client, message);
}

void ListenerShard::clear()
{
    history.clear();
    broadcast(gate.runMessage());
}

void ListenerShard::broadcast(const QString& message)
{
    for (const auto& [socket, client] : clients)
        socket->sendTextMessage(message);
}

void ListenerShard::pingAll()
{
    // A phone that went away without a word answers no ping: after two it is let go, and counted no more.
    std::vector<QWebSocket*> silent;
    for (const auto& [socket, client] : clients)
        if (++client->unanswered > 2)
            silent.push_back(socket);
    for (QWebSocket* socket : silent)
        drop(socket);
    for (const auto& [socket, client] : clients)
        socket->ping();
}

} // namespace lumora
