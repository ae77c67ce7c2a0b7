#pragma once

#include "records/RecordLine.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora {

// A line of a record as the reader reads it: its bytes that are not UTF-8 made U+FFFD first; false when it
// cannot be read.
bool readRecordLine(QByteArrayView text, RecordLine* line, const NeededTexts& needed = {});
// Whether a line may be a correction or a retraction: most lines are neither, and are not read when only
// the edits are looked for.
bool mayBeEdit(QByteArrayView text);

// Reads a record's lines from a place in the file to its end on threads of their own, each a piece of the file
// at a time, and hands them on in the file's order a piece at a time. Each thread finds the lines that start in
// its piece as the reader's own cuts them (at a LF, a CR or both; one longer than the longest a record has is
// unread), so a line reads as it does on the reader's thread, and the pieces read ahead are few.
class LineParsers {
public:
    enum class Lines {
        All,   // every line, read for the needed texts
        Edits, // only those that may be edits or the run's, read without texts; the rest are left out
    };
    struct Parsed {
        RecordLine line;
        qint64 place = 0;       // where the line starts in the file
        bool readable = false;  // read as JSON with a type
        bool blank = false;     // unreadable and nothing but white space
        bool mayBeEdit = false; // for Lines::Edits: mayBeEdit() of it (the rest name a "run")
    };

    // From place, as far as the file reaches now, in pieces of pieceBytes (at least 1; tests take small ones to
    // cut lines at every place); at most threads threads, as many as can be had and can open the file; needed
    // must outlive the parsers.
    LineParsers(const QString& path, qint64 from, int threads, Lines which, const NeededTexts& needed,
                qint64 pieceBytes = defaultPieceBytes);
    // Stops the threads and waits for them.
    ~LineParsers();
    LineParsers(const LineParsers&) = delete;
    LineParsers& operator=(const LineParsers&) = delete;

    // How many threads read; 0 when none could be had, and then no piece comes.
    int threads() const { return int(workers.size()); }
    // The next piece's lines, waiting for them; null after the last. They are the caller's until the next call.
    std::vector<Parsed>* next();
    // Where in the file the piece last handed on ends.
    qint64 reached() const { return reachedAt; }

    static constexpr qint64 defaultPieceBytes = 256 * 1024;

private:
    struct Piece {
        std::vector<Parsed> lines;
        bool read = false; // under the mutex
    };
    void work(QFile& file, qint64 thread);
    void stopWorkers();
    void readPiece(QFile& file, qint64 index, Piece& piece) const;
    void keep(QByteArrayView text, qint64 place, bool tooLong, Piece& piece) const;

    const qint64 from;
    const qint64 size;
    const qint64 pieceBytes;
    const qint64 pieces;
    const Lines which;
    const NeededTexts& needed;
    std::vector<Piece> ring;
    std::mutex mutex;
    std::condition_variable room; // a piece handed on and released, or the end
    std::condition_variable done; // a piece read
    qint64 taken = 0;             // pieces handed on
    qint64 released = 0;          // pieces the caller is done with
    qint64 reachedAt = 0;         // the caller's
    bool ending = false;
    std::vector<std::unique_ptr<QFile>> files; // each thread's own
    std::vector<std::thread> workers;
};

} // namespace lumora
