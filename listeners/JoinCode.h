#pragma once

#include <QImage>
#include <QString>

namespace lumora {

// The QR code of the address phones join at, drawn as black modules on white with the quiet zone around
// them that readers need, each module this many pixels square; null when the text cannot be encoded.
QImage joinCode(const QString& address, int modulePixels = 8);

} // namespace lumora
