#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The few OS differences the program depends on; each OS has its own implementation file.
namespace lumora::platform {

// Separator between entries of the PATH variable.
QChar pathListSeparator();

// Suffix of executable files (".exe" on Windows, empty elsewhere).
QString executableSuffix();

// Opens a folder with the desktop's default handler; false when nothing could open it.
bool openFolder(const QString& path);

// Puts what was written to an open file on the disk itself, past the system's caches, so that a power cut
// keeps it; false when the system refused.
bool syncToDisk(int fileHandle);

// Starts a new copy of the running program, detached from this one; false when it could not start.
bool restartDetached(const QString& program, const QStringList& arguments);

// Listening sockets on one IPv4 address ("0.0.0.0" for all) and port, among which the system shares the
// incoming connections, so that several threads can each accept their own: as many as wanted where the
// system can share a port (Linux), else one. Port 0 takes a free one. Empty, with the reason, when the port
// cannot be had; the caller owns the sockets.
QList<qintptr> sharedListeningSockets(const QString& address, quint16 port, int wanted, QString* problem);

} // namespace lumora::platform
