#include "listeners/JoinCode.h"

#include <QPainter>
#include <memory>
#include <qrencode.h>

namespace lumora {

namespace {

// Readers want four modules of white around the code.
constexpr int quietModules = 4;

} // namespace

QImage joinCode(const QString& address, int modulePixels)
{
    const QByteArray text = address.toUtf8();
    // Medium error correction: a phone reads it from the back of a hall.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code || modulePixels < 1)
        return {};
    const int side = (code->width + 2 * quietModules) * modulePixels;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1) // the low bit is the module's colour
                painter.fillRect((x + quietModules) * modulePixels, (y + quietModules) * modulePixels, modulePixels,
                                 modulePixels, Qt::black);
    return image;
}

} // namespace lumora
