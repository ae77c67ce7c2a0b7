// lumora_render_page WIDTH HEIGHT OUT.png [--style SETTINGS.ini] [SENTENCE ...]
// Paints the caption page as the hall would show it; without sentences it shows the preview placeholder.
#include "captions/CaptionPage.h"

#include <QGuiApplication>
#include <QImage>
#include <cstdio>

using namespace lumora;

int main(int argc, char** argv)
{
    // Our arguments are read before Qt sees any: Qt would take "--style FILE" as its own widget-style option.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    if (args.size() < 3) {
        std::fputs("usage: lumora_render_page WIDTH HEIGHT OUT.png [--style SETTINGS.ini] [SENTENCE ...]\n", stderr);
        return 2;
    }
    const int w = args.takeFirst().toInt();
    const int h = args.takeFirst().toInt();
    const QString out = args.takeFirst();
    if (w <= 0 || h <= 0) {
        std::fputs("WIDTH and HEIGHT must be positive\n", stderr);
        return 2;
    }
    CaptionStyle style;
    if (!args.isEmpty() && args.first() == QLatin1String("--style")) {
        args.removeFirst();
        if (args.isEmpty()) {
            std::fputs("--style needs a settings file\n", stderr);
            return 2;
        }
        QSettings settings(args.takeFirst(), QSettings::IniFormat);
        if (settings.status() != QSettings::NoError) {
            std::fputs("the style file cannot be read\n", stderr);
            return 2;
        }
        style.load(settings);
    }
    CaptionPage page;
    for (const QString& sentence : std::as_const(args))
        page.add(sentence, style);
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    page.paint(painter, w, h, style, QStringLiteral("(sin frases)"));
    painter.end();
    return image.save(out) ? 0 : 1;
}
