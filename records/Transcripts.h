#pragma once

#include "records/SessionRecord.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace lumora::transcripts {

// Subtitle lines hold at most this many characters, and a cue at most this many lines.
constexpr int lineWidth = 42;
constexpr int cueLines = 2;
// A cue shows until the next one starts, and never longer than this.
constexpr qint64 longestCueMs = 7000;

// The original language's name in a record: the sentences as heard and corrected.
QString originalName();
// The languages a record can be exported in: the original first, then the run's.
QStringList languagesOf(const SessionRecord& record);
// The text a language shows for a sentence: its translation, the corrected sentence for the original;
// empty when it was skipped.
QString textOf(const SessionRecord::Sentence& sentence, const QString& language);

// The words of a text in lines of at most width characters (a longer word is cut).
QStringList wrap(const QString& text, int width = lineWidth);

struct Cue {
    qint64 startMs = 0; // from the run's start
    qint64 endMs = 0;
    QString text; // at most cueLines lines, joined by line feeds
};
// A language's cues: each sentence from the estimated end of its speech, until the next starts or for at
// most longestCueMs; a sentence longer than one cue is shown in several, its time shared by their lengths.
std::vector<Cue> cues(const SessionRecord& record, const QString& language);
QString srt(const std::vector<Cue>& cues);
QString webVtt(const std::vector<Cue>& cues);

enum class Layout {
    SentenceBySentence,      // each sentence with every language under it
    OneLanguageAfterAnother, // the whole original, then each language whole
};
// Plain text with the time of each sentence from the run's start.
QString plainText(const SessionRecord& record, Layout layout);

} // namespace lumora::transcripts
