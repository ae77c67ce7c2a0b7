#pragma once

#include "engine/Caption.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QMap>
#include <QObject>
#include <QWebSocket>
#include <memory>
#include <vector>

class QTcpServer;

namespace lumora {

// What the listeners' server allows, each with a sane default.
struct ListenerLimits {
    int listeners = 2000;               // WebSocket clients in all
    int perAddress = 20;                // from one address (a phone, or a few behind one router)
    qint64 sendQueueBytes = 256 * 1024; // a client whose unsent captions pass this is dropped
    qint64 messageBytes = 512;          // the most a client may send at once
    int messagesPerMinute = 30;         // language choices and resume points
};

// Serves the listeners' page and the live captions on the church's network: fixed routes, GET only, and a
// WebSocket at /live where a phone names its language and the last sentence it has, and is sent what it
// missed and then every new caption of that language. Read-only: nothing a client sends reaches a file, a
// setting or the engine.
class ListenerServer : public QObject {
public:
    explicit ListenerServer(ListenerLimits limits = {}, QObject* parent = nullptr);
    ~ListenerServer() override;

    // Listens on the address and port (0: any free one); false, with the reason, when it cannot.
    bool start(const QHostAddress& address, quint16 port, QString* problem = nullptr);
    void stop();
    quint16 port() const { return listening; }

    // The run's languages, offered to the phones ("Original" among them when it is translated).
    void setLanguages(const QStringList& languages);
    // A released caption: kept for phones that join later or come back, and sent to those following it.
    void publish(const Caption& caption);
    // Forgets the captions of the last run.
    void clear();

    // Phones following each language now.
    QMap<QString, int> listeners() const;

private:
    struct Client {
        std::unique_ptr<QWebSocket> socket;
        QString language;
        qint64 windowStartMs = 0;
        int messages = 0;
    };
    void accept();
    void onMessage(Client& client, const QString& text);
    // False when the client was dropped instead.
    bool send(Client& client, const Caption& caption);
    void drop(QWebSocket* socket);

    ListenerLimits limits;
    QHttpServer http;
    QTcpServer* tcp = nullptr; // owned by http once bound
    quint16 listening = 0;
    QStringList offered;
    QMap<QString, std::vector<Caption>> history; // by language, in order
    std::vector<std::unique_ptr<Client>> clients;
};

} // namespace lumora
