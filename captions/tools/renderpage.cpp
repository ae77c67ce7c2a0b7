// lumora_render_page WIDTH HEIGHT OUT.png [--style SETTINGS.ini] [SENTENCE ...]
// Paints the caption page as the hall would show it; without sentences it shows the preview placeholder.
#include "captions/CaptionPage.h"

#include <QGuiApplication>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 3) {
        std::fputs("usage: lumora_render_page WIDTH HEIGHT OUT.png [--style SETTINGS.ini] [SENTENCE ...]\n", stderr);
        return 2;
    }
    const int w = args.takeFirst().toInt();
    const int h = args.takeFirst().toInt();
    const QString out = args.takeFirst();
    CaptionStyle style;
    if (args.size() >= 2 && args.first() == QLatin1String("--style")) {
        args.removeFirst();
        QSettings settings(args.takeFirst(), QSettings::IniFormat);
        style.load(settings);
    }
    CaptionPage page;
    for (const QString& sentence : std::as_const(args))
        page.add(sentence, style);
    if (w <= 0 || h <= 0) {
        std::fputs("WIDTH and HEIGHT must be positive\n", stderr);
        return 2;
    }
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    page.paint(painter, w, h, style, QStringLiteral("(sin frases)"));
    painter.end();
    return image.save(out) ? 0 : 1;
}
