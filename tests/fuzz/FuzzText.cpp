// The glossary parser and corrections, and the segmenter fed arbitrary deltas and finals.
#include "pipeline/Glossary.h"
#include "pipeline/Noise.h"
#include "pipeline/Segmenter.h"

#include <cstddef>
#include <cstdint>

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const lumora::Glossary glossary = lumora::Glossary::parse(text);
    lumora::Glossary::apply(text, glossary.before);
    lumora::Glossary::apply(text, glossary.after);
    lumora::isNoise(text);

    lumora::Segmenter segmenter;
    QString emitted;
    segmenter.onEmit = [&](const QString& segment) {
        if (segment.isEmpty() || segment != segment.trimmed())
            __builtin_trap(); // segments are trimmed and never empty
        emitted += segment;
    };
    segmenter.setMode(lumora::SegmentMode(data[0] % 3), QString::fromLatin1(data[1] & 1 ? "ja" : "es"));
    // Pieces separated by "|" are deltas, by "#" finals; "~" is a pause.
    qint64 now = 0;
    QString piece;
    for (const QChar c : text) {
        if (c == u'|' || c == u'#' || c == u'~') {
            if (c == u'|')
                segmenter.addDelta(piece);
            else if (c == u'#')
                segmenter.addFinal(piece);
            else
                segmenter.flushPause(now += 5000);
            piece.clear();
        } else {
            piece += c;
        }
    }
    segmenter.addDelta(piece);
    segmenter.cut();
    return 0;
}
