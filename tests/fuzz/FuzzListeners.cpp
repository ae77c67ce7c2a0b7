// What a phone or a visitor can send the listeners' server, in arbitrary read splits: request heads as the
// server reads them (resuming its search as bytes come), WebSocket frames as it takes them, and the
// messages with their resume points. Each read must stay within its bounds whatever the bytes.
#include "listeners/Wire.h"

#include <cstddef>
#include <cstdint>

using namespace lumora;

namespace {

constexpr qsizetype headLimit = 8 * 1024;
constexpr quint64 messageLimit = 512;

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void heads(const QByteArray& stream, size_t step)
{
    QByteArray in;
    qsizetype searched = 0;
    for (qsizetype at = 0; at < stream.size(); at += qsizetype(step)) {
        in += stream.mid(at, qsizetype(step));
        for (;;) {
            const wire::HeadRead read = wire::readHead(in, headLimit, searched);
            if (read.result == wire::HeadRead::NeedMore) {
                check(in.size() < headLimit);
                searched = in.size();
                break;
            }
            searched = 0;
            if (read.result != wire::HeadRead::Complete)
                return; // the server answers and closes
            check(read.consumed > 0 && read.consumed <= headLimit && read.consumed <= in.size());
            check(read.head.path.startsWith('/') && read.head.headers.size() <= wire::maxHeaderLines);
            check(read.head.contentLength >= 0);
            wire::upgradeKey(read.head);
            wire::queryValue(read.head.query, "code");
            in.remove(0, read.consumed);
        }
    }
}

void frames(const QByteArray& stream, size_t step)
{
    QByteArray in;
    QByteArray message;
    for (qsizetype at = 0; at < stream.size(); at += qsizetype(step)) {
        in += stream.mid(at, qsizetype(step));
        for (;;) {
            const qsizetype before = in.size();
            const wire::ClientFrame frame = wire::takeClientFrame(in, messageLimit);
            if (frame.result == wire::ClientFrame::NeedMore) {
                check(in.size() == before && quint64(in.size()) < messageLimit + 14 + step);
                break;
            }
            if (frame.result != wire::ClientFrame::Frame)
                return; // the server closes
            check(quint64(frame.payload.size()) <= messageLimit);
            message += frame.payload;
            if (quint64(message.size()) > messageLimit)
                return;
            if (frame.fin) {
                const wire::PhoneRequest request = wire::readPhoneRequest(message);
                check(request.after >= -1 && request.edit >= -1);
                message.clear();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte chooses what is read, the second the read size; the rest is the stream.
    const QByteArray stream(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const size_t step = 1 + data[1] % 97;
    switch (data[0] % 3) {
    case 0:
        heads(stream, step);
        break;
    case 1:
        frames(stream, step);
        break;
    default: {
        const wire::PhoneRequest request = wire::readPhoneRequest(stream);
        check(request.after >= -1 && request.edit >= -1);
        break;
    }
    }
    return 0;
}
