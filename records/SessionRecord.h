#pragma once

#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

namespace lumora {

// A run's record as read back: what the run was, and every sentence with what each language showed.
//
// On disk, one JSON object a line (JSON Lines), appended as things happen and each line flushed to the
// disk before the next: {"type":"run",...} first, then "sentence" when a sentence is accepted, "shown" or
// "skipped" when a language releases or passes over it, and "end". A line that cannot be read (the torn
// last line of a crash) is left out.
struct SessionRecord {
    struct Translation {
        QString text;
        qint64 shownMs = 0; // wall-clock ms when it was shown; 0 when skipped
        QString skipped;    // why it was passed over ("failed", "slow", "shed"); empty when shown
    };
    struct Sentence {
        int number = 0;
        qint64 heardMs = 0;
        qint64 speechEndMs = 0; // the estimated end of its speech, wall-clock ms
        QString heard;          // as the service transcribed it
        QString corrected;      // after the glossary's corrections: what was translated
        QMap<QString, Translation> languages;
    };

    QString path;
    qint64 startedMs = 0;
    qint64 endedMs = 0; // the "end" line, else the last line's time
    QString speaks;     // the spoken language's code; empty for automatic detection
    QStringList languages;
    QString mode;
    QString models;
    bool rehearsal = false;
    QString file;                    // the rehearsal's file name
    std::vector<Sentence> sentences; // in spoken order
    int unreadLines = 0;

    // Reads a record; an unreadable file gives an empty record with the reason in problem.
    static SessionRecord read(const QString& path, QString* problem = nullptr);
    // The records in a folder, newest first.
    static QStringList inFolder(const QString& folder);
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
    // Opens folder/yyyy-MM-dd_HH-mm-ss.jsonl for the run; false, with the reason, when it cannot.
    bool open(const QString& folder, const Run& run, QString* problem = nullptr);
    bool isOpen() const { return out.isOpen(); }
    QString path() const { return out.fileName(); }

    void sentence(int number, qint64 heardMs, qint64 speechEndMs, const QString& heard, const QString& corrected);
    void shown(int number, const QString& language, const QString& text, qint64 atMs);
    void skipped(int number, const QString& language, const QString& why, qint64 atMs);
    // Writes the "end" line and closes the file.
    void end(qint64 atMs);

    // Records older than this many days leave the folder (0 keeps them all); returns how many left.
    static int forget(const QString& folder, int days, qint64 nowMs);

private:
    void line(const QJsonObject& object);
    QFile out;
};

} // namespace lumora
