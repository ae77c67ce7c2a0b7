#pragma once

#include "records/RecordLine.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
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
// The languages a record's first run line names as its reader keeps them: the first SessionRecord::mostLanguages
// that are not blank, each once whatever its case; how many more it names is added to dropped.
void keepLanguages(QStringList* languages, int* dropped);
// The languages of the run line corrections can be of, by the first run line: the first mostLanguages, each once.
QStringList editableLanguages(const QStringList& languages);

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
    // A line read, with only what the reader takes of it: the languages of a run line only, and only those
    // it keeps (keptLanguages()), so that a piece takes memory by its lines, not by what a line names.
    struct Parsed {
        RecordLine line;
        qint64 place = 0;         // where the line starts in the file
        int droppedLanguages = 0; // named by a run line beyond those kept
        bool mayBeEdit = false;   // for Lines::Edits: mayBeEdit() of it (the rest name a "run")
    };
    // The readable lines of a piece, in order, and how many it held that are neither readable nor blank.
    struct Piece {
        std::vector<Parsed> lines;
        int unread = 0;
        bool read = false; // under the mutex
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
    // The next piece, waiting for it; null after the last. It is the caller's until the next call.
    Piece* next();
    // Where in the file the piece last handed on ends.
    qint64 reached() const { return reachedAt; }

    // Small enough that the pieces read ahead take a few megabytes even of lines of a dozen bytes each.
    static constexpr qint64 defaultPieceBytes = 64 * 1024;

private:
    void work(QFile& file, qint64 thread);
    void stopWorkers();
    void readPiece(QFile& file, qint64 index, Piece& piece, QByteArray& bytes) const;
    void keep(QByteArrayView text, qint64 place, bool tooLong, Piece& piece) const;

    const qint64 from;
    const qint64 size;
    const qint64 pieceBytes;
    const qint64 pieces;
    const Lines which;
    const NeededTexts& needed;
    std::vector<Piece> ring;
    std::mutex mutex;
    std::deque<std::condition_variable> room; // each thread's: a place of its own released, or the end
    std::condition_variable done;             // a piece read
    qint64 taken = 0;                         // pieces handed on
    qint64 released = 0;                      // pieces the caller is done with
    qint64 reachedAt = 0;                     // the caller's
    bool ending = false;
    std::vector<std::unique_ptr<QFile>> files; // each thread's own
    std::vector<std::thread> workers;
};

} // namespace lumora
