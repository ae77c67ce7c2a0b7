#pragma once

#include "engine/Caption.h"

#include <QImage>
#include <QString>

namespace lumora {

// The QR code of the address phones join at, drawn as black modules on white with the quiet zone around
// them that readers need, each module this many pixels square; null when the text cannot be encoded, or
// when no code can be drawn at all (joinCodeProblem says why).
QImage joinCode(const QString& address, int modulePixels = 8);

// Empty when codes can be drawn; else the package to install and what the system said (the QR code library
// is opened on demand and may be missing).
QString joinCodeProblem();

// The hall's slide that invites the congregation to follow on their phones, the size of the screen's caption
// area: the code as large as the height allows, the invitation in Spanish and English, the address, and the
// access code when there is one, the Wi-Fi network to join (and its password) when the church shows them;
// before a service and after it, a line that says so above them.
struct Invitation {
    QString address;
    QString accessCode;
    QString wifi;
    QString wifiPassword;
    ServiceState state = ServiceState::Live;
};
QImage joinSlide(const Invitation& invitation, const QSize& size);

} // namespace lumora
