#pragma once

#include "records/Transcripts.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace lumora::transcripts {

// What an export did.
struct Exported {
    enum class Outcome { Done, Unreadable, Unwritable, Stopped };
    Outcome outcome = Outcome::Done;
    QString folder;           // where the files are
    QStringList files;        // their names, in the order they were written
    QString detail;           // the system's reason when the record could not be read or the files written
    int droppedLanguages = 0; // languages the record named beyond the most a run has, left out
};

// Told how much of the record has been read (0 to 1) as the export goes; false stops it.
using Progress = std::function<bool(double done)>;

// Writes a record's plain text and each language's SRT and WebVTT in a folder named after it, beside it, the
// cues timed by timing and the text's own words in the interface language. The record is read a line at a
// time and each file written as it goes, so a record of any length takes little memory. One reader on the
// caller's thread makes the sentences and hands them to the writers: the text and each language's files on
// threads of their own as far as there are cores (or at most mostThreads in all, unless 0), and the cores left
// read the record's lines for the reader. Progress is told on the caller's thread. Every file appears whole
// and on the disk at the end, or none when it stops or fails.
Exported exportRecord(const QString& recordPath, Layout layout, const Progress& progress = {},
                      const CueTiming& timing = {}, int mostThreads = 0);

} // namespace lumora::transcripts
