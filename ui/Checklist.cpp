#include "ui/Checklist.h"

#include "i18n/Texts.h"
#include "platform/Settings.h"
#include "ui/Guarded.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace lumora {

Checklist::Checklist(QSettings& store, Steps given, QWidget* parent)
    : QWidget(parent), settings(store), steps(std::move(given))
{
    setObjectName(QStringLiteral("checklist"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(Texts::tr("Para empezar:")));
    const auto step = [&](const char* name, const char* text, std::function<void()> go) {
        QPushButton* button = newButton(Texts::tr(text));
        button->setObjectName(QLatin1String(name));
        onClick(
            button, this, [this](const QString& message) { notify(message); }, std::move(go));
        row->addWidget(button);
    };
    step("stepKey", QT_TRANSLATE_NOOP("Lumora", "1 · La clave de OpenAI"), steps.toKey);
    auto* howTo = new QPushButton(Texts::tr("¿Cómo se consigue?"));
    howTo->setObjectName(QStringLiteral("keyGuide"));
    howTo->setToolTip(Texts::tr("Abre la guía del operador donde explica cómo conseguir una clave"));
    howTo->setCursor(Qt::PointingHandCursor);
    howTo->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;color:#8ec5ff;"
                                        "text-decoration:underline;padding:4px 2px;}"
                                        "QPushButton:focus{color:#ffffff;}"));
    onClick(
        howTo, this, [this](const QString& message) { notify(message); }, [this] { showKeyGuide(); });
    row->addWidget(howTo);
    step("stepMicrophone", QT_TRANSLATE_NOOP("Lumora", "2 · El micrófono"), steps.toMicrophone);
    step("stepHall", QT_TRANSLATE_NOOP("Lumora", "3 · La pantalla de sala"), steps.toHall);
    step("stepPhones", QT_TRANSLATE_NOOP("Lumora", "4 · Teléfonos (si se quieren)"), steps.toPhones);
    step("noPhones", QT_TRANSLATE_NOOP("Lumora", "Sin teléfonos"), [this] { phonesWanted(); });
    row->addStretch();
}

QUrl Checklist::keyGuide()
{
    const bool spanish = i18n::language() == QLatin1String("es");
    QUrl guide = QUrl::fromLocalFile(platform::guidesFolder() + (spanish ? QStringLiteral("/guia-del-operador.md")
                                                                         : QStringLiteral("/operator-guide.md")));
    // The anchors the guides' headings get where Markdown is shown.
    guide.setFragment(spanish ? QStringLiteral("cómo-conseguirla") : QStringLiteral("how-to-get-one"));
    return guide;
}

void Checklist::showKeyGuide()
{
    const QUrl guide = keyGuide();
    const QString path = guide.toLocalFile();
    if (!QFileInfo::exists(path))
        notify(Texts::tr("No se encuentra la guía del operador: %1").arg(path));
    else if (!openGuide(guide))
        notify(Texts::tr("No se pudo abrir la guía del operador: %1").arg(path));
    else
        notify(Texts::tr("La guía del operador se abre en «Cómo conseguirla»."));
}

void Checklist::hallShown()
{
    settings.setValue(keys::checklistHall, true);
    refresh();
}

void Checklist::phonesWanted()
{
    settings.setValue(keys::checklistPhones, true);
    refresh();
}

void Checklist::soundHeard()
{
    if (heard)
        return; // told at every poll while sound comes
    heard = true;
    refresh();
}

void Checklist::refresh()
{
    if (readSetting(settings, Setting::ChecklistDone).toBool()) {
        hide();
        return;
    }
    const bool key = steps.keyStored();
    const bool microphone = heard;
    const bool hall = readSetting(settings, Setting::ChecklistHall).toBool();
    const bool phones = readSetting(settings, Setting::ChecklistPhones).toBool();
    if (key && microphone && hall && phones) {
        settings.setValue(keys::checklistDone, true);
        hide();
        return;
    }
    for (const auto& [name, done] : {std::pair{"stepKey", key}, std::pair{"stepMicrophone", microphone},
                                     std::pair{"stepHall", hall}, std::pair{"stepPhones", phones}}) {
        auto* button = findChild<QPushButton*>(QLatin1String(name));
        const QString text = button->text().remove(QStringLiteral("✓ "));
        button->setText(done ? QStringLiteral("✓ ") + text : text);
        button->setProperty("done", done);
        button->setStyleSheet(done ? QStringLiteral("color:#8fe3b0;") : QString());
    }
    findChild<QPushButton*>(QStringLiteral("keyGuide"))->setVisible(!key);
    findChild<QPushButton*>(QStringLiteral("noPhones"))->setVisible(!phones);
    show();
}

} // namespace lumora
