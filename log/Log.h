#pragma once

#include <QString>
#include <functional>

namespace lumora {

// The technical log: one append-only text file per user, the support channel after a service.

// Full path of "Lumora.log"; creates its folder first (a failure to create it is ignored).
QString logPath();

// One logged message holds at most this many characters; the rest is counted, not written.
constexpr qsizetype maxLogMessageChars = 4000;

// The message as one line: line breaks and other control characters become "\n", "\r", "\t" or "\x{1B}",
// so that no text from outside can start a line of its own; over-long messages are cut.
QString escapedForLog(const QString& message);

// Appends "yyyy-MM-dd HH:mm:ss.zzz  message" as one whole line or not at all; safe from any thread.
// A line logged on a thread that is already writing one is dropped.
void logLine(const QString& message);

// Called once, with the log's path, the first time a line cannot be written (full disk, read-only folder).
// It may run on any thread, and must not block. Setting a handler arms it again.
void setLogTroubleHandler(std::function<void(const QString&)> handler);

} // namespace lumora
