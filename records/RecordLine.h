#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

namespace lumora {

// The texts a reading of a record's line needs: the quick reader reads past the others, which may then be left
// empty. A reader that makes some languages' files needs only theirs, and never what the service heard.
struct NeededTexts {
    bool heard = true;
    const QStringList* languages = nullptr; // the languages whose "text" is needed; null for all
};

// One line of a session record, as far as reading a record uses it. Each value is what QJsonDocument gives
// for the line (a missing or mistyped one is empty, zero or false; a key given twice takes its last value),
// and the texts an export shows (heard, corrected, text) are cleaned: control characters (C0, DEL, C1) and
// line or paragraph separators become spaces, bidirectional embeddings, overrides and isolates go, as they
// could turn the text around them in a viewer, and white space is simplified.
struct RecordLine {
    enum class Type { None, Run, Sentence, Shown, Skipped, Correction, Retract, End, Other };
    Type type = Type::None;    // None: the line is not a JSON object with a text "type"
    std::optional<int> number; // "n" when it is an integer an int holds
    double at = 0;
    double started = 0;
    double speechEnd = 0;
    QString heard;
    QString corrected;
    QString language;
    QString text;
    QString why;
    QString speaks;
    QString mode;
    QString models;
    QString file;
    QStringList languages; // each one's text, "" for one that is not
    bool typed = false;
    bool rehearsal = false;

    // Reads a line of valid UTF-8 (without its line end); false when it is not a JSON object with a type.
    static bool read(QByteArrayView bytes, RecordLine* line, const NeededTexts& needed = {});
    // The quick reader alone: false when it leaves the line to QJsonDocument (anything beyond the lines the
    // program writes and plain hand edits: an unusual escape or number, nesting, a byte order mark, a key
    // with an escape, or a line that is not valid JSON at all). What it reads, QJsonDocument reads the same,
    // but for the texts not needed.
    static bool readQuickly(QByteArrayView bytes, RecordLine* line, const NeededTexts& needed = {});
    // QJsonDocument alone: false when the line is not JSON.
    static bool readByQt(QByteArrayView bytes, RecordLine* line);
};

} // namespace lumora
