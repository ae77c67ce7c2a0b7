#pragma once

#include "engine/Caption.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

namespace lumora {

// A released caption as the phones get it, its frames made once for every phone: live, and as part of the
// past for a phone that joins later ("before": not read aloud).
struct CaptionFrames {
    QString language;
    int sentence = 0;
    QByteArray live;
    QByteArray before;
};
CaptionFrames captionFrames(const QString& language, int sentence, const QString& text, int revision = 0);

// A correction or a retraction as the phones get it, numbered in its run so that a phone coming back is sent
// those it missed: a correction's frame, with the caption's new "before" frame for the past, or a
// retraction's (no language: the sentence goes in every language).
struct EditFrames {
    qint64 edit = 0; // from 1 in each run
    QString language;
    int sentence = 0;
    QByteArray live;
    QByteArray before; // a correction's; empty for a retraction
};
EditFrames correctionFrames(qint64 edit, const QString& language, int sentence, const QString& text, int revision);
EditFrames retractionFrames(qint64 edit, int sentence);

} // namespace lumora

// Every message the listeners' server speaks, made here and nowhere else: the WebSocket messages of
// docs/protocols.md as frames, and the HTTP answers.
namespace lumora::wire {

// {"type":"run","run":N}: one run's numbers told from another's.
QByteArray runFrame(double run);
// {"type":"run","run":N,"language":…}: the answer to a phone's choice once it is followed.
QByteArray followingFrame(double run, const QString& language);
// {"type":"unknown language"}: the run does not offer it (yet); the choice is kept.
const QByteArray& unknownLanguageFrame();
// {"type":"code"}: the access code is missing or wrong.
const QByteArray& codeFrame();
// {"type":"state","state":…}, with "transcript":true once the text of the run just ended can be downloaded.
QByteArray stateFrame(ServiceState state, bool transcript);
// The overlay's look, {"type":"style",…}.
QByteArray styleFrame(QJsonObject style);

// A close frame with its status code.
QByteArray closeFrame(quint16 code);

// An answer with the page's security headers; the connection closes after it when close is set. Further
// header lines, each ending in CRLF, go in extra.
QByteArray response(int status, const QByteArray& type, const QByteArray& body, bool close,
                    const QByteArray& extra = {});
// The head of such an answer alone, for a body sent as it is kept.
QByteArray responseHead(int status, const QByteArray& type, qsizetype length, bool close, const QByteArray& extra = {});

// The answer that turns a connection into a WebSocket.
QByteArray upgradeResponse(const QByteArray& key);

// The small page for a phone turned away because the server is full, in Spanish and English.
QByteArray fullPage();

} // namespace lumora::wire
