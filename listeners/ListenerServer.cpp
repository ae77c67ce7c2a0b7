#include "listeners/ListenerServer.h"

#include "platform/Platform.h"

#include <QJsonDocument>
#include <algorithm>

namespace lumora {

ListenerServer::ListenerServer(ListenerLimits limits, QObject* parent) : QObject(parent), gate(limits)
{
    // Writing a caption out to a thousand phones takes a system call each: a few threads share them.
    const int count = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    for (int i = 0; i < count; ++i) {
        auto shard = std::make_unique<Shard>();
        shard->thread.setObjectName(QStringLiteral("listeners %1").arg(i));
        shard->thread.start();
        // Made on its thread, so that its server, sockets and timers belong to it; the helper that carries
        // the call there is deleted there too.
        auto* maker = new QObject;
        maker->moveToThread(&shard->thread);
        QMetaObject::invokeMethod(
            maker, [&] { shard->listeners = new ListenerShard(gate); }, Qt::BlockingQueuedConnection);
        maker->deleteLater();
        shards.push_back(std::move(shard));
    }
}

ListenerServer::~ListenerServer()
{
    for (const auto& shard : shards) {
        QMetaObject::invokeMethod(
            shard->listeners, [listeners = shard->listeners] { delete listeners; }, Qt::BlockingQueuedConnection);
        shard->thread.quit();
        shard->thread.wait();
    }
}

template <class F> void ListenerServer::toShards(F f)
{
    for (const auto& shard : shards)
        QMetaObject::invokeMethod(
            shard->listeners, [listeners = shard->listeners, f] { f(*listeners); }, Qt::QueuedConnection);
}

bool ListenerServer::start(const QHostAddress& address, quint16 port, QString* problem)
{
    stop();
    const QString where = address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ? QStringLiteral("0.0.0.0")
                                                                                           : address.toString();
    QString why;
    const QList<qintptr> sockets = platform::sharedListeningSockets(where, port, int(shards.size()), &why);
    bool listens = !sockets.isEmpty();
    for (qsizetype i = 0; i < sockets.size() && listens; ++i)
        QMetaObject::invokeMethod(
            shards[size_t(i)]->listeners,
            [&, i] {
                ListenerShard& shard = *shards[size_t(i)]->listeners;
                listens = shard.listenOn(sockets[i], &why);
                if (listens && i == 0)
                    listening = shard.port();
            },
            Qt::BlockingQueuedConnection);
    if (!listens) {
        stop();
        if (problem)
            *problem = why;
        return false;
    }
    return true;
}

void ListenerServer::stop()
{
    listening = 0;
    for (const auto& shard : shards)
        QMetaObject::invokeMethod(
            shard->listeners, [listeners = shard->listeners] { listeners->stop(); }, Qt::BlockingQueuedConnection);
}

void ListenerServer::setLimits(const ListenerLimits& limits)
{
    gate.setLimits(limits);
    toShards([ms = limits.pingMs](ListenerShard& shard) { shard.setPingMs(ms); });
}

void ListenerServer::setLanguages(const QList<ListenerLanguage>& languages)
{
    gate.setOffered(languages);
}

void ListenerServer::setAccessCode(const QString& code)
{
    gate.setAccessCode(code);
}

void ListenerServer::setOverlayStyle(const QJsonObject& style)
{
    QJsonObject message = style;
    message[QStringLiteral("type")] = QStringLiteral("style");
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    gate.setStyleMessage(text);
    toShards([text](ListenerShard& shard) { shard.broadcast(text); });
}

void ListenerServer::publish(const Caption& caption)
{
    toShards([caption](ListenerShard& shard) { shard.publish(caption); });
}

void ListenerServer::clear()
{
    // Sentence numbers start again: the phones learn that what they have belongs to the run before.
    gate.nextRun();
    toShards([](ListenerShard& shard) { shard.clear(); });
}

} // namespace lumora
