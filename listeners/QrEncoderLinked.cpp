// The Windows build links libqrencode: the installer carries the DLLs the program imports.
#include "listeners/QrEncoder.h"

namespace lumora {

QrEncoder qrEncoder()
{
    return {&QRcode_encodeString8bit, &QRcode_free, {}};
}

} // namespace lumora
