#include "listeners/Messages.h"

#include "engine/WebSocket.h"
#include "listeners/Wire.h"

#include <QJsonDocument>

namespace lumora {

namespace {

QByteArray textFrame(const QJsonObject& message)
{
    return wire::serverFrame(wire::Text, QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// A message's text with "before": true added, as QJsonDocument writes it: its keys in order, "before" first
// of a caption's.
QByteArray withBefore(const QByteArray& message)
{
    return "{\"before\":true," + message.mid(1);
}

const char* reason(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

} // namespace

CaptionFrames captionFrames(const QString& language, int sentence, const QString& text, int revision)
{
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("caption")},
                        {QStringLiteral("language"), language},
                        {QStringLiteral("n"), sentence},
                        {QStringLiteral("text"), text}};
    if (revision > 0)
        message[QStringLiteral("revision")] = revision;
    // Written once for both frames: every caption is made into them on the window's thread.
    const QByteArray live = QJsonDocument(message).toJson(QJsonDocument::Compact);
    return {language, sentence, wire::serverFrame(wire::Text, live), wire::serverFrame(wire::Text, withBefore(live))};
}

EditFrames correctionFrames(qint64 edit, const QString& language, int sentence, const QString& text, int revision)
{
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("correction")},
                              {QStringLiteral("language"), language},
                              {QStringLiteral("n"), sentence},
                              {QStringLiteral("revision"), revision},
                              {QStringLiteral("edit"), double(edit)},
                              {QStringLiteral("text"), text}};
    return {edit, language, sentence, textFrame(message), captionFrames(language, sentence, text, revision).before};
}

EditFrames retractionFrames(qint64 edit, int sentence)
{
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("retract")},
                              {QStringLiteral("n"), sentence},
                              {QStringLiteral("edit"), double(edit)}};
    return {edit, {}, sentence, textFrame(message), {}};
}

namespace wire {

QByteArray runFrame(double run)
{
    return textFrame({{QStringLiteral("type"), QStringLiteral("run")}, {QStringLiteral("run"), run}});
}

QByteArray followingFrame(double run, const QString& language)
{
    return textFrame({{QStringLiteral("type"), QStringLiteral("run")},
                      {QStringLiteral("run"), run},
                      {QStringLiteral("language"), language}});
}

const QByteArray& unknownLanguageFrame()
{
    static const QByteArray frame = textFrame({{QStringLiteral("type"), QStringLiteral("unknown language")}});
    return frame;
}

const QByteArray& codeFrame()
{
    static const QByteArray frame = textFrame({{QStringLiteral("type"), QStringLiteral("code")}});
    return frame;
}

QByteArray stateFrame(ServiceState state, bool transcript)
{
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("state")},
                        {QStringLiteral("state"), serviceStateName(state)}};
    if (transcript)
        message[QStringLiteral("transcript")] = true;
    return textFrame(message);
}

QByteArray styleFrame(QJsonObject style)
{
    style[QStringLiteral("type")] = QStringLiteral("style");
    return textFrame(style);
}

QByteArray closeFrame(quint16 code)
{
    const char payload[2] = {char(code >> 8), char(code & 0xFF)};
    return serverFrame(Close, QByteArray(payload, 2));
}

QByteArray responseHead(int status, const QByteArray& type, qsizetype length, bool close, const QByteArray& extra)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    if (!type.isEmpty())
        out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    out += "Content-Security-Policy: default-src 'self'; connect-src 'self'; img-src 'self'; style-src 'self'; "
           "script-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Referrer-Policy: no-referrer\r\n"
           "Cache-Control: no-store\r\n";
    if (status == 405)
        out += "Allow: GET, HEAD\r\n";
    if (status == 503)
        out += "Retry-After: 30\r\n";
    out += extra;
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    return out;
}

QByteArray response(int status, const QByteArray& type, const QByteArray& body, bool close, const QByteArray& extra)
{
    return responseHead(status, type, body.size(), close, extra) + body;
}

QByteArray upgradeResponse(const QByteArray& key)
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           ws::acceptFor(key) + "\r\n\r\n";
}

QByteArray fullPage()
{
    return QByteArrayLiteral("<!doctype html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
                             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                             "<title>Subt\xc3\xadtulos: servidor lleno / Captions: server full</title></head><body>\n"
                             "<h1>El servidor de subt\xc3\xadtulos est\xc3\xa1 lleno</h1>\n"
                             "<p>Hay demasiados tel\xc3\xa9"
                             "fonos conectados. Int\xc3\xa9ntalo de nuevo en unos minutos.</p>\n"
                             "<h1 lang=\"en\">The captions server is full</h1>\n"
                             "<p lang=\"en\">Too many phones are connected. Please try again in a few minutes.</p>\n"
                             "</body></html>\n");
}

} // namespace wire

} // namespace lumora
