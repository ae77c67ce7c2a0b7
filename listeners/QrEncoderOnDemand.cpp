#include "listeners/QrEncoder.h"
#include "platform/OnDemandLibrary.h"

namespace lumora {

QrEncoder qrEncoder()
{
    platform::OnDemandLibrary library("QRENCODE", "libqrencode.so.4", "libqrencode4");
    QrEncoder encoder;
    library.find(encoder.encode, "QRcode_encodeString8bit");
    library.find(encoder.release, "QRcode_free");
    encoder.problem = library.problem();
    return encoder;
}

} // namespace lumora
