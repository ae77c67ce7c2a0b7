#pragma once

#include <QString>
#include <qrencode.h>

namespace lumora {

// libqrencode's functions that draw the join code. Linux opens the library when the first code is drawn,
// after the first frame (QrEncoderOnDemand.cpp); Windows links it (QrEncoderLinked.cpp).
struct QrEncoder {
    decltype(&QRcode_encodeString8bit) encode = nullptr;
    decltype(&QRcode_free) release = nullptr;
    // Empty when both were found; else the package to install and what the system said.
    QString problem;
};

QrEncoder qrEncoder();

} // namespace lumora
