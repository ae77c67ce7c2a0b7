#include "records/LineParsers.h"

#include "records/SessionRecord.h"

#include <QByteArrayMatcher>
#include <algorithm>
#include <cstring>
#include <system_error>

namespace lumora {

namespace {

// Pieces in the ring for each thread: one being read and one read, waiting for the caller.
constexpr int piecesEach = 2;
// A line that goes on past its piece is read on in blocks of this many bytes: most lines end within the first.
constexpr qint64 blockBytes = 4 * 1024;

// Where a line that starts at `at` of bytes ends: its first LF or CR, else bytes' end.
qsizetype lineEnd(const char* bytes, qsizetype at, qsizetype size)
{
    // memchr looks at many bytes at once; a CR is looked for only before the LF.
    const auto* lf = static_cast<const char*>(std::memchr(bytes + at, '\n', size_t(size - at)));
    const qsizetype scanned = (lf ? lf - bytes : size) - at;
    const auto* cr = static_cast<const char*>(std::memchr(bytes + at, '\r', size_t(scanned)));
    return cr ? cr - bytes : at + scanned;
}

} // namespace

bool readRecordLine(QByteArrayView text, RecordLine* line, const NeededTexts& needed)
{
    if (text.isValidUtf8())
        return RecordLine::read(text, line, needed);
    return RecordLine::read(QString::fromUtf8(text).toUtf8(), line, needed);
}

bool mayBeEdit(QByteArrayView text)
{
    static const QByteArrayMatcher correction("\"correction\"");
    static const QByteArrayMatcher retract("\"retract\"");
    return correction.indexIn(text.data(), text.size()) >= 0 || retract.indexIn(text.data(), text.size()) >= 0;
}

LineParsers::LineParsers(const QString& path, qint64 start, int threads, Lines lines, const NeededTexts& texts,
                         qint64 piece)
    : from(start), size(QFile(path).size()), pieceBytes(std::max<qint64>(1, piece)),
      pieces(size > start ? (size - start + pieceBytes - 1) / pieceBytes : 0), which(lines), needed(texts)
{
    for (int k = 0; k < threads; ++k) {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly))
            break;
        files.push_back(std::move(file));
    }
    ring.resize(files.size() * piecesEach);
    room.resize(files.size());
    try {
        for (size_t k = 0; k < files.size(); ++k)
            workers.emplace_back([this, k] { work(*files[k], qint64(k)); });
    } catch (const std::system_error&) {
        // Each thread has pieces of its own: without all of them, the caller reads the lines itself.
        stopWorkers();
    }
}

void LineParsers::stopWorkers()
{
    {
        std::lock_guard held(mutex);
        ending = true;
        for (std::condition_variable& wake : room)
            wake.notify_all();
    }
    for (std::thread& worker : workers)
        worker.join();
    workers.clear();
}

LineParsers::~LineParsers()
{
    stopWorkers();
}

LineParsers::Piece* LineParsers::next()
{
    std::unique_lock held(mutex);
    released = taken; // the piece handed on last
    // Its place is free for the piece a ring's length after it, which only its thread reads.
    if (!workers.empty())
        room[size_t((released + qint64(ring.size()) - 1) % qint64(workers.size()))].notify_one();
    if (taken >= pieces || workers.empty())
        return nullptr;
    Piece& piece = ring[size_t(taken % qint64(ring.size()))];
    done.wait(held, [&piece] { return piece.read; });
    piece.read = false; // until the piece after a ring's length is read into its place
    ++taken;
    reachedAt = std::min(size, from + taken * pieceBytes);
    return &piece;
}

void LineParsers::work(QFile& file, qint64 thread)
{
    // Every thread's pieces in turn, so that a place in the ring is always the same thread's: what it holds is
    // freed where it was made, as malloc's arenas are quickest at.
    const auto threads = qint64(ring.size()) / piecesEach;
    QByteArray bytes; // the piece's, its room kept from one to the next
    for (qint64 index = thread; index < pieces; index += threads) {
        std::unique_lock held(mutex);
        room[size_t(thread)].wait(held, [&] { return ending || index < released + qint64(ring.size()); });
        if (ending)
            return;
        Piece& piece = ring[size_t(index % qint64(ring.size()))];
        held.unlock();
        readPiece(file, index, piece, bytes);
        held.lock();
        piece.read = true;
        done.notify_one(); // the caller, the only one who waits for a piece
    }
}

void LineParsers::readPiece(QFile& file, qint64 index, Piece& piece, QByteArray& bytes) const
{
    piece.lines.clear(); // what the caller left of them
    piece.unread = 0;
    const qint64 begin = from + index * pieceBytes;
    const qint64 first = begin > 0 ? begin - 1 : 0; // with the byte before, which tells whether a line starts
    if (!file.seek(first))
        return;
    bytes.resize(std::min(size, begin + pieceBytes) - first);
    bytes.resize(std::max<qint64>(0, file.read(bytes.data(), bytes.size())));
    const char* b = bytes.constData();
    const qsizetype n = bytes.size();
    // A line starts at the file's start, after a LF, and after a CR that no LF follows.
    const auto starts = [&](qsizetype i) {
        return first + i == 0 || b[i - 1] == '\n' || (b[i - 1] == '\r' && b[i] != '\n');
    };
    qsizetype at = begin - first;
    while (at < n && !starts(at))
        ++at;
    while (at < n) {
        const qsizetype end = lineEnd(b, at, n);
        if (end < n) {
            keep(QByteArrayView(b + at, end - at), first + at, end - at > RecordReader::longestLine, piece);
            at = end + 1;
            if (b[end] == '\r' && at < n && b[at] == '\n')
                ++at; // a LF after a CR ends the same line
            continue;
        }
        // The piece's last line goes on past it: read on to its end.
        QByteArray line(b + at, n - at);
        bool tooLong = line.size() > RecordReader::longestLine;
        for (;;) {
            const QByteArray more = file.read(blockBytes);
            if (more.isEmpty())
                break;
            const qsizetype stop = lineEnd(more.constData(), 0, more.size());
            if (!tooLong && line.size() + stop <= RecordReader::longestLine)
                line.append(more.constData(), stop);
            else
                tooLong = true;
            if (stop < more.size())
                break;
        }
        keep(line, first + at, tooLong, piece);
        break;
    }
}

void LineParsers::keep(QByteArrayView text, qint64 place, bool tooLong, Piece& piece) const
{
    const bool edit = which == Lines::Edits && !tooLong && mayBeEdit(text);
    if (which == Lines::Edits && (tooLong || (!edit && !text.contains("\"run\""))))
        return;
    Parsed parsed;
    if (tooLong || !readRecordLine(text, &parsed.line, needed)) {
        if (which == Lines::All && (tooLong || !text.trimmed().isEmpty()))
            ++piece.unread;
        return;
    }
    parsed.place = place;
    parsed.mayBeEdit = edit;
    QStringList& languages = parsed.line.languages;
    if (parsed.line.type != RecordLine::Type::Run)
        languages.clear();
    else if (which == Lines::All)
        keepLanguages(&languages, &parsed.droppedLanguages);
    else
        languages = editableLanguages(languages);
    piece.lines.push_back(std::move(parsed));
}

void keepLanguages(QStringList* languages, int* dropped)
{
    QStringList kept;
    for (const QString& language : std::as_const(*languages)) {
        if (language.trimmed().isEmpty() || kept.contains(language, Qt::CaseInsensitive))
            continue;
        if (kept.size() < SessionRecord::mostLanguages)
            kept << language;
        else
            ++*dropped;
    }
    *languages = kept;
}

QStringList editableLanguages(const QStringList& languages)
{
    QStringList editable;
    for (const QString& language : languages)
        if (editable.size() < SessionRecord::mostLanguages && !editable.contains(language))
            editable << language;
    return editable;
}

} // namespace lumora
