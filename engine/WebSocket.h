#pragma once

#include <QByteArray>
#include <QtGlobal>

// The pieces of RFC 6455 the engine's own WebSocket client and the listeners' server need, as pure functions on
// bytes: one frame codec for both sides, masking the only difference.
namespace lumora::ws {

// Frame opcodes (RFC 6455, section 5.2).
enum Opcode : quint8 { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };

// Server frames longer than this are refused instead of buffered.
constexpr quint64 maxFrameBytes = 16 * 1024 * 1024;

// One frame, FIN set: masked with the key as a client sends it, or unmasked (no key) as a server does.
QByteArray frame(quint8 opcode, const QByteArray& payload, const char* key);
// One client frame: FIN set, masked with the given key.
QByteArray clientFrame(quint8 opcode, const QByteArray& payload, const char key[4]);

// One frame read from the front of a peer's bytes, either side's.
struct Frame {
    // Malformed: a 64-bit length with its top bit set, which no peer may send.
    enum Result { Whole, NeedMore, TooLarge, Malformed };
    Result result = NeedMore;
    // What the first two bytes say, as soon as they came, so that a reader may refuse a frame before the rest.
    bool headKnown = false;
    bool fin = false;
    quint8 reserved = 0; // the three RSV bits
    quint8 opcode = 0;
    bool masked = false;
    quint8 lengthCode = 0; // the seven-bit length: 126 and 127 announce a longer one
    QByteArray payload;    // unmasked
};
// Takes one frame from the front of rx when it is whole and its payload at most maxPayload; leaves rx as it
// was otherwise. A masked payload is unmasked.
Frame readFrame(QByteArray& rx, quint64 maxPayload);

// One frame taken from the server's bytes, or why none could be.
struct ServerFrame {
    enum Result { Frame, NeedMore, TooLarge };
    Result result = NeedMore;
    bool fin = false;
    quint8 opcode = 0;
    QByteArray payload; // unmasked
};

// Takes one frame from the front of rx when it is complete; leaves rx untouched otherwise.
ServerFrame takeFrame(QByteArray& rx);

// The Sec-WebSocket-Accept value a server must answer to the given Sec-WebSocket-Key.
QByteArray acceptFor(const QByteArray& key);

// The value of a header in a response head (case-insensitive name), or empty.
QByteArray headerValue(const QByteArray& head, const QByteArray& name);

} // namespace lumora::ws
