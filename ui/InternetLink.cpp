#include "ui/InternetLink.h"

#include "i18n/Texts.h"
#include "log/Log.h"
#include "pipeline/Languages.h"
#include "platform/CredentialStore.h"
#include "ui/Guarded.h"
#include "ui/ListenerPanel.h"

#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>

namespace lumora {

namespace {

const QString passwordTarget = QStringLiteral("NorvaSuite/nats");

} // namespace

InternetLink::InternetLink(QSettings& appSettings) : settings(appSettings) {}

InternetLink::~InternetLink() = default;

NatsTarget InternetLink::targetFromSettings() const
{
    NatsTarget target;
    target.servers = servers();
    target.caFile = settings.value(QStringLiteral("nats_ca")).toString();
    target.user = settings.value(QStringLiteral("nats_user")).toString();
    const std::optional<QByteArray> password = platform::readCredential(passwordTarget);
    target.password = password ? QString::fromUtf8(*password) : QString();
    target.prefix = settings.value(QStringLiteral("nats_prefix"), target.prefix).toString();
    target.stream = settings.value(QStringLiteral("nats_stream"), target.stream).toString();
    target.replicas = qBound(1, settings.value(QStringLiteral("nats_replicas"), target.replicas).toInt(), 5);
    return target;
}

QStringList InternetLink::servers() const
{
    // "a, b" as typed; a settings file may also hold it as a list.
    QStringList found;
    for (const QString& part : settings.value(QStringLiteral("nats_servers")).toStringList())
        for (const QString& server : part.split(QLatin1Char(',')))
            if (!server.trimmed().isEmpty())
                found << server.trimmed();
    return found;
}

bool InternetLink::isConfigured() const
{
    return !servers().isEmpty();
}

void InternetLink::runStarted(const LiveEngine::Options& options, qint64 runNumber, qint64 timeMs)
{
    if (!isConfigured()) {
        nats.reset();
        return;
    }
    const NatsTarget target = targetFromSettings();
    if (!nats || !(target == joined)) {
        nats = std::make_unique<NatsPublisher>(target);
        joined = target;
        logLine(QStringLiteral("Internet: publicando en ") + target.servers.join(QStringLiteral(", ")));
    }
    nats->startRun(runNumber, languagesJson(offeredLanguages(options)), timeMs);
    originalFromHeard = !LiveEngine::languagesOf(options).contains(originalLanguage());
}

void InternetLink::caption(const Caption& released, qint64 timeMs)
{
    if (nats)
        nats->publish(released, timeMs);
}

void InternetLink::heard(const HeardSentence& sentence, qint64 timeMs)
{
    if (nats && originalFromHeard)
        nats->publish({originalLanguage(), sentence.sentence, sentence.corrected, 0}, timeMs);
}

QString InternetLink::healthLine() const
{
    if (!nats)
        return {};
    const NatsPublisher::State state = nats->state();
    QString line = T("Internet: ") + (state.connected ? T("conectado") : T("sin conexión")) + QStringLiteral(" · ") +
                   QString::number(state.waiting) + T(" por enviar");
    if (state.waiting > 0 && !state.connected)
        line += T(" (salen en orden al volver)");
    if (state.dropped > 0)
        line += QStringLiteral(" · ") + QString::number(state.dropped) + T(" perdidos por la espera");
    return line;
}

QString InternetLink::pageAddress() const
{
    return settings.value(QStringLiteral("nats_page")).toString().trimmed();
}

void InternetLink::settingsDialog(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(T("Internet"));
    auto* form = new QFormLayout(&dialog);
    const auto field = [&](const char* key, const QString& placeholder) {
        auto* edit = new QLineEdit(settings.value(QLatin1String(key)).toString());
        edit->setObjectName(QLatin1String(key));
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    QLineEdit* servers =
        field("nats_servers", QStringLiteral("tls://nats1.example.org:4222, tls://nats2.example.org:4222"));
    form->addRow(T("Servidores NATS"), servers);
    QLineEdit* ca = field("nats_ca", T("Ninguno: los certificados del sistema"));
    form->addRow(T("Certificado de la CA (PEM)"), ca);
    QLineEdit* user = field("nats_user", QStringLiteral("lumora"));
    form->addRow(T("Usuario"), user);
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(platform::readCredential(passwordTarget) ? T("Guardada (escribe otra para cambiarla)")
                                                                          : T("Se guarda cifrada en este equipo"));
    form->addRow(T("Contraseña"), password);
    QLineEdit* prefix = field("nats_prefix", QStringLiteral("lumora"));
    form->addRow(T("Prefijo de los temas"), prefix);
    QLineEdit* page = field("nats_page", QStringLiteral("https://www.example.org/subtitulos/?nats=wss://…"));
    form->addRow(T("Página para seguir desde internet"), page);
    form->addRow(saveOrCancel(dialog));
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (QLineEdit* edit : {servers, ca, user, prefix, page})
        settings.setValue(edit->objectName(), edit->text().trimmed());
    if (!password->text().isEmpty())
        if (const std::optional<QString> problem = platform::writeCredential(passwordTarget, password->text().toUtf8()))
            throw std::runtime_error(problem->toStdString());
    notify(T("Ajustes de internet guardados: se usan desde el próximo inicio."));
}

} // namespace lumora
