#pragma once

#include <QByteArray>
#include <QtGlobal>

// The pieces of RFC 6455 the engine's own WebSocket client needs, as pure functions on bytes.
namespace lumora::ws {

// Frame opcodes (RFC 6455, section 5.2).
enum Opcode : quint8 { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };

// Server frames longer than this are refused instead of buffered.
constexpr quint64 maxFrameBytes = 16 * 1024 * 1024;

// One client frame: FIN set, masked with the given key.
QByteArray clientFrame(quint8 opcode, const QByteArray& payload, const char key[4]);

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
