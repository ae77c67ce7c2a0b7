#include "i18n/Texts.h"

#include <QDir>
#include <QTranslator>
#include <map>
#include <memory>

namespace lumora {

QString Texts::of(const QString& text)
{
    return QCoreApplication::translate("Lumora", text.toUtf8().constData());
}

namespace i18n {

namespace {

// The translations compiled into the program, as resources.
const QString translationsFolder = QStringLiteral(":/i18n");

QString& current()
{
    static QString code = QStringLiteral("es");
    return code;
}

// The translator of the language shown; none for Spanish. Only start-up and tests change it, on the GUI
// thread.
std::unique_ptr<QTranslator>& installed()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

const QString& language()
{
    return current();
}

QStringList languages()
{
    QStringList codes{QStringLiteral("es")};
    for (const QString& file :
         QDir(translationsFolder).entryList({QStringLiteral("lumora_*.qm")}, QDir::Files, QDir::Name))
        codes << file.mid(7, file.size() - 10);
    return codes;
}

bool setLanguage(const QString& code)
{
    if (std::unique_ptr<QTranslator>& before = installed()) {
        QCoreApplication::removeTranslator(before.get());
        before.reset();
    }
    current() = QStringLiteral("es");
    if (code == QLatin1String("es"))
        return true;
    auto translator = std::make_unique<QTranslator>();
    if (!languages().contains(code) || !translator->load(QStringLiteral("lumora_") + code, translationsFolder) ||
        !QCoreApplication::installTranslator(translator.get()))
        return false;
    installed() = std::move(translator);
    current() = code;
    return true;
}

} // namespace i18n

} // namespace lumora
