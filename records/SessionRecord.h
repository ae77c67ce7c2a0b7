#pragma once

#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

namespace lumora {

// A run's record as read back: what the run was, and every sentence with what each language showed.
//
// On disk, one JSON object a line (JSON Lines), appended as things happen and each line put on the disk
// whole before the next: {"type":"run",...} first, then "sentence" when a sentence is accepted, "shown" or
// "skipped" when a language releases or passes over it, "correction" when the operator corrects a caption,
// "retract" when the operator takes a sentence back, and "end". A line that cannot be read (the torn last
// line of a crash) is left out. A sentence as read back has the last text of every language.
struct SessionRecord {
    // A run translates into at most this many languages (the original among them when it is shown), as
    // the engine allows; a record that names more is hand-made, and the rest are left out.
    static constexpr int mostLanguages = 10;

    struct Translation {
        QString text;
        qint64 shownMs = 0; // wall-clock ms when it was shown; 0 when skipped
        QString skipped;    // why it was passed over ("failed", "slow", "shed"); empty when shown
    };
    struct Sentence {
        int number = 0;
        qint64 heardMs = 0;
        qint64 speechEndMs = 0;               // the estimated end of its speech, wall-clock ms
        QString heard;                        // as the service transcribed it
        QString corrected;                    // after the glossary's corrections: what was translated
        QMap<QString, Translation> languages; // only the run's languages
        bool typed = false;                   // typed by the operator, not heard
        bool retracted = false;               // taken back by the operator: kept here, left out of exports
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
    // A line longer than this is not one the program wrote; it is left out unread.
    static constexpr qint64 longestLine = 1 << 20;
    // A sentence waits for its languages while at most this many later sentences have come.
    static constexpr size_t mostWaiting = 500;

    // Opens the record and reads what it says of its run; false, with the reason, when it cannot.
    bool open(const QString& path, QString* problem = nullptr);
    // The next sentence; false at the end of the record.
    bool next(SessionRecord::Sentence* sentence);
    // The run, without sentences: its end, unread lines and sentence count are whole once next() is false.
    const SessionRecord& record() const { return run; }
    qsizetype sentencesRead() const { return handedOn; }
    // How much of the file has been read, from 0 to 1.
    double done() const;

private:
    bool readLine(QByteArray* line);
    void take(const QByteArray& text);
    bool complete(const SessionRecord::Sentence& sentence) const;
    // Reads the whole record once for the operator's corrections and retractions, which may come long
    // after the sentence they change.
    void readEdits();
    void applyEdits(SessionRecord::Sentence& sentence) const;

    QFile in;
    QByteArray buffer;
    qint64 size = 0;
    SessionRecord run;
    bool sawRun = false;
    std::deque<SessionRecord::Sentence> waiting;
    qint64 firstWaiting = 0;     // the place in the record of waiting.front()
    QHash<int, qint64> byNumber; // a sentence's number to its place, the last one with that number
    qsizetype handedOn = 0;
    QHash<int, QHash<QString, QString>> corrections; // a sentence's last text of each language corrected
    QSet<int> retractions;
};

// Writes a run's record as it happens. The key never reaches it: only what the run shows.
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
    // Opens folder/yyyy-MM-dd_HH-mm-ss.jsonl for the run; false, with the reason, when it cannot or when
    // even the run's first line does not fit.
    bool open(const QString& folder, const Run& run, QString* problem = nullptr);
    bool isOpen() const { return out.isOpen(); }
    QString path() const { return out.fileName(); }

    void sentence(int number, qint64 heardMs, qint64 speechEndMs, const QString& heard, const QString& corrected,
                  bool typed = false);
    void shown(int number, const QString& language, const QString& text, qint64 atMs);
    void skipped(int number, const QString& language, const QString& why, qint64 atMs);
    // The operator's new text for a sentence in one language ("Original" for the sentence itself).
    void correction(int number, const QString& language, const QString& text, int revision, qint64 atMs);
    void retraction(int number, qint64 atMs);
    // Writes the "end" line and closes the file.
    void end(qint64 atMs);

    // Once a line has not fitted, lines are left out whole until the disk has this much room again: a line
    // that fits by chance in the last of the space does not make the record flicker back.
    static constexpr qint64 roomToGoOn = 256 * 1024;
    // Told once when lines stop fitting (failing, with the system's reason: a full disk) and once when they
    // are written again.
    std::function<void(bool failing, const QString& reason)> trouble = [](bool, const QString&) {};
    // The lines of this run left out so far.
    int linesLost() const { return lost; }

    // Records older than this many days leave the folder (0 keeps them all); returns how many left.
    static int forget(const QString& folder, int days, qint64 nowMs);

private:
    bool line(const QJsonObject& object);
    // Puts one line on the disk whole, or nothing of it.
    bool put(QByteArray entry, QString* why);
    QFile out;
    qint64 whole = 0;     // where the last whole line ends
    bool failing = false; // the last line did not fit
    int lost = 0;
};

} // namespace lumora
