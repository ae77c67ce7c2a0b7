#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QUrl;

// The few OS differences the program depends on; each OS has its own implementation file.
namespace lumora::platform {

// Separator between entries of the PATH variable.
QChar pathListSeparator();

// Suffix of executable files (".exe" on Windows, empty elsewhere).
QString executableSuffix();

// The line end of the text files the operator opens (the technical log): CR LF on Windows, whose own
// editors expect it; LF elsewhere.
QLatin1StringView textLineEnd();

// Opens a folder with the desktop's default handler; false when nothing could open it.
bool openFolder(const QString& path);

// The folder the installed program's guides are in: beside the program on Windows (as its installer puts
// them), share/doc/lumora beside the program's bin folder elsewhere (as the package does).
QString guidesFolder();

// Opens a page (a guide, at a section) with the desktop's default handler; false when nothing could open it.
bool openPage(const QUrl& page);

// Puts what was written to an open file on the disk itself, past the system's caches, so that a power cut
// keeps it; false when the system refused.
bool syncToDisk(int fileHandle);
// Asks the system to start putting what was written to an open file on the disk, without waiting for it, so
// that a later syncToDisk() has less to wait for; does nothing where the system has no such request.
void startWritingBack(int fileHandle);

// Starts a new copy of the running program, detached from this one; false when it could not start.
bool restartDetached(const QString& program, const QStringList& arguments);

// Listening sockets on one IPv4 address ("0.0.0.0" for all) and port, among which the system shares the
// incoming connections, so that several threads can each accept their own: as many as wanted where the
// system can share a port (Linux), else one. Port 0 takes a free one. Empty, with the reason, when the port
// cannot be had; the caller owns the sockets.
QList<qintptr> sharedListeningSockets(const QString& address, quint16 port, int wanted, QString* problem);

// The port a socket is bound to, or 0.
quint16 localPort(qintptr socket);

// What taking a connection from a listening socket gave.
enum class Accepted { Connection, NoneWaiting, OutOfDescriptors, Failed };

// Takes one waiting connection, non-blocking, with its peer's IPv4 address (host order) in *peer.
Accepted acceptConnection(qintptr listening, qintptr* connection, quint32* peer);

// Writes what the socket takes now without waiting: the bytes written (0 when its buffer is full), or -1 once
// the peer is gone.
qint64 sendSome(qintptr socket, const char* data, qint64 size);

// Reads what has arrived without waiting: the bytes read (0 when nothing is there yet), or -1 once the peer
// closed or the connection failed.
qint64 receiveSome(qintptr socket, char* data, qint64 size);

// Many sockets watched through one descriptor that an event loop watches for reading (epoll on Linux), so
// that a wake costs the sockets that are ready rather than every one held. -1 where the system has none:
// each socket then needs a notifier of its own.
qintptr openReadinessSet();
void closeReadinessSet(qintptr set);
// Watches a socket for reading and writing as asked, under a key that readySockets gives back; asked for
// neither, it leaves the set. False when the system would not watch it.
bool watchSocket(qintptr set, qintptr socket, bool read, bool write, quint64 key);
// A watched socket ready now: readable, writable, or failed (which reading or writing then reports).
struct SocketReady {
    quint64 key = 0;
    bool readable = false;
    bool writable = false;
    bool failed = false;
};
// The sockets ready now, at most max, without waiting.
int readySockets(qintptr set, SocketReady* ready, int max);

// Tells the peer that nothing more will be sent, while its bytes may still be read.
void shutdownSending(qintptr socket);

// Closes a connection; with reset, at once and without waiting for unsent bytes to leave.
void closeSocket(qintptr socket, bool reset = false);

// How many descriptors (files and sockets) the process may hold, raised to the system's ceiling first.
int descriptorLimit();

// Gives memory the allocator holds but no longer uses back to the system.
void releaseFreeMemory();

} // namespace lumora::platform
