#pragma once

#include "engine/WebSocket.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

// What the listeners' server reads from and writes to a phone, as pure functions on bytes: request heads,
// the phone's WebSocket frames and messages, and the answers. Everything here is fed by strangers on the
// church's network, so every length is bounded before it is trusted.
namespace lumora::wire {

// The most header lines a request head may have; a browser sends about fifteen.
constexpr int maxHeaderLines = 100;

// A request head, read whole.
struct RequestHead {
    QByteArray method;
    QByteArray path; // without the query
    QByteArray query;
    bool http10 = false;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    qint64 contentLength = 0;
    bool chunked = false; // a body in chunks follows

    // The value of a header (name in lower case), or empty.
    QByteArray header(const QByteArray& name) const;
    // Whether the connection may take another request after this one's answer.
    bool keepAlive() const;
    // Whether it asks for a WebSocket, whatever else is wrong with it.
    bool upgrade() const;
};

// What reading a head from the front of a connection's bytes gave.
struct HeadRead {
    enum Result { NeedMore, Complete, TooLarge, Malformed };
    Result result = NeedMore;
    qsizetype consumed = 0; // bytes of the head, with its blank line
    RequestHead head;
};

// Reads the head at the front of bytes, at most limit bytes with its blank line however the bytes arrived.
// The blank line is looked for from `searched` on (what an earlier call for the same head saw already), so
// that a head trickling in a byte at a time is not read again and again.
HeadRead readHead(const QByteArray& bytes, qsizetype limit, qsizetype searched = 0);

// A value of a query ("a=1&code=4821"), decoded; empty when missing.
QString queryValue(const QByteArray& query, const QByteArray& name);

// The Sec-WebSocket-Key of a valid upgrade to WebSocket version 13, or empty when it is not one.
QByteArray upgradeKey(const RequestHead& head);

// WebSocket opcodes (RFC 6455, section 5.2), the engine's codec's.
using Opcode = ws::Opcode;
using ws::Binary, ws::Close, ws::Continuation, ws::Ping, ws::Pong, ws::Text;

// One frame from a phone, or why none could be taken.
struct ClientFrame {
    enum Result { Frame, NeedMore, TooLarge, Unmasked, Malformed };
    Result result = NeedMore;
    bool fin = false;
    quint8 opcode = 0;
    QByteArray payload; // unmasked
};

// Takes one frame from the front of rx when it is whole; leaves rx as it was otherwise. A client must mask
// its frames; reserved bits, unknown opcodes and control frames that are long or in pieces are malformed.
ClientFrame takeClientFrame(QByteArray& rx, quint64 maxPayload);

// A frame as a server sends it: whole, unmasked.
QByteArray serverFrame(quint8 opcode, const QByteArray& payload);

// Close status codes the server sends (RFC 6455, section 7.4.1).
constexpr quint16 closeNormal = 1000;
constexpr quint16 closeProtocolError = 1002;
constexpr quint16 closeBadText = 1007;
constexpr quint16 closeTooBig = 1009;

// The code a phone's close frame is answered with: its own when valid, a protocol error when its code is not one
// an endpoint may send, it is one byte long, or its reason is not UTF-8.
quint16 closeAnswer(const QByteArray& payload);

// Whether a browser's page that sent the request came from the server itself: no Origin (not a browser), or
// one naming the Host the request went to.
bool sameOrigin(const RequestHead& head);

// What a phone asks: the language to follow from the sentence after `after` (-1: from the start) of run
// `run`, with the access code, and the corrections and retractions after the edit numbered `edit` (-1:
// every one) of what it has. A number past any sentence or edit asks for nothing of the past.
struct PhoneRequest {
    bool valid = false; // a JSON object at all
    QString language;
    qint64 after = -1;
    qint64 edit = -1;
    double run = -1;
    QString code;
};
PhoneRequest readPhoneRequest(const QByteArray& text);

} // namespace lumora::wire
