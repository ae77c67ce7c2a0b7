#pragma once

#include "engine/Status.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <atomic>
#include <thread>

// Helpers every test executable shares.
namespace lumora::test {

// A UTF-8 literal as a QString.
QString u(const char* text);
// A port on the loopback that nothing listens on now.
quint16 freePort();
// What a real decoder (zbarimg) reads from the QR code in the picture file; empty when it reads nothing.
QString qrCodeIn(const QString& picture);
// The compact JSON text of an object, as the engine writes it.
QByteArray compact(const QJsonObject& object);
// The path of a fixture made by tests/fixtures/make-fixtures (LUMORA_FIXTURES).
QString fixture(const char* name);
// This process's resident memory, in KiB; 0 where /proc is not there.
long residentKb();
// Writes 16-bit mono 48 kHz PCM into the harness microphone's pipe at the pace of real time, until its end
// or until stop is set; run it on a thread of its own.
void playIntoMicrophone(const QString& fifo, const QByteArray& pcm, const std::atomic<bool>& stop);
// The same on a thread of its own from construction until destruction (or the sound's end): a voice in the
// harness microphone for as long as a test needs it.
class MicrophoneVoice {
public:
    MicrophoneVoice(const QString& fifo, QByteArray pcm);
    ~MicrophoneVoice();
    MicrophoneVoice(const MicrophoneVoice&) = delete;
    MicrophoneVoice& operator=(const MicrophoneVoice&) = delete;

private:
    std::atomic<bool> stop = false;
    std::thread player;
};
// A status report in one line: its kind, language and details, for a test's failure message.
QString describe(const StatusReport& report);
QString describe(const QList<StatusReport>& reports);

} // namespace lumora::test

namespace lumora {

// How a failed comparison of status reports prints them.
char* toString(const StatusReport& report);

} // namespace lumora
