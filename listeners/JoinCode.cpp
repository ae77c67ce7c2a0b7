#include "listeners/JoinCode.h"

#include <QFont>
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

QImage joinSlide(const QString& address, const QString& accessCode, const QSize& size, ServiceState state)
{
    QImage slide(size, QImage::Format_RGB32);
    slide.fill(QColor(0x0b, 0x14, 0x20));
    const QImage probe = joinCode(address, 1);
    if (probe.isNull() || size.isEmpty())
        return slide;
    // Whole pixels a module: the code stays sharp for the phones' cameras.
    const int unit = qMax(1, int(size.height() * 0.78) / probe.width());
    const QImage code = joinCode(address, unit);
    QPainter painter(&slide);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int margin = size.height() / 12;
    const QPoint codeAt(margin, (size.height() - code.height()) / 2);
    painter.drawImage(codeAt, code);
    const int textLeft = codeAt.x() + code.width() + margin;
    const QRect textArea(textLeft, margin, size.width() - textLeft - margin, size.height() - 2 * margin);
    const auto fontOf = [&](double share, bool bold) {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(qMax(8, int(size.height() * share)));
        font.setBold(bold);
        return font;
    };
    struct Line {
        QString text;
        QFont font;
        QColor colour;
    };
    std::vector<Line> lines;
    if (state == ServiceState::Waiting)
        lines.push_back({QString::fromUtf8("El servicio empezará pronto · The service will begin soon"),
                         fontOf(0.045, true), QColor(0x8f, 0xe3, 0xb0)});
    if (state == ServiceState::Ended)
        lines.push_back({QString::fromUtf8("El servicio terminó. ¡Gracias! · The service has ended. Thank you!"),
                         fontOf(0.045, true), QColor(0x8f, 0xe3, 0xb0)});
    lines.insert(lines.end(),
                 {
                     {QString::fromUtf8("Escanea para seguir en tu idioma"), fontOf(0.065, true), Qt::white},
                     {QStringLiteral("Scan to follow in your language"), fontOf(0.05, false), QColor(0xc8, 0xd2, 0xdc)},
                     {address, fontOf(0.04, false), QColor(0x9f, 0xc4, 0xff)},
                 });
    if (!accessCode.isEmpty())
        lines.push_back(
            {QString::fromUtf8("Código · Code: ") + accessCode, fontOf(0.07, true), QColor(0xff, 0xd6, 0x66)});
    int y = textArea.top() + textArea.height() / 6;
    for (const Line& line : lines) {
        painter.setFont(line.font);
        painter.setPen(line.colour);
        const QRect bounds = painter.boundingRect(QRect(textArea.left(), y, textArea.width(), textArea.height()),
                                                  Qt::TextWordWrap | Qt::AlignLeft, line.text);
        painter.drawText(bounds, Qt::TextWordWrap | Qt::AlignLeft, line.text);
        y = bounds.bottom() + int(size.height() * 0.04);
    }
    return slide;
}

} // namespace lumora
