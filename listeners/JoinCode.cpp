#include "listeners/JoinCode.h"
#include "listeners/QrEncoder.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <memory>

namespace lumora {

namespace {

// Readers want four modules of white around the code.
constexpr int quietModules = 4;

} // namespace

QString joinCodeProblem()
{
    return qrEncoder().problem;
}

QImage joinCode(const QString& address, int modulePixels)
{
    const QrEncoder encoder = qrEncoder();
    if (!encoder.problem.isEmpty())
        return {};
    const QByteArray text = address.toUtf8();
    // Medium error correction: a phone reads it from the back of a hall.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(encoder.encode(text.constData(), 0, QR_ECLEVEL_M),
                                                               encoder.release);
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

QImage joinSlide(const Invitation& invitation, const QSize& size)
{
    QImage slide(size, QImage::Format_RGB32);
    slide.fill(QColor(0x0b, 0x14, 0x20));
    const QImage probe = joinCode(invitation.address, 1);
    if (probe.isNull() || size.isEmpty())
        return slide;
    // Whole pixels a module: the code stays sharp for the phones' cameras.
    const int unit = qMax(1, int(size.height() * 0.78) / probe.width());
    const QImage code = joinCode(invitation.address, unit);
    QPainter painter(&slide);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int margin = size.height() / 12;
    const QPoint codeAt(margin, (size.height() - code.height()) / 2);
    painter.drawImage(codeAt, code);
    const int textLeft = codeAt.x() + code.width() + margin;
    const QRect textArea(textLeft, margin, size.width() - textLeft - margin, size.height() - 2 * margin);
    struct Line {
        QString text;
        double share; // of the slide's height, the font's pixels
        bool bold;
        QColor colour;
    };
    std::vector<Line> lines;
    const QColor state(0x8f, 0xe3, 0xb0);
    if (invitation.state == ServiceState::Waiting)
        lines.push_back(
            {QString::fromUtf8("El servicio empezará pronto · The service will begin soon"), 0.045, true, state});
    if (invitation.state == ServiceState::Ended)
        lines.push_back({QString::fromUtf8("El servicio terminó. ¡Gracias! · The service has ended. Thank you!"), 0.045,
                         true, state});
    lines.push_back({QString::fromUtf8("Escanea para seguir en tu idioma"), 0.065, true, Qt::white});
    lines.push_back({QStringLiteral("Scan to follow in your language"), 0.05, false, QColor(0xc8, 0xd2, 0xdc)});
    lines.push_back({invitation.address, 0.04, false, QColor(0x9f, 0xc4, 0xff)});
    if (!invitation.wifi.isEmpty())
        lines.push_back({QStringLiteral("Wi-Fi: ") + invitation.wifi, 0.05, true, Qt::white});
    if (!invitation.wifi.isEmpty() && !invitation.wifiPassword.isEmpty())
        lines.push_back(
            {QString::fromUtf8("Contraseña · Password: ") + invitation.wifiPassword, 0.045, false, Qt::white});
    if (!invitation.accessCode.isEmpty())
        lines.push_back(
            {QString::fromUtf8("Código · Code: ") + invitation.accessCode, 0.07, true, QColor(0xff, 0xd6, 0x66)});
    // The lines, smaller until they all fit beside the code, then centred on it.
    const auto layOut = [&](double scale, std::vector<QRect>* places) {
        int y = 0;
        for (const Line& line : lines) {
            QFont font(QStringLiteral("Arial"));
            font.setPixelSize(qMax(8, int(size.height() * line.share * scale)));
            font.setBold(line.bold);
            const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, y, textArea.width(), textArea.height()),
                                                                 Qt::TextWordWrap | Qt::AlignLeft, line.text);
            if (places)
                places->push_back(bounds);
            y = bounds.bottom() + int(size.height() * 0.035 * scale);
        }
        return y;
    };
    double scale = 1.0;
    while (scale > 0.4 && layOut(scale, nullptr) > textArea.height())
        scale *= 0.9;
    std::vector<QRect> places;
    const int height = layOut(scale, &places);
    const int top = textArea.top() + qMax(0, (textArea.height() - height) / 2);
    for (size_t i = 0; i < lines.size(); ++i) {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(qMax(8, int(size.height() * lines[i].share * scale)));
        font.setBold(lines[i].bold);
        painter.setFont(font);
        painter.setPen(lines[i].colour);
        painter.drawText(places[i].translated(textArea.left(), top), Qt::TextWordWrap | Qt::AlignLeft, lines[i].text);
    }
    return slide;
}

} // namespace lumora
