#pragma once

#include "engine/Caption.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QJsonArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocket>
#include <memory>
#include <unordered_map>
#include <vector>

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

// Languages as listeners are told them: {"id", "code", "es", "en"} each.
QJsonArray languagesJson(const QList<ListenerLanguage>& languages);

// What the server's threads share, each part under one lock: the limits and who is in, the access code,
// the run's languages and number, and the overlay's look.
class ListenerGate {
public:
    explicit ListenerGate(const ListenerLimits& limits) : allowed(limits) {}

    ListenerLimits limits() const;
    void setLimits(const ListenerLimits& limits);
    // A newcomer from that address is let in, and counted, unless the server is full or the address has its
    // share already.
    bool enter(const QHostAddress& from);
    void leave(const QHostAddress& from, const QString& language);
    // A listener turns from one language (empty: none yet) to another (empty: none).
    void follow(const QString& before, const QString& now);
    QMap<QString, int> listeners() const;

    void setAccessCode(const QString& code);
    // Whether a request from that address with that code may be served; wrong codes are counted.
    bool admits(const QHostAddress& from, const QString& code);

    void setOffered(const QList<ListenerLanguage>& languages);
    QList<ListenerLanguage> offered() const;
    bool offers(const QString& id) const;
    // {"type":"run","run":N}: tells one run's sentence numbers from another's.
    QString runMessage() const;
    double run() const;
    void nextRun();
    QString styleMessage() const;
    void setStyleMessage(const QString& message);

private:
    mutable QMutex lock;
    ListenerLimits allowed;
    int inside = 0;
    QHash<QHostAddress, int> byAddress;
    QMap<QString, int> byLanguage;
    QString accessCode;
    struct WrongCodes {
        qint64 windowStartMs = 0;
        int count = 0;
    };
    QHash<QHostAddress, WrongCodes> wrongCodes;
    QList<ListenerLanguage> languages;
    qint64 runNumber = QDateTime::currentMSecsSinceEpoch();
    QString style;
};

// One of the listeners' servers on a thread of its own, all on the same port: the system shares the phones
// out among them as they connect, so that a caption for a thousand phones is written out by several
// threads at once. Serves the page's fixed routes and the WebSocket at /live.
class ListenerShard : public QObject {
public:
    explicit ListenerShard(ListenerGate& gate);
    ~ListenerShard() override;

    // Accepts on a listening socket of the shared port; false, with the reason, when it cannot.
    bool listenOn(qintptr socket, QString* problem);
    quint16 port() const { return tcp ? tcp->serverPort() : 0; }
    // Stops accepting and lets every phone go.
    void stop();

    void publish(const Caption& caption);
    // Forgets the captions of the run before and tells every listener a new one began.
    void clear();
    void broadcast(const QString& message);
    void setPingMs(int ms);

private:
    struct Client {
        std::unique_ptr<QWebSocket> socket;
        QHostAddress from;
        QString language;
        qint64 windowStartMs = 0;
        int messages = 0;
        int unanswered = 0; // pings without a pong
    };
    void accept();
    void onMessage(Client& client, const QString& text);
    // False when the client was dropped instead.
    bool send(Client& client, const QString& message);
    void drop(QWebSocket* socket);
    void pingAll();

    ListenerGate& gate;
    QHttpServer http;
    QTcpServer* tcp = nullptr; // owned by http once bound
    QTimer pings;
    QMap<QString, std::vector<Caption>> history; // by language, in order
    std::unordered_map<QWebSocket*, std::unique_ptr<Client>> clients;
};

} // namespace lumora
