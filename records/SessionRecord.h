#pragma once

#include "records/LineParsers.h"
#include "records/RecordLine.h"

#include <QFile>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumora {

// A run's record as read back: what the run was, and every sentence with what each language showed.
//
// On disk, one JSON object a line (JSON Lines), appended as things happen, each line whole or not at all, and
// put on the disk within moments (a crash or power cut loses at most the last sentence): {"type":"run",...} first, then
// "sentence" when a sentence is accepted, "shown" or "skipped" when a language releases or passes over it, "correction"
// when the operator corrects a caption, "retract" when the operator takes a sentence back (a "correction" after it
// puts it back: the operator's undo), and "end". A line that cannot be read (the torn last line of a crash) is left
// out. A sentence as read back has the last text of every language.
struct SessionRecord {
    // A run translates into at most this many languages (the original among them when it is shown), as
    // the engine allows; a record that names more is hand-made, and the rest are left out.
    static constexpr int mostLanguages = 10;

    struct Translation {
        QString text;
        qint64 shownMs = 0; // wall-clock ms when it was shown; 0 when skipped
        QString skipped;    // why it was passed over ("failed", "slow", "shed"); empty when shown
    };
    // A sentence's languages, by name: a few at most (the run's), so kept in a small array looked through in
    // order rather than a map, which cost each sentence an allocation a language.
    class Translations {
    public:
        // The language's translation; an empty one when it has none.
        Translation value(const QString& language) const;
        // The language's, made empty when it has none.
        Translation& operator[](const QString& language);
        // The language's; null when it has none.
        const Translation* find(const QString& language) const;
        qsizetype size() const { return qsizetype(entries.size()); }
        void reserve(qsizetype count) { entries.reserve(size_t(count)); }

    private:
        std::vector<std::pair<QString, Translation>> entries;
    };
    struct Sentence {
        int number = 0;
        qint64 heardMs = 0;
        qint64 speechEndMs = 0; // the estimated end of its speech, wall-clock ms
        QString heard;          // as the service transcribed it
        QString corrected;      // after the glossary's corrections: what was translated
        Translations languages; // only the run's languages
        bool typed = false;     // typed by the operator, not heard
        bool retracted = false; // taken back by the operator: kept here, left out of exports
    };

    QString path;
    qint64 startedMs = 0;
    qint64 endedMs = 0;    // the "end" line, else the last line's time
    QString speaks;        // the spoken language's code; empty for automatic detection
    QStringList languages; // at most mostLanguages, each once
    QString mode;
    QString models;
    bool rehearsal = false;
    QString file;                    // the rehearsal's file name
    std::vector<Sentence> sentences; // in spoken order
    int unreadLines = 0;             // torn, too long, or a second "run" line
    int droppedLanguages = 0;        // named beyond mostLanguages

    // Reads a whole record into memory; an unreadable file gives an empty record with the reason in
    // problem. A long record is better read with RecordReader, a sentence at a time.
    static SessionRecord read(const QString& path, QString* problem = nullptr);
    // The records in a folder, newest first.
    static QStringList inFolder(const QString& folder);
};

// Reads a record a line at a time and hands on its sentences in spoken order, each once every language
// of the run has told of it (or once it is far behind the sentences read), so that a record of any length
// is read in little memory.
class RecordReader {
public:
    RecordReader();
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // A line longer than this is not one the program wrote; it is left out unread.
    static constexpr qint64 longestLine = 1 << 20;
    // A sentence waits for its languages while at most this many later sentences have come.
    static constexpr size_t mostWaiting = 500;

    // Opens the record and reads what it says of its run; false, with the reason, when it cannot.
    bool open(const QString& path, QString* problem = nullptr);
    // Before open(): the sentences handed on need only these languages' texts (of the run's; the original's
    // always) and not what the service heard; the others' may be empty. A reader that makes some languages'
    // files reads quicker so.
    void needOnly(const QStringList& languages);
    // Before open(): the record's lines (but the run's) are read on that many threads of their own, as far as
    // they can be had, each a piece of the file of pieceBytes at a time, while this one makes the sentences of
    // them; 0, the default, reads them on this one. The sentences are the same either way.
    void readOn(int threads, qint64 pieceBytes = LineParsers::defaultPieceBytes);
    // What a record says of its run, without its sentences: quicker than open(), which also reads the whole
    // record for the operator's edits. False, with the reason, when it cannot be read.
    static bool readRun(const QString& path, SessionRecord* run, QString* problem = nullptr);
    // The next sentence; false at the end of the record.
    bool next(SessionRecord::Sentence* sentence);
    // The run, without sentences: its end, unread lines and sentence count are whole once next() is false.
    const SessionRecord& record() const { return run; }
    qsizetype sentencesRead() const { return handedOn; }
    // How much of the file has been read, from 0 to 1.
    double done() const;

private:
    bool open(const QString& path, QString* problem, bool withEdits);
    // The next line, however it ends (LF, CR LF or CR alone); false at the end of the file.
    bool readLine(QByteArray* line);
    // Back to the file's start, for the reading proper after the edits' pass.
    void rewind();
    void take(const QByteArray& text);
    // A line read, its texts moved from it, or copied when it was read on another thread (which kept only
    // some of a run line's languages, and tells how many more it named).
    void take(RecordLine& line, int dropped, bool elsewhere);
    // Reads the next line and takes it; false at the end of the file.
    bool takeNext();
    // The next line read by the parsers; null at the end of the file.
    LineParsers::Parsed* parsedLine();
    bool complete(const SessionRecord::Sentence& sentence) const;
    // Reads the whole record once for the operator's corrections and retractions, which may come long
    // after the sentence they change: only where each last correction stands is kept, not its text.
    void readEdits();
    // An edit, or the run line, found where it stands.
    void takeEdit(const RecordLine& line, qint64 place, bool* namedLanguages);
    void applyEdits(SessionRecord::Sentence& sentence);
    // The text of the correction line that starts at that place in the file; empty when it cannot be read.
    QString correctionAt(qint64 place);

    // The texts the sentences handed on need (all unless needOnly() said), and the languages it names.
    NeededTexts needed;
    QStringList neededLanguages;
    int readers = 0;
    qint64 readersPiece = LineParsers::defaultPieceBytes;
    std::unique_ptr<LineParsers> parsers; // made at the first sentence asked for, with readers threads
    LineParsers::Piece* parsed = nullptr; // the piece of lines being taken
    size_t parsedAt = 0;
    QByteArray lineText; // the last line read, its room kept
    QFile in;
    QByteArray buffer;        // read from the file, not yet handed on as lines
    qsizetype bufferAt = 0;   // where the next line starts in buffer
    qint64 position = 0;      // in the file, of the next line's start
    bool afterReturn = false; // the last line ended with a CR: a LF right after it belongs to it
    qint64 size = 0;
    SessionRecord run;
    bool sawRun = false;
    std::deque<SessionRecord::Sentence> waiting;
    qint64 firstWaiting = 0;     // the place in the record of waiting.front()
    QHash<int, qint64> byNumber; // a sentence's number to its place, the last one with that number
    qsizetype handedOn = 0;
    // Where each sentence's last correction in each language (by its place in editable, the run's languages
    // and the original) starts in the file.
    QStringList editable;
    std::unordered_map<quint64, qint64> corrections;
    QFile edits; // the same file, for reading a correction where it stands
    QSet<int> retractions;
};

// Writes a run's record as it happens, from a thread of its own: the caller's thread only makes each line
// and hands it over, and never waits for the disk while the run goes on. The key never reaches it: only what
// the run shows.
class SessionRecorder {
public:
    struct Run {
        qint64 startedMs = 0;
        QString speaks;
        QStringList languages;
        QString mode;
        QString models;
        bool rehearsal = false;
        QString file;
    };
    SessionRecorder();
    // Ends the record of a run still open, as end() does.
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // Opens folder/yyyy-MM-dd_HH-mm-ss.jsonl for the run; false, with the reason, when it cannot or when
    // even the run's first line does not fit.
    bool open(const QString& folder, const Run& run, QString* problem = nullptr);
    bool isOpen() const { return writer != nullptr; }
    QString path() const { return fileName; }

    void sentence(int number, qint64 heardMs, qint64 speechEndMs, const QString& heard, const QString& corrected,
                  bool typed = false);
    void shown(int number, const QString& language, const QString& text, qint64 atMs);
    void skipped(int number, const QString& language, const QString& why, qint64 atMs);
    // The operator's new text for a sentence in one language ("Original" for the sentence itself).
    void correction(int number, const QString& language, const QString& text, int revision, qint64 atMs);
    void retraction(int number, qint64 atMs);
    // Writes the "end" line and closes the file, waiting at most closingWaitMs for the disk to have it all.
    void end(qint64 atMs);

    // Waits at most ms for every line handed over so far to be on the disk (or given up as lost); true when
    // they are. For tests and benchmarks: the run itself never waits but at its end.
    bool flush(int ms);
    // Waits at most ms for the record of the current or last run to be on the disk whole and closed; true
    // when it is. Callable from any thread, after this recorder is gone too: a reader of the record just
    // ended waits with it.
    using Closed = std::function<bool(int ms)>;
    Closed closed() const;

    // Once a line has not fitted, lines are left out whole until the disk has this much room again: a line
    // that fits by chance in the last of the space does not make the record flicker back.
    static constexpr qint64 roomToGoOn = 256 * 1024;
    // Lines wait in memory for a disk that stalls up to this many (an hour of a run in ten languages, some
    // 20 MB); beyond, they are left out and the trouble told as for a full disk.
    static constexpr qsizetype mostWaiting = 20'000;
    // The writer gathers the lines that follow one for this long, then syncs them together: the lines of a
    // sentence come within moments of each other.
    static constexpr int gatherMs = 20;
    // The end of a run waits this long at most for a disk that stalls; the writer goes on alone after.
    static constexpr int closingWaitMs = 2000;
    // Told once when lines stop fitting (failing, with the system's reason: a full disk, or a disk that
    // does not keep up) and once when they are written again; always on the thread that made the recorder.
    std::function<void(bool failing, const QString& reason)> trouble = [](bool, const QString&) {};
    // The lines of this run left out so far.
    int linesLost() const;

    // Records older than this many days leave the folder (0 keeps them all); returns how many left.
    static int forget(const QString& folder, int days, qint64 nowMs);

private:
    struct Writer;
    // Hands a line over; it is made on the record's thread.
    void line(std::function<QJsonObject()> object);
    // Lets go of the writer of the last run: its troubles are no longer told here.
    void release();

    std::shared_ptr<Writer> writer;  // of the open record; null when none is
    std::shared_ptr<Writer> last;    // of the record last closed, for its lines lost and its closing
    std::unique_ptr<QThread> thread; // the writer's ("record"), until the record is closed
    QString fileName;
    // Carries the writer's troubles to the thread that made the recorder.
    std::unique_ptr<QObject> relay;
};

} // namespace lumora
