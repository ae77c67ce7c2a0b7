#include "listeners/Wire.h"

#include "engine/WebSocket.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <limits>

namespace lumora::wire {

namespace {

bool isTokenChar(char c)
{
    // Bytes from 0x80 up, negative where char is signed, fall outside these ranges, so only ASCII
    // passes.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    // An empty name would pass the loop below untested.
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

// Whether a comma-separated header value names the token, in any case.
bool listsToken(const QByteArray& value, QByteArrayView token)
{
    // Whole elements are compared, so "keep-alive, Upgrade" lists "upgrade" but "upgrades" does
    // not.
    for (const QByteArray& part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The request line and header lines of a head without its blank line; false when they are not HTTP/1.x.
bool parseLines(QByteArrayView text, RequestHead& head, bool& tooMany)
{
    // The caller cut off the closing blank line, so the last line has no CRLF after it: a negative
    // end marks it, both here and in the header loop.
    qsizetype start = 0;
    qsizetype end = text.indexOf("\r\n");
    const QByteArrayView requestLine = text.first(end < 0 ? text.size() : end);
    const qsizetype firstSpace = requestLine.indexOf(' ');
    const qsizetype lastSpace = requestLine.lastIndexOf(' ');
    // Refuses an empty method, a line with fewer than two spaces and an empty target. In "GET /
    // HTTP/1.1" the spaces are at 3 and 5, which leaves one byte of target at 4.
    if (firstSpace <= 0 || lastSpace <= firstSpace + 1)
        return false;
    head.method = requestLine.first(firstSpace).toByteArray();
    const QByteArrayView target = requestLine.sliced(firstSpace + 1, lastSpace - firstSpace - 1);
    const QByteArrayView version = requestLine.sliced(lastSpace + 1);
    if (!isToken(head.method) || !target.startsWith('/') || target.contains(' '))
        return false;
    if (version == "HTTP/1.0")
        head.http10 = true;
    else if (version != "HTTP/1.1")
        return false;
    // The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
    // be refused as control characters.
    for (char c : target)
        if (uchar(c) <= 0x20 || uchar(c) == 0x7F)
            return false;
    // The path stays percent-encoded, and the query is kept without its question mark.
    const qsizetype question = target.indexOf('?');
    head.path = target.first(question < 0 ? target.size() : question).toByteArray();
    if (question >= 0)
        head.query = target.sliced(question + 1).toByteArray();

    bool sawLength = false;
    while (end >= 0) {
        start = end + 2;
        end = text.indexOf("\r\n", start);
        const QByteArrayView line = text.sliced(start, (end < 0 ? text.size() : end) - start);
        // Checked before the line is parsed, so exactly maxHeaderLines are accepted; the flag lets
        // readHead report one more as too large rather than malformed.
        if (head.headers.size() >= maxHeaderLines) {
            tooMany = true;
            return false;
        }
        const qsizetype colon = line.indexOf(':');
        // No space before the colon and no folded lines: both let two readers see two different requests.
        if (colon <= 0 || !isToken(line.first(colon)))
            return false;
        // Lowercased once here, which lets header() compare names exactly.
        const QByteArray name = line.first(colon).toByteArray().toLower();
        const QByteArray value = line.sliced(colon + 1).toByteArray().trimmed();
        // Lines are split at CRLF only, so a lone CR or LF inside a value is still there to be
        // caught.
        for (char c : value)
            if ((uchar(c) < 0x20 && c != '\t') || uchar(c) == 0x7F)
                return false;
        if (name == "content-length") {
            for (const QByteArray& part : value.split(',')) {
                const QByteArray digits = part.trimmed();
                // Eighteen digits always fit a qint64, so the conversion below cannot overflow. An
                // empty value gives one empty part and is refused.
                bool number = !digits.isEmpty() && digits.size() <= 18;
                for (char c : digits)
                    number = number && c >= '0' && c <= '9';
                if (!number)
                    return false;
                const qint64 length = digits.toLongLong();
                // Two lengths that disagree leave the body's end to whoever reads it: refused.
                if (sawLength && length != head.contentLength)
                    return false;
                head.contentLength = length;
                sawLength = true;
            }
        } else if (name == "transfer-encoding") {
            // Set whatever the value says; the coding's name is not looked at.
            head.chunked = true;
        }
        head.headers.append({name, value});
    }
    return true;
}

} // namespace

// The name must be given in lower case, as the stored ones are. Of repeated headers the first
// wins, and a missing one gives an empty value.
QByteArray RequestHead::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key == name)
            return value;
    return {};
}

bool RequestHead::keepAlive() const
{
    // "close" wins over "keep-alive" when both are listed. Without either, HTTP/1.1 stays open and
    // HTTP/1.0 closes.
    const QByteArray connection = header("connection");
    if (listsToken(connection, "close"))
        return false;
    return !http10 || listsToken(connection, "keep-alive");
}

bool RequestHead::upgrade() const
{
    return listsToken(header("upgrade"), "websocket");
}

HeadRead readHead(const QByteArray& bytes, qsizetype limit, qsizetype searched)
{
    HeadRead read;
    // Empty lines before a request are allowed, and count against the limit like the rest.
    qsizetype begin = 0;
    while (bytes.size() >= begin + 2 && bytes[begin] == '\r' && bytes[begin + 1] == '\n')
        begin += 2;
    const QByteArrayView window = QByteArrayView(bytes).first(qMin(bytes.size(), limit));
    const qsizetype end = window.indexOf("\r\n\r\n", qMax(begin, searched - 3));
    // A line ended by a bare LF or a bare CR is read differently by different servers: refused, at once.
    for (qsizetype i = qMax(qsizetype(0), searched - 1), last = end < 0 ? window.size() : end; i < last; ++i) {
        const bool bareFeed = window[i] == '\n' && (i == 0 || window[i - 1] != '\r');
        const bool bareReturn = window[i] == '\r' && i + 1 < window.size() && window[i + 1] != '\n';
        if (bareFeed || bareReturn) {
            read.result = HeadRead::Malformed;
            return read;
        }
    }
    if (end < 0) {
        read.result = bytes.size() >= limit ? HeadRead::TooLarge : HeadRead::NeedMore;
        return read;
    }
    read.consumed = end + 4;
    bool tooMany = false;
    if (!parseLines(QByteArrayView(bytes).sliced(begin, end - begin), read.head, tooMany)) {
        read.result = tooMany ? HeadRead::TooLarge : HeadRead::Malformed;
        read.head = {};
        return read;
    }
    read.result = HeadRead::Complete;
    return read;
}

QString queryValue(const QByteArray& query, const QByteArray& name)
{
    // Split before decoding, so that an encoded "&" or "=" stays part of its value. The first pair
    // with the name wins; a name without "=" gives an empty value.
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = pair.left(equals < 0 ? pair.size() : equals);
        if (QByteArray::fromPercentEncoding(key) != name)
            continue;
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        // Must come before the percent-decoding, or a real plus would be lost: "a%2Bb+c" becomes
        // "a+b c".
        value.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return {};
}

// Returns the key as the client wrote it, since the accept value is computed from that text and
// not from the decoded bytes. Empty means the request is not a valid upgrade.
QByteArray upgradeKey(const RequestHead& head)
{
    if (head.method != "GET" || !head.upgrade() || !listsToken(head.header("connection"), "upgrade") ||
        head.header("sec-websocket-version") != "13")
        return {};
    const QByteArray key = head.header("sec-websocket-key");
    // The decoder skips invalid characters by default; with this flag they make it fail.
    const auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 16 ? key : QByteArray();
}

ClientFrame takeClientFrame(QByteArray& rx, quint64 maxPayload)
{
    ClientFrame frame;
    ws::Frame read = ws::readFrame(rx, maxPayload);
    if (!read.headKnown)
        return frame;
    frame.fin = read.fin;
    frame.opcode = read.opcode;
    // A server must close on an unmasked frame: the mask keeps a client's bytes from steering proxies.
    if (!read.masked) {
        frame.result = ClientFrame::Unmasked;
        return frame;
    }
    const bool control = frame.opcode & 0x08;
    const bool knownOpcode = frame.opcode <= Binary || (frame.opcode >= Close && frame.opcode <= Pong);
    if (read.reserved || !knownOpcode || (control && (!frame.fin || read.lengthCode > 125)) ||
        read.result == ws::Frame::Malformed) {
        frame.result = ClientFrame::Malformed;
        return frame;
    }
    if (read.result == ws::Frame::TooLarge)
        frame.result = ClientFrame::TooLarge;
    else if (read.result == ws::Frame::Whole)
        frame.result = ClientFrame::Frame;
    frame.payload = std::move(read.payload);
    return frame;
}

QByteArray serverFrame(quint8 opcode, const QByteArray& payload)
{
    return ws::frame(opcode, payload, nullptr);
}

quint16 closeAnswer(const QByteArray& payload)
{
    if (payload.isEmpty())
        return closeNormal;
    if (payload.size() < 2)
        return closeProtocolError;
    const quint16 code = quint16((uchar(payload[0]) << 8) | uchar(payload[1]));
    // The codes an endpoint may send (RFC 6455, section 7.4): 1004 to 1006 and 1015 never go on the wire.
    const bool valid =
        (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
    if (!valid || !QByteArrayView(payload).sliced(2).isValidUtf8())
        return closeProtocolError;
    return code;
}

bool sameOrigin(const RequestHead& head)
{
    const QByteArray origin = head.header("origin");
    if (origin.isEmpty())
        return true; // not a browser's page: nothing to tell
    const QByteArray host = head.header("host");
    return !host.isEmpty() && (origin.compare(QByteArray("http://" + host), Qt::CaseInsensitive) == 0 ||
                               origin.compare(QByteArray("https://" + host), Qt::CaseInsensitive) == 0);
}

// Anything but a JSON object leaves valid unset. A missing or mistyped field does not: it becomes
// an empty string, or -1 for the numbers.
PhoneRequest readPhoneRequest(const QByteArray& text)
{
    PhoneRequest request;
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return request;
    const QJsonObject message = document.object();
    request.valid = true;
    request.language = message.value(QStringLiteral("language")).toString();
    request.code = message.value(QStringLiteral("code")).toString();
    request.run = message.value(QStringLiteral("run")).toDouble(-1);
    // JSON numbers are doubles: one past what a sentence number can be asks for nothing, not everything.
    const auto count = [&message](const QString& name) -> qint64 {
        const double value = message.value(name).toDouble(-1);
        if (!std::isfinite(value) || value < 0)
            return -1;
        // The bound lies below the qint64 maximum of about 9.22e18, so the cast below stays
        // defined. Fractions round down: 5.7 gives 5.
        if (value >= 9.0e18)
            return std::numeric_limits<qint64>::max();
        return qint64(std::floor(value));
    };
    request.after = count(QStringLiteral("after"));
    request.edit = count(QStringLiteral("edit"));
    return request;
}

} // namespace lumora::wire
