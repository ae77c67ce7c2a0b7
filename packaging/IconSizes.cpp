// Writes the application icon at the hicolor theme's sizes: lumora_icon_sizes <icon.png> <folder> <name> <size>...
// Each size goes to <folder>/<size>x<size>/apps/<name>.png, scaled down from the one drawn icon.
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fputs("usage: lumora_icon_sizes <icon.png> <folder> <name> <size>...\n", stderr);
        return 2;
    }
    const QImage icon(QString::fromLocal8Bit(argv[1]));
    if (icon.isNull()) {
        std::fprintf(stderr, "lumora_icon_sizes: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        if (size <= 0 || size > icon.width()) {
            std::fprintf(stderr, "lumora_icon_sizes: no icon of %s pixels from a %d-pixel source\n", argv[i],
                         icon.width());
            return 1;
        }
        const QString dir = folder + QStringLiteral("/%1x%1/apps").arg(size);
        // Smooth scaling keeps the thin ring and caption lines readable at 16 and 24 pixels.
        const QImage scaled = icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(dir) || !scaled.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "lumora_icon_sizes: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
