#pragma once

#include "listeners/ListenerGate.h"
#include "listeners/Messages.h"
#include "listeners/Slots.h"
#include "listeners/Transport.h"
#include "listeners/Wire.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace lumora {

// The page's own files, read once from the program itself: no path from a request reaches the file system.
struct PageFiles {
    struct File {
        QByteArray type;
        QByteArray body;
    };
    QHash<QByteArray, File> byPath;
    static PageFiles load();
};

// One of the listeners' servers on a thread of its own, all on the same port: the system shares the
// connections out among them as they arrive, so that a caption for a thousand phones is written out by
// several threads at once. It speaks HTTP/1.1 for the page's fixed routes and WebSocket at /live itself, on
// non-blocking sockets, so that every byte a stranger sends is bounded before it is kept, and a caption's
// frame, made once, goes to each phone of its language with one write. Everything here runs on the
// shard's thread; the only state shared with the others is the gate.
class ListenerShard : public QObject {
public:
    ListenerShard(ListenerGate& gate, const PageFiles& files);
    ~ListenerShard() override;

    // Accepts on a listening socket of the shared port, which it then owns.
    void listenOn(qintptr socket);
    // Stops accepting and lets every connection go.
    void stop();

    void publish(const CaptionFrames& caption);
    // A caption corrected (a sentence taken back comes back in its place), or a sentence taken back in every
    // language: the past changes, and every phone that may have it is told.
    void edit(const EditFrames& edit);
    // Forgets the captions of the run before and tells every listener a new one began.
    void clear();
    // The run's languages changed: phones that asked for one before it was offered are served now, and those
    // following one no longer offered wait for it again.
    void offeredChanged();
    // A frame for every phone.
    void broadcast(const QByteArray& frame);
    void setPingMs(int ms);
    // Told on this thread each time a phone starts (+1) or stops (-1) following a language here.
    void setFollowingHook(std::function<void(const QString& language, int change)> hook);

    // The fuzzer's way in: a connection on a transport of its own, as if accepted; its key, 0 when turned
    // away at once.
    quint64 adopt(std::unique_ptr<ListenerTransport> transport, quint32 from);
    // What the readiness set would report for that connection: bytes to read, room to write.
    void readable(quint64 key);
    void writable(quint64 key);
    // The sweep at this monotonic time, and the connections gone freed.
    void sweepAt(qint64 now);
    // Whether the key still names a connection.
    bool has(quint64 key) const { return connections.find(key) != nullptr; }
    // Whether the connection under the key holds together as its state says (true once it is gone): for the
    // fuzzer's checks after every step.
    bool holds(quint64 key) const;
    size_t connectionCount() const { return connections.size(); }

private:
    struct Connection;
    struct Language {
        struct Entry {
            int sentence = 0;
            QByteArray before;
            qint64 bytesUpTo = 0; // of every "before" frame of the language up to this one, with it
        };
        std::vector<Entry> history;      // in order
        std::vector<Connection*> phones; // following it
    };
    // What a route answers; none when the route took the connection over (the WebSocket).
    struct Answer {
        Answer(int code, QByteArray contentType, QByteArray content, bool closing = false, QByteArray lines = {})
            : status(code), type(std::move(contentType)), body(std::move(content)), close(closing),
              extra(std::move(lines))
        {
        }
        int status;
        QByteArray type;
        QByteArray body;
        bool close;
        QByteArray extra; // further header lines
    };
    using Route = std::optional<Answer> (ListenerShard::*)(Connection&, const QByteArray&, const wire::RequestHead&,
                                                           qint64 now);
    // One handler per state for each thing that happens to a connection (see the table in the .cpp).
    using Handler = void (ListenerShard::*)(Connection&, qint64 now);
    struct Handlers {
        Handler received; // bytes came: they are in the connection's in
        Handler sent;     // everything queued has left
        Handler swept;    // the sweep looks at its time
    };
    static const Handlers& handlersOf(const Connection& connection);

    void accept();
    quint64 add(std::unique_ptr<Connection> connection);
    void onReadable(Connection& connection);
    void onWritable(Connection& connection);
    // The handlers, by state.
    void readHead(Connection& connection, qint64 now);
    void holdInput(Connection& connection, qint64 now);
    void forgetInput(Connection& connection, qint64 now);
    void readFrames(Connection& connection, qint64 now);
    void nothing(Connection& connection, qint64 now);
    void answerLeft(Connection& connection, qint64 now);
    void lastAnswerLeft(Connection& connection, qint64 now);
    void pastLeft(Connection& connection, qint64 now);
    void sweepHead(Connection& connection, qint64 now);
    void sweepAnswer(Connection& connection, qint64 now);
    void sweepLastAnswer(Connection& connection, qint64 now);
    void sweepDraining(Connection& connection, qint64 now);
    void sweepPhone(Connection& connection, qint64 now);
    // The routes.
    std::optional<Answer> serveFile(Connection& connection, const QByteArray& path, const wire::RequestHead& head,
                                    qint64 now);
    std::optional<Answer> serveLive(Connection& connection, const QByteArray& path, const wire::RequestHead& head,
                                    qint64 now);
    std::optional<Answer> serveLanguages(Connection& connection, const QByteArray& path, const wire::RequestHead& head,
                                         qint64 now);
    std::optional<Answer> serveTranscript(Connection& connection, const QByteArray& path, const wire::RequestHead& head,
                                          qint64 now);

    void onMessage(Connection& connection, const QByteArray& text, qint64 now);
    // Sends a close frame with that code; the connection closes once it has left.
    void closeWith(Connection& connection, quint16 code);
    // Counts a phone's message against its budget a minute; false when it was dropped for passing it.
    bool counted(Connection& connection, qint64 now);
    void follow(Connection& connection, const QString& language);
    // Offered by the run, or still holding the run before's captions.
    bool servable(const QString& language) const;
    void leaveLanguage(Connection& connection);
    void startReplay(Connection& connection, Language& language, qint64 after, qint64 edit, qint64 now);
    // The history's byte counts again from that entry on, once one was changed or taken out.
    static void recount(Language& language, size_t from);
    void pumpReplay(Connection& connection);
    // Writes what the transport takes now and queues the rest behind what waits; false when it was dropped.
    bool send(Connection& connection, const QByteArray& bytes);
    // The same, with the queue's limit read once for a caption's many phones.
    bool send(Connection& connection, const QByteArray& bytes, qint64 queueBytes);
    void flush(Connection& connection);
    // What the connection is watched for: what it sends, and room for what waits to leave.
    void watch(Connection& connection, bool read, bool write);
    // The ready connections of the readiness set, where the system has one.
    void onReady();
    void closeWhenSent(Connection& connection);
    // Lets a connection go at once; it is freed in reap(), as this may run inside a loop over the phones.
    void drop(Connection& connection, bool reset = false);
    void reap();
    void sweep();
    // Lets go of the longest-held connections of the addresses the gate asks to make room for newcomers.
    void shed();

    ListenerGate& gate;
    const PageFiles& files;
    QHash<QByteArray, Route> routes; // path to its handler
    qintptr listening = -1;
    std::unique_ptr<QSocketNotifier> accepting;
    // Every connection in one set the event loop watches as one descriptor: a wake then costs the ready
    // ones, not a poll of all of them. -1 where the system has none.
    qintptr readiness = -1;
    std::unique_ptr<QSocketNotifier> ready;
    QTimer sweeper;
    int pingMs;
    qint64 nextPingMs = 0;
    // Under keys that name a connection and its generation: a stale key finds nothing.
    Slots<Connection> connections;
    std::vector<quint64> dropped;
    std::vector<quint64> replays; // phones whose past is still being sent
    bool reapQueued = false;
    bool replayQueued = false;
    int closedSinceTrim = 0;
    qint64 lastTrimMs = 0;
    std::unordered_map<QString, Language> languages; // its entries stay where they are
    std::vector<EditFrames> edits;                   // of this run, in order
    std::function<void(const QString&, int)> followingChanged;
};

} // namespace lumora
