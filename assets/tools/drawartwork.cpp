// Redraws the program's artwork: lumora_draw_artwork <output folder> writes logo.png and appicon.png.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// A round emblem: a light rising over caption lines, in the program's colours.
void drawEmblem(QPainter& p, const QRectF& box)
{
    const QPointF c = box.center();
    const qreal r = box.width() / 2;

    QRadialGradient sky(c.x(), c.y() - r * 0.3, r * 1.2);
    sky.setColorAt(0, QColor(0x30, 0x61, 0x8b));
    sky.setColorAt(1, QColor(0x0e, 0x17, 0x24));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawEllipse(c, r * 0.96, r * 0.96);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xf2, 0xc1, 0x4e), r * 0.06));
    p.drawEllipse(c, r * 0.92, r * 0.92);

    // The light: a sun half risen above the horizon, with rays.
    const QPointF sun(c.x(), c.y() + r * 0.02);
    p.setPen(QPen(QColor(0xf2, 0xc1, 0x4e), r * 0.035, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 7; ++i) {
        const qreal a = M_PI * (i + 1) / 8.0;
        const QPointF dir(-std::cos(a), -std::sin(a));
        p.drawLine(sun + dir * r * 0.36, sun + dir * r * 0.52);
    }
    QPainterPath half;
    half.moveTo(sun + QPointF(-r * 0.28, 0));
    half.arcTo(QRectF(sun.x() - r * 0.28, sun.y() - r * 0.28, r * 0.56, r * 0.56), 180, -180);
    half.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xe0, 0x8a));
    p.drawPath(half);

    // Caption lines below the horizon, the newest highlighted.
    const qreal h = r * 0.085;
    const QColor line(0xea, 0xf2, 0xfa);
    const struct {
        qreal y, left, right;
        QColor colour;
    } rows[] = {{0.14, -0.62, 0.62, line}, {0.34, -0.52, 0.40, line}, {0.54, -0.40, 0.30, QColor(0x3f, 0xbf, 0x6e)}};
    for (const auto& row : rows) {
        p.setBrush(row.colour);
        p.drawRoundedRect(QRectF(c.x() + r * row.left, c.y() + r * row.y, r * (row.right - row.left), h), h / 2, h / 2);
    }
}

QImage render(int size, qreal inset)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawEmblem(p, QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const bool ok = render(400, 4).save(out + QStringLiteral("/logo.png")) &&
                    render(512, 16).save(out + QStringLiteral("/appicon.png"));
    return ok ? 0 : 1;
}
