#pragma once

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

} // namespace lumora::platform
