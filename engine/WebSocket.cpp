#include "engine/WebSocket.h"

#include <QCryptographicHash>
#include <QList>

namespace lumora::ws {

QByteArray frame(quint8 opcode, const QByteArray& payload, const char* key)
{
    const quint64 length = quint64(payload.size());
    const char mask = key ? char(0x80) : char(0);
    QByteArray out;
    out.reserve(payload.size() + 14);
    out.append(char(0x80 | opcode));
    if (length < 126) {
        out.append(char(mask | char(length)));
    } else if (length < 65536) {
        out.append(char(mask | 126));
        out.append(char(length >> 8));
        out.append(char(length & 0xFF));
    } else {
        out.append(char(mask | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((length >> shift) & 0xFF));
    }
    if (!key)
        return out.append(payload);
    out.append(key, 4);
    const qsizetype start = out.size();
    out.append(payload);
    char* data = out.data() + start;
    for (qsizetype i = 0; i < payload.size(); ++i)
        data[i] = char(data[i] ^ key[i % 4]);
    return out;
}

QByteArray clientFrame(quint8 opcode, const QByteArray& payload, const char key[4])
{
    return frame(opcode, payload, key);
}

Frame readFrame(QByteArray& rx, quint64 maxPayload)
{
    Frame frame;
    if (rx.size() < 2)
        return frame;
    const auto* bytes = reinterpret_cast<const uchar*>(rx.constData());
    frame.headKnown = true;
    frame.fin = bytes[0] & 0x80;
    frame.reserved = (bytes[0] >> 4) & 0x07;
    frame.opcode = bytes[0] & 0x0F;
    frame.masked = bytes[1] & 0x80;
    frame.lengthCode = bytes[1] & 0x7F;
    quint64 length = frame.lengthCode;
    quint64 header = 2;
    if (length == 126) {
        if (rx.size() < 4)
            return frame;
        length = (quint64(bytes[2]) << 8) | bytes[3];
        header = 4;
    } else if (length == 127) {
        if (rx.size() < 10)
            return frame;
        if (bytes[2] & 0x80) {
            frame.result = Frame::Malformed;
            return frame;
        }
        length = 0;
        for (int i = 2; i < 10; ++i)
            length = (length << 8) | bytes[i];
        header = 10;
    }
    if (length > maxPayload) {
        frame.result = Frame::TooLarge;
        return frame;
    }
    const quint64 keyBytes = frame.masked ? 4 : 0;
    if (quint64(rx.size()) < header + keyBytes + length)
        return frame;
    frame.payload = rx.mid(qsizetype(header + keyBytes), qsizetype(length));
    if (frame.masked) {
        const char* key = rx.constData() + header;
        char* data = frame.payload.data();
        for (qsizetype i = 0; i < frame.payload.size(); ++i)
            data[i] = char(data[i] ^ key[i % 4]);
    }
    rx.remove(0, qsizetype(header + keyBytes + length));
    frame.result = Frame::Whole;
    return frame;
}

ServerFrame takeFrame(QByteArray& rx)
{
    // A length with its top bit set is past any limit: refused as too large, as any over the limit is.
    Frame read = readFrame(rx, maxFrameBytes);
    ServerFrame frame;
    frame.result = read.result == Frame::Whole      ? ServerFrame::Frame
                   : read.result == Frame::NeedMore ? ServerFrame::NeedMore
                                                    : ServerFrame::TooLarge;
    if (frame.result == ServerFrame::Frame) {
        frame.fin = read.fin;
        frame.opcode = read.opcode;
        frame.payload = std::move(read.payload);
    }
    return frame;
}

QByteArray acceptFor(const QByteArray& key)
{
    return QCryptographicHash::hash(QByteArray(key + QByteArrayLiteral("258EAFA5-E914-47DA-95CA-C5AB0DC85B11")),
                                    QCryptographicHash::Sha1)
        .toBase64();
}

QByteArray headerValue(const QByteArray& head, const QByteArray& name)
{
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace lumora::ws
