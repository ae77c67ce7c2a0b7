#include "listeners/ListenerServer.h"

#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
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

QByteArray jsonMessage(const QJsonObject& message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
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

} // namespace

ListenerServer::ListenerServer(ListenerLimits serverLimits, QObject* parent) : QObject(parent), limits(serverLimits)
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
        if (!admits(request.remoteAddress(), request.query().queryItemValue(QStringLiteral("code"))))
            return refusal(QHttpServerResponse::StatusCode::Forbidden, "code");
        QJsonArray languages;
        for (const ListenerLanguage& language : offered)
            languages.append(QJsonObject{{QStringLiteral("id"), language.id},
                                         {QStringLiteral("code"), language.code},
                                         {QStringLiteral("es"), language.spanish},
                                         {QStringLiteral("en"), language.english}});
        return QHttpServerResponse(languages);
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
    pings.setInterval(limits.pingMs);
    QObject::connect(&pings, &QTimer::timeout, this, [this] { pingAll(); });
}

ListenerServer::~ListenerServer()
{
    stop();
}

bool ListenerServer::start(const QHostAddress& address, quint16 port, QString* problem)
{
    stop();
    tcp = new GuardedTcpServer(limits.headBytes, limits.headMs, &http);
    // Qt's default of thirty connections waiting to be accepted would refuse a hall's phones arriving at once.
    tcp->setMaxPendingConnections(limits.listeners);
    if (!tcp->listen(address, port)) {
        if (problem)
            *problem = tcp->errorString();
        delete tcp;
        tcp = nullptr;
        return false;
    }
    http.bind(tcp);
    listening = tcp->serverPort();
    pings.start();
    return true;
}

void ListenerServer::stop()
{
    // A socket says it is disconnected while it is being destroyed: nothing of ours may hear it then.
    const std::vector<std::unique_ptr<Client>> gone = std::exchange(clients, {});
    for (const auto& client : gone)
        QObject::disconnect(client->socket.get(), nullptr, this, nullptr);
    if (tcp) {
        tcp->close();
        tcp->deleteLater();
        tcp = nullptr;
    }
    listening = 0;
    pings.stop();
}

void ListenerServer::setLimits(const ListenerLimits& newLimits)
{
    limits = newLimits;
    pings.setInterval(limits.pingMs);
}

void ListenerServer::setLanguages(const QList<ListenerLanguage>& languages)
{
    offered = languages;
}

void ListenerServer::setAccessCode(const QString& code)
{
    accessCode = code.trimmed();
    wrongCodes.clear();
}

void ListenerServer::setOverlayStyle(const QJsonObject& style)
{
    overlayStyle = style;
    overlayStyle[QStringLiteral("type")] = QStringLiteral("style");
    const QString message = QString::fromUtf8(jsonMessage(overlayStyle));
    for (const auto& client : clients)
        client->socket->sendTextMessage(message);
}

bool ListenerServer::admits(const QHostAddress& from, const QString& code)
{
    if (accessCode.isEmpty())
        return true;
    // Guessing a short number takes many tries: an address that keeps getting it wrong waits a minute.
    WrongCodes& wrong = wrongCodes[from];
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - wrong.windowStartMs > 60'000)
        wrong = {now, 0};
    if (wrong.count >= limits.wrongCodesPerMinute)
        return false;
    if (code.trimmed() == accessCode)
        return true;
    ++wrong.count;
    return false;
}

void ListenerServer::pingAll()
{
    // A phone that went away without a word answers no ping: after two it is let go, and counted no more.
    std::vector<QWebSocket*> silent;
    for (const auto& client : clients)
        if (++client->unanswered > 2)
            silent.push_back(client->socket.get());
    for (QWebSocket* socket : silent)
        drop(socket);
    for (const auto& client : clients)
        client->socket->ping();
}

void ListenerServer::clear()
{
    history.clear();
    // Sentence numbers start again: the phones learn that what they have belongs to the run before.
    ++run;
    const QString message = runMessage();
    for (const auto& client : clients)
        client->socket->sendTextMessage(message);
}

QString ListenerServer::runMessage() const
{
    return QString::fromUtf8(
        jsonMessage({{QStringLiteral("type"), QStringLiteral("run")}, {QStringLiteral("run"), double(run)}}));
}

QMap<QString, int> ListenerServer::listeners() const
{
    QMap<QString, int> count;
    for (const auto& client : clients)
        if (!client->language.isEmpty())
            ++count[client->language];
    return count;
}

void ListenerServer::accept()
{
    while (http.hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = http.nextPendingWebSocketConnection();
        if (!socket)
            continue;
        const QHostAddress from = socket->peerAddress();
        const auto fromThere = std::count_if(clients.begin(), clients.end(), [&](const std::unique_ptr<Client>& c) {
            return c->socket->peerAddress() == from;
        });
        if (socket->requestUrl().path() != QLatin1String("/live") || int(clients.size()) >= limits.listeners ||
            fromThere >= limits.perAddress) {
            socket->abort();
            continue;
        }
        socket->setMaxAllowedIncomingMessageSize(quint64(limits.messageBytes));
        socket->setMaxAllowedIncomingFrameSize(quint64(limits.messageBytes));
        auto client = std::make_unique<Client>();
        client->socket = std::move(socket);
        Client& added = *client;
        QWebSocket* raw = added.socket.get();
        QObject::connect(raw, &QWebSocket::textMessageReceived, this,
                         [this, &added](const QString& text) { onMessage(added, text); });
        QObject::connect(raw, &QWebSocket::binaryMessageReceived, this, [this, raw] { drop(raw); });
        QObject::connect(raw, &QWebSocket::disconnected, this, [this, raw] { drop(raw); });
        QObject::connect(raw, &QWebSocket::pong, this, [&added] { added.unanswered = 0; });
        raw->sendTextMessage(runMessage());
        if (!overlayStyle.isEmpty())
            raw->sendTextMessage(QString::fromUtf8(jsonMessage(overlayStyle)));
        clients.push_back(std::move(client));
    }
}

void ListenerServer::drop(QWebSocket* socket)
{
    const auto found = std::find_if(clients.begin(), clients.end(),
                                    [socket](const std::unique_ptr<Client>& c) { return c->socket.get() == socket; });
    if (found == clients.end())
        return;
    // Deleted once back in the event loop: this may run inside one of the socket's own signals.
    QWebSocket* gone = (*found)->socket.release();
    QObject::disconnect(gone, nullptr, this, nullptr);
    gone->abort();
    gone->deleteLater();
    clients.erase(found);
}

void ListenerServer::onMessage(Client& client, const QString& text)
{
    // A phone sends nothing but its language and the last sentence it has: more than a few a minute is not
    // a phone.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - client.windowStartMs > 60'000) {
        client.windowStartMs = now;
        client.messages = 0;
    }
    if (++client.messages > limits.messagesPerMinute) {
        drop(client.socket.get());
        return;
    }
    client.unanswered = 0;
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (!admits(client.socket->peerAddress(), message.value(QStringLiteral("code")).toString())) {
        client.socket->sendTextMessage(QStringLiteral("{\"type\":\"code\"}"));
        client.language.clear();
        return;
    }
    const QString language = message.value(QStringLiteral("language")).toString();
    const bool known =
        std::any_of(offered.begin(), offered.end(), [&](const ListenerLanguage& l) { return l.id == language; });
    if (!known && !history.contains(language)) {
        client.socket->sendTextMessage(QStringLiteral("{\"type\":\"unknown language\"}"));
        return;
    }
    client.language = language;
    // A resume point of another run counts for nothing here.
    const bool sameRun = message.value(QStringLiteral("run")).toDouble(-1) == double(run);
    const int after = sameRun ? message.value(QStringLiteral("after")).toInt(-1) : -1;
    client.socket->sendTextMessage(runMessage());
    for (const Caption& caption : history.value(language))
        if (caption.sentence > after && !send(client, captionMessage(caption, true)))
            return; // dropped
}

bool ListenerServer::send(Client& client, const QString& message)
{
    // A phone that stopped reading is let go before its backlog can grow without bound.
    if (client.socket->bytesToWrite() > limits.sendQueueBytes) {
        drop(client.socket.get());
        return false;
    }
    client.socket->sendTextMessage(message);
    return true;
}

void ListenerServer::publish(const Caption& caption)
{
    history[caption.language].push_back(caption);
    const QString message = captionMessage(caption, false);
    // Sending may drop a client: go over a copy of who follows this language.
    std::vector<QWebSocket*> following;
    for (const auto& client : clients)
        if (client->language == caption.language)
            following.push_back(client->socket.get());
    for (QWebSocket* socket : following) {
        const auto found = std::find_if(clients.begin(), clients.end(), [socket](const std::unique_ptr<Client>& c) {
            return c->socket.get() == socket;
        });
        if (found != clients.end())
            send(**found, message);
    }
}

} // namespace lumora
