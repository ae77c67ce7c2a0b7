#pragma once

#include "hub/RunController.h"

#include <QLabel>
#include <QString>
#include <functional>

namespace lumora {

class SessionControls;

// Trouble in plain words above the preview, hidden when there is none: of the service (with the engine's
// next try counted down), of the microphone, the phones, the record or the cluster, a good notice that goes
// by itself, or a rehearsal's end, which stays until the next start. Each kind replaces the text, and the
// recovery a kind answers clears it.
class Banner : public QLabel {
public:
    enum class Kind { None, Service, Microphone, Phones, Record, Internet, Notice, RehearsalEnded };

    Banner(RunController& run, const SessionControls& session, QWidget* parent);

    void say(Kind kind, const QString& text);
    // Clears the banner if it says this kind.
    void clear(Kind kind);
    // A trouble's text for kind, or none (the trouble is over): what a panel reports of itself.
    void report(Kind kind, const QString& text);
    // The microphone gives no sound, or was unplugged (lost).
    void microphoneTrouble(bool lost);
    // The countdown and the notice's end (the window's 1 s clock).
    void tick();
    Kind kind() const { return shown; }
    // The banner came up: the window's clock counts down and ends notices.
    std::function<void()> appeared = [] {};

private:
    void showTrouble(Trouble kind, qint64 retryInMs);
    void showRecordTrouble(bool failing, const QString& reason);

    RunController& run;
    const SessionControls& session;
    Kind shown = Kind::None;
    QString told;                // what the banner says, without the countdown
    qint64 retryAtMs = -1;       // when the engine tries again; -1 when it stopped
    qint64 noticeUntilMs = 0;    // when a notice goes
    bool microphoneLost = false; // of the microphone's trouble: unplugged rather than silent
};

} // namespace lumora
