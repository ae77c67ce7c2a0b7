// Either side's bytes in arbitrary read splits through the one frame reader (the engine's client reads a
// server's frames with it, the phones' server a phone's masked ones) and message assembly.
#include "engine/WebSocket.h"

#include <cstddef>
#include <cstdint>

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the read size; the rest is the stream.
    const size_t step = 1 + data[0] % 64;
    QByteArray rx;
    QByteArray message;
    for (size_t at = 1; at < size; at += step) {
        rx.append(reinterpret_cast<const char*>(data + at), qsizetype(std::min(step, size - at)));
        // The same bytes as a phone's, through the reader the phones' server uses, with its small limit.
        QByteArray phone = rx;
        for (lumora::ws::Frame read = lumora::ws::readFrame(phone, 512); read.result == lumora::ws::Frame::Whole;
             read = lumora::ws::readFrame(phone, 512))
            if (quint64(read.payload.size()) > 512)
                __builtin_trap();
        for (;;) {
            lumora::ws::ServerFrame frame = lumora::ws::takeFrame(rx);
            if (frame.result != lumora::ws::ServerFrame::Frame)
                break;
            if (frame.opcode <= 1) {
                message += frame.payload;
                if (frame.fin)
                    message.clear();
            }
        }
    }
    return 0;
}
