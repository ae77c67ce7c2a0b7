#pragma once

#include "listeners/ListenerGate.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace lumora {

// A released caption as the phones get it, its frames made once for every phone: live, and as part of the
// past for a phone that joins later ("before": not read aloud).
struct CaptionFrames {
    QString language;
    int sentence = 0;
    QByteArray live;
    QByteArray before;
};
CaptionFrames captionFrames(const QString& language, int sentence, const QString& text, int revision = 0);

// A correction or a retraction as the phones get it, numbered in its run so that a phone coming back is sent
// those it missed: a correction's frame, with the caption's new "before" frame for the past, or a
// retraction's (no language: the sentence goes in every language).
struct EditFrames {
    qint64 edit = 0; // from 1 in each run
    QString language;
    int sentence = 0;
    QByteArray live;
    QByteArray before; // a correction's; empty for a retraction
};
EditFrames correctionFrames(qint64 edit, const QString& language, int sentence, const QString& text, int revision);
EditFrames retractionFrames(qint64 edit, int sentence);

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

    void accept();
    void onReadable(Connection& connection);
    void onWritable(Connection& connection);
    void readHttp(Connection& connection, qint64 now);
    void readFrames(Connection& connection, qint64 now);
    void onMessage(Connection& connection, const QByteArray& text);
    // Sends a close frame with that code; the connection closes once it has left.
    void closeWith(Connection& connection, quint16 code);
    // Counts a phone's message against its budget a minute; false when it was dropped for passing it.
    bool counted(Connection& connection, qint64 now);
    void follow(Connection& connection, const QString& language);
    // Offered by the run, or still holding the run before's captions.
    bool servable(const QString& language) const;
    // The answer to a phone's choice once it is followed: the run, and the language it is served.
    QByteArray followingFrame(const QString& language) const;
    void leaveLanguage(Connection& connection);
    void startReplay(Connection& connection, Language& language, qint64 after, qint64 edit, qint64 now);
    // The history's byte counts again from that entry on, once one was changed or taken out.
    static void recount(Language& language, size_t from);
    void pumpReplay(Connection& connection);
    // Writes what the socket takes now and queues the rest behind what waits; false when it was dropped.
    bool send(Connection& connection, const QByteArray& bytes);
    // The same, with the queue's limit read once for a caption's many phones.
    bool send(Connection& connection, const QByteArray& bytes, qint64 queueBytes);
    void flush(Connection& connection);
    // What the connection is watched for: what it sends, and room for what waits to leave.
    void watch(Connection& connection, bool read, bool write);
    // The ready connections of the readiness set, where the system has one.
    void onReady();
    void closeWhenSent(Connection& connection);
    // Lets a connection go at once; it is forgotten once back in the event loop, as this may run inside one
    // of its own callbacks.
    void drop(Connection& connection, bool reset = false);
    void reap();
    void sweep();
    // Lets go of the longest-held connections of the addresses the gate asks to make room for newcomers.
    void shed();

    ListenerGate& gate;
    const PageFiles& files;
    qintptr listening = -1;
    std::unique_ptr<QSocketNotifier> accepting;
    // Every connection in one set the event loop watches as one descriptor: a wake then costs the ready
    // ones, not a poll of all of them. -1 where the system has none.
    qintptr readiness = -1;
    std::unique_ptr<QSocketNotifier> ready;
    QTimer sweeper;
    int pingMs;
    qint64 nextPingMs = 0;
    std::unordered_map<Connection*, std::unique_ptr<Connection>> connections;
    std::vector<Connection*> dropped;
    std::vector<Connection*> replays; // phones whose past is still being sent
    bool reapQueued = false;
    bool replayQueued = false;
    int closedSinceTrim = 0;
    qint64 lastTrimMs = 0;
    std::unordered_map<QString, Language> languages; // its entries stay where they are
    std::vector<EditFrames> edits;                   // of this run, in order
};

} // namespace lumora
