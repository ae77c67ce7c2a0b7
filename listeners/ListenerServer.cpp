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

QByteArray captionMessage(const Caption& caption)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("caption")},
                                     {QStringLiteral("language"), caption.language},
                                     {QStringLiteral("n"), caption.sentence},
                                     {QStringLiteral("text"), caption.text}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

ListenerServer::ListenerServer(ListenerLimits serverLimits, QObject* parent) : QObject(parent), limits(serverLimits)
{
    using Method = QHttpServerRequest::Method;
    http.route(QStringLiteral("/"), Method::Get, [] { return pageFile("index.html", "text/html; charset=utf-8"); });
    http.route(QStringLiteral("/page.js"), Method::Get,
               [] { return pageFile("page.js", "text/javascript; charset=utf-8"); });
    http.route(QStringLiteral("/page.css"), Method::Get,
               [] { return pageFile("page.css", "text/css; charset=utf-8"); });
    http.route(QStringLiteral("/languages"), Method::Get,
               [this] { return QHttpServerResponse(QJsonArray::fromStringList(offered)); });
    // Qt hands a WebSocket upgrade over only on a path some route takes, and only when that route has written
    // no answer of its own: this one writes nothing.
    http.route(QStringLiteral("/live"), Method::Get,
               [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                   if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) != 0)
                       responder.write(QHttpServerResponder::StatusCode::BadRequest);
               });
    // Every other method on a known path is refused as such; unknown paths are Qt's 404.
    for (const char* path : {"/", "/page.js", "/page.css", "/languages"})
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
}

ListenerServer::~ListenerServer()
{
    stop();
}

bool ListenerServer::start(const QHostAddress& address, quint16 port, QString* problem)
{
    stop();
    tcp = new QTcpServer(&http);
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
}

void ListenerServer::setLanguages(const QStringList& languages)
{
    offered = languages;
}

void ListenerServer::clear()
{
    history.clear();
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
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString language = message.value(QStringLiteral("language")).toString();
    if (!offered.contains(language) && !history.contains(language)) {
        client.socket->sendTextMessage(QStringLiteral("{\"type\":\"unknown language\"}"));
        return;
    }
    client.language = language;
    const int after = message.value(QStringLiteral("after")).toInt(-1);
    for (const Caption& caption : history.value(language))
        if (caption.sentence > after && !send(client, caption))
            return; // dropped
}

bool ListenerServer::send(Client& client, const Caption& caption)
{
    // A phone that stopped reading is let go before its backlog can grow without bound.
    if (client.socket->bytesToWrite() > limits.sendQueueBytes) {
        drop(client.socket.get());
        return false;
    }
    client.socket->sendTextMessage(QString::fromUtf8(captionMessage(caption)));
    return true;
}

void ListenerServer::publish(const Caption& caption)
{
    history[caption.language].push_back(caption);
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
            send(**found, caption);
    }
}

} // namespace lumora
