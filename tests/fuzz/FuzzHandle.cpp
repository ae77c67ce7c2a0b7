// Arbitrary service messages through the transcription session, in both modes, into the segmenter.
#include "engine/TranscriptionSession.h"
#include "pipeline/Segmenter.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

using namespace lumora;

// Feeds fuzzer bytes to a fresh session on each run, whose delta and transcript callbacks pass
// text on to a segmenter. The first byte picks the starting state and the rest becomes messages.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    lumora::TranscriptionSession session(
        {QString(), false, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("k")});
    lumora::Segmenter segmenter;
    // The low bits of this byte also choose the opening messages below, so 3 gives mode 0 with
    // both, and 4 gives mode 1 with neither.
    segmenter.setMode(lumora::SegmentMode(data[0] % 3), QString());
    int segments = 0;
    segmenter.onEmit = [&](const QString&) { ++segments; };
    session.delta = [&](const QString& delta) { segmenter.addDelta(delta); };
    session.transcript = [&](const QString& transcript) { segmenter.addFinal(transcript); };
    if (data[0] & 1)
        session.handle(R"({"type":"error","error":{"message":"continuous refused"}})");
    if (data[0] & 2)
        session.handle(R"({"type":"session.updated"})");
    // Several messages: split at every 0x00 byte.
    const QByteArray all(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // Adjacent zeros, or an input of one byte, give an empty message, which is handled too.
    for (const QByteArray& message : all.split('\0'))
        session.handle(message);
    // Computes the time from the segmenter's own values, so no run has to wait for a real pause.
    segmenter.flushPause(segmenter.lastMs() + segmenter.maxPauseMs());
    return 0;
}
