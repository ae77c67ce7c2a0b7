#pragma once

#include "engine/Caption.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QTimer>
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
    qint64 headBytes = 8 * 1024;        // the most an HTTP request head may take
    int headMs = 10'000;                // a new connection's first request must arrive within this
    int pingMs = 30'000;                // phones are pinged this often; one silent for two pings is gone
    int wrongCodesPerMinute = 10;       // from one address, before it is refused for the rest of the minute
};

// A language the phones may choose.
struct ListenerLanguage {
    QString id;      // as the captions name it ("English", "Original")
    QString code;    // its code ("en"), for the phone's own name of it and its voice; empty when unknown
    QString spanish; // names for a phone that cannot name the code itself
    QString english;
    bool operator==(const ListenerLanguage&) const = default;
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

    // Limits for the connections from now on.
    void setLimits(const ListenerLimits& newLimits);
    // The run's languages, offered to the phones.
    void setLanguages(const QList<ListenerLanguage>& languages);
    // A short number the phones must give before they are served anything but the page; empty for none.
    void setAccessCode(const QString& code);
    // The hall's look for the livestream overlay (font, colours, shadow); sent to every client.
    void setOverlayStyle(const QJsonObject& style);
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
        int unanswered = 0; // pings without a pong
    };
    void accept();
    // Whether a request from that address with that code may be served; wrong codes are counted.
    bool admits(const QHostAddress& from, const QString& code);
    void pingAll();
    void onMessage(Client& client, const QString& text);
    // False when the client was dropped instead.
    bool send(Client& client, const QString& message);
    QString runMessage() const;
    void drop(QWebSocket* socket);

    ListenerLimits limits;
    QHttpServer http;
    QTcpServer* tcp = nullptr; // owned by http once bound
    quint16 listening = 0;
    QList<ListenerLanguage> offered;
    QString accessCode;
    qint64 run = QDateTime::currentMSecsSinceEpoch(); // tells one run's sentence numbers from another's
    QJsonObject overlayStyle;
    struct WrongCodes {
        qint64 windowStartMs = 0;
        int count = 0;
    };
    QHash<QHostAddress, WrongCodes> wrongCodes;
    QTimer pings;
    QMap<QString, std::vector<Caption>> history; // by language, in order
    std::vector<std::unique_ptr<Client>> clients;
};

} // namespace lumora
