// The glossary dialog, the API key, and the window's own questions.
#include "ui/CaptionWindow.h"
#include "ui/Guarded.h"
#include "ui/RunPanel.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/Names.h"
#include "platform/Settings.h"
#include "ui/EngineWords.h"
#include "ui/SessionControls.h"

#include "log/Log.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <stdexcept>

#include "platform/CredentialStore.h"

namespace lumora {

namespace {

QString secretsPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/secrets.json");
}

QString credentialTarget(const QString& name)
{
    return names::credentialPrefix + name;
}

} // namespace

QJsonObject readSecretsFile()
{
    QFile file(secretsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString readSecret(const QString& name)
{
    QString fromFile = readSecretsFile().value(name).toString();
    if (!fromFile.isEmpty())
        return fromFile;
    const std::optional<QByteArray> stored = lumora::platform::readCredential(credentialTarget(name));
    return stored ? QString::fromUtf8(*stored) : QString();
}

void RunPanel::saveApiKey()
{
    const QString key = keyEdit->text().trimmed();
    if (key.isEmpty())
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "Escribe la clave primero"));
    QJsonObject secrets = readSecretsFile();
    if (secrets.contains(names::apiKeyName)) {
        // An older key in the file would be read before the new one.
        secrets.remove(names::apiKeyName);
        QFile file(secretsPath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(QJsonDocument(secrets).toJson(QJsonDocument::Compact));
            file.close();
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
    // The key stays in the field when the store refuses it, so nothing typed is lost.
    if (const std::optional<QString> refused =
            lumora::platform::writeCredential(credentialTarget(names::apiKeyName), key.toUtf8()))
        throw std::runtime_error(QString(QString::fromUtf8("No se pudo guardar la clave: ") + *refused).toStdString());
    keyEdit->clear();
    keyEdit->setPlaceholderText(Texts::tr("Clave guardada en este equipo (escribe otra para cambiarla)"));
    notify(Texts::tr("Clave guardada."));
    keySaved();
}

void RunPanel::testApiKey()
{
    const QString key = apiKey();
    if (key.isEmpty())
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "Escribe tu clave de OpenAI"));
    auto* manager = new QNetworkAccessManager(this);
    constexpr int keyTestMs = 10000;
    QNetworkReply* reply = manager->get(
        run.endpoint().request(QStringLiteral("/v1/models/") + RunOptions().translateModel, key, keyTestMs));
    limitReply(reply, keyTestMs);
    notify(Texts::tr("Probando la clave..."));
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, manager] {
        const ServiceReply answer = readReply(reply);
        const int code = answer.status;
        if (code == 200)
            notify(Texts::tr("Clave válida."));
        else if (code == 401)
            notify(Texts::tr("Clave no válida."));
        else if (code == 0)
            notify(Texts::tr("No se pudo verificar la clave: %1").arg(troubleText(answer.trouble)));
        else
            notify(Texts::tr("No se pudo verificar (HTTP %1)").arg(code));
        reply->deleteLater();
        manager->deleteLater();
    });
}

void RunPanel::glossaryDialog()
{
    QDialog dialog(this);
    dialog.setWindowTitle(Texts::tr("Glosario e instrucciones"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* help = new QLabel(
        Texts::tr("Glosario: un término por renglón (nombres de pastores, ministerios, lugares). Se "
                  "respetan tal cual en la traducción.\nCorrecciones: «antes: mal = bien» corrige lo que se "
                  "oyó antes de traducir (para todos los idiomas); «después: mal = bien» corrige la traducción "
                  "al idioma de la sala; «después (fr): mal = bien» corrige solo la de ese idioma (su código, "
                  "o su nombre: «después (Francés): …»)."));
    help->setWordWrap(true);
    layout->addWidget(help);
    auto* glossary = new QPlainTextEdit(readSetting(settings, Setting::Glossary).toString());
    glossary->setObjectName(QStringLiteral("glossary"));
    glossary->setPlaceholderText(
        Texts::tr("Ejemplo:\nVelora\nPastor Benildo\nantes: Usías = Uzías\ndespués: Hosea = Hosanna"));
    glossary->setMinimumHeight(220);
    layout->addWidget(glossary);
    layout->addWidget(new QLabel(Texts::tr("Instrucciones para el traductor (opcional):")));
    auto* instructions = new QPlainTextEdit(readSetting(settings, Setting::Instructions).toString());
    instructions->setObjectName(QStringLiteral("instructions"));
    instructions->setPlaceholderText(
        Texts::tr("Ejemplo: usa «tú» y no «usted»; «hermanos» se traduce «church family»."));
    instructions->setMaximumHeight(90);
    layout->addWidget(instructions);
    layout->addWidget(saveOrCancel(dialog));
    dialog.resize(620, 520);
    if (dialog.exec() != QDialog::Accepted)
        return;
    settings.setValue(keys::glossary, glossary->toPlainText());
    settings.setValue(keys::instructions, instructions->toPlainText());
    notify(run.isRunning() ? Texts::tr("Glosario guardado. Se aplica al volver a iniciar la traducción.")
                           : Texts::tr("Glosario guardado."));
}

void CaptionWindow::askWithDialogs()
{
    askForFile = [this] {
        return QFileDialog::getOpenFileName(
            this, Texts::tr("Audio o video para probar"), QString(),
            Texts::tr("Audio y video (*.m4a *.mp3 *.wav *.aac *.mp4 *.mov *.m4v *.webm *.mkv)"));
    };
    askRestart = [this] {
        return QMessageBox::question(this, Texts::tr("Idioma"),
                                     Texts::tr("El idioma cambiará al volver a abrir la app. ¿Reiniciar ahora?"),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) == QMessageBox::Yes;
    };
    askOpenLogFolder = [this] {
        QMessageBox box(QMessageBox::Information, Texts::tr("Lumora · créditos"),
                        QStringLiteral("Velora Lumora " LUMORA_VERSION "\n") +
                            Texts::tr("Software libre bajo la licencia GNU GPL, versión 3 o posterior.") +
                            QLatin1Char('\n') +
                            Texts::tr("Traducción en vivo de la predicación para las pantallas de sala.") +
                            QStringLiteral("\n\n") + Texts::tr("Registro técnico: ") + logPath() + QLatin1Char('\n') +
                            Texts::tr("Registros de los servicios: ") + recordsFolder() + QLatin1Char('\n') +
                            Texts::tr("Funciona gracias a Qt y GStreamer."),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        QPushButton* folder = box.addButton(Texts::tr("Abrir carpeta del registro"), QMessageBox::ActionRole);
        box.setEscapeButton(QMessageBox::Ok); // with a second button Qt would give Escape to none
        box.exec();
        return box.clickedButton() == folder;
    };
}

} // namespace lumora
