#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>
#include <mutex>

namespace lumora {

// What the listeners' server allows, each with a safe default: a phone or a visitor on the church's network
// may be hostile, and none may take the program's memory, descriptors or threads from the others.
struct ListenerLimits {
    // Connections turned away at once, all servers together, while they read why: they hold descriptors
    // beyond the budget, out of those kept for the program. More are just closed.
    static constexpr int turnedAwayAtOnce = 64;
    int listeners = 2000;   // phones following captions, in all
    int connections = 3000; // open connections of every kind, in all (the descriptors the server may hold)
    int perAddress = 20;    // connections of every kind from one address (a phone, or a few behind one router)
    qint64 sendQueueBytes = 256 * 1024;       // a phone whose unsent captions pass this is dropped
    qint64 messageBytes = 512;                // the most a phone may send at once
    int messagesPerMinute = 30;               // language choices and resume points
    qint64 headBytes = 8 * 1024;              // the most a request head may take, however it arrives
    int headMs = 10'000;                      // a request head must be whole within this of its first byte
    int idleMs = 15'000;                      // a connection with no request under way is closed after this
    int pingMs = 30'000;                      // phones are pinged this often; one silent for two pings is gone
    int wrongCodesPerMinute = 10;             // from one address, before it is refused for the rest of the minute
    qint64 replayBytesPerMinute = 512 * 1024; // captions of the past sent to one phone; the newest go first
    int heldLongMs = 3'000; // when full, a connection held this long may give way to a newcomer from elsewhere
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

// What the server's threads share, all under one lock: the limits and who is in, the access code, the run's
// languages and number, and the overlay's look. Addresses are IPv4 in host order.
class ListenerGate {
public:
    explicit ListenerGate(const ListenerLimits& limits);

    ListenerLimits limits() const;
    // The connection budget is kept below the descriptors the system allows, with room for the program's own.
    void setLimits(const ListenerLimits& limits);

    // A new connection from that address is counted, unless the address has its share already or the server
    // holds its budget of connections. When full, a newcomer holding fewer than the address holding most
    // (among those holding a connection for long) is let in all the same, and that address is asked to shed
    // its longest-held connection.
    bool connect(quint32 from);
    // A connection goes; aged when it was told held long.
    void disconnect(quint32 from, bool aged = false);
    // A connection has been held longer than heldLongMs: one an address holding most may shed for a newcomer.
    void aged(quint32 from);
    // The addresses asked to shed a connection; empty nearly always.
    QList<quint32> shedding() const;
    // Takes one shed asked of that address; false once none is wanted (or the server is back within budget).
    bool claimShed(quint32 from);
    // A connection that is not counted may stay to read why, while few do; false when it is to be closed at
    // once.
    bool turnAway();
    void turnedAwayGone();
    // A connection turns into a phone following captions, unless there are as many as allowed.
    bool enterListener();
    // A phone goes, with the language it followed (empty: none).
    void leaveListener(const QString& language);
    // A listener turns from one language (empty: none yet) to another (empty: none).
    void follow(const QString& before, const QString& now);
    QMap<QString, int> listeners() const;
    // Phones connected that follow no language: none chosen yet, or one the run does not offer.
    int notFollowing() const;

    void setAccessCode(const QString& code);
    bool codeRequired() const;
    // Whether a request from that address with that code may be served; wrong codes are counted.
    bool admits(quint32 from, const QString& code);

    void setOffered(const QList<ListenerLanguage>& languages);
    QList<ListenerLanguage> offered() const;
    QByteArray offeredJson() const;
    bool offers(const QString& id) const;
    double run() const;
    // The run message as a WebSocket frame: {"type":"run","run":N} tells one run's numbers from another's.
    QByteArray runFrame() const;
    void nextRun();
    // The overlay's look as a WebSocket frame; empty until the window sets one.
    QByteArray styleFrame() const;
    void setStyleFrame(const QByteArray& frame);
    // The service's state as a WebSocket frame, sent to every phone as it joins.
    QByteArray stateFrame() const;
    void setStateFrame(const QByteArray& frame);

    // A language's text of the run just ended, as a file to download: its name and its bytes.
    struct Transcript {
        QByteArray fileName;
        QByteArray text;
    };
    // The texts of the run just ended, by language id; none while a run goes on.
    void setTranscripts(QHash<QString, Transcript> texts);
    Transcript transcript(const QString& language) const;

private:
    QByteArray runFrameLocked() const;

    mutable std::mutex lock; // a standard mutex, so that the thread sanitizer sees what it guards
    ListenerLimits allowed;
    int connections = 0;
    int inside = 0;
    int turnedAway = 0;
    QHash<quint32, int> sheds; // connections each address is asked to give up
    int shedsWanted = 0;
    struct Held {
        int count = 0;
        int aged = 0; // held longer than heldLongMs: these may be shed
    };
    QHash<quint32, Held> byAddress;
    QMap<QString, int> byLanguage;
    QString accessCode;
    struct WrongCodes {
        qint64 windowStartMs = 0;
        int count = 0;
    };
    QHash<quint32, WrongCodes> wrongCodes;
    QList<ListenerLanguage> languages;
    qint64 runNumber;
    QByteArray runMessage;
    QByteArray style;
    QByteArray state;
    QHash<QString, Transcript> transcripts;
};

} // namespace lumora
