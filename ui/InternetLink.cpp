#include "ui/InternetLink.h"

#include "i18n/Texts.h"
#include "log/Log.h"
#include "pipeline/Languages.h"
#include "platform/CredentialStore.h"
#include "platform/Names.h"
#include "platform/Settings.h"
#include "ui/Guarded.h"

#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace lumora {

namespace {

const QString passwordTarget = names::clusterPasswordCredential;

// The troubles that go by themselves: the cluster comes back, or chooses its stream's leader.
bool mendsItself(NatsTrouble trouble)
{
    return trouble == NatsTrouble::None || trouble == NatsTrouble::Unreachable || trouble == NatsTrouble::StreamAway;
}

// How publishing goes, in a few words for the health line.
QString shortState(const NatsPublisher::State& state)
{
    switch (state.trouble) {
    case NatsTrouble::None:
        return state.connected ? Texts::tr("conectado") : Texts::tr("conectando");
    case NatsTrouble::Unreachable:
        return Texts::tr("sin conexión");
    case NatsTrouble::StreamAway:
        return Texts::tr("conectado, esperando al stream");
    case NatsTrouble::WrongPassword:
        return Texts::tr("usuario o contraseña rechazados");
    case NatsTrouble::NotPermitted:
        return Texts::tr("la cuenta no puede publicar");
    case NatsTrouble::CertificateName:
        return Texts::tr("el certificado del servidor es para otro nombre");
    case NatsTrouble::UnknownAuthority:
        return Texts::tr("certificado del servidor de una CA desconocida");
    case NatsTrouble::CaUnreadable:
        return Texts::tr("no se puede leer el certificado de la CA");
    case NatsTrouble::SecureChannel:
        return Texts::tr("falló la conexión segura");
    case NatsTrouble::StreamFull:
        return Texts::tr("el stream está lleno");
    case NatsTrouble::StreamRefused:
        return Texts::tr("el stream rechaza los subtítulos");
    case NatsTrouble::ClientMissing:
        return Texts::tr("falta la biblioteca del cliente");
    case NatsTrouble::NotInThisBuild:
        return Texts::tr("no disponible en esta versión");
    }
    return {};
}

// Said where the cluster is set up and on the banner, in a build without the cluster's client.
QString unavailableText()
{
    return Texts::tr("La publicación por internet (clúster NATS) no está disponible en esta versión de Lumora: los "
                     "subtítulos llegan a la sala, a los teléfonos y a la transmisión, pero no a internet.");
}

} // namespace

InternetLink::InternetLink(QSettings& appSettings, const RunController& controller)
    : settings(appSettings), run(controller)
{
}

NatsTarget InternetLink::targetFromSettings() const
{
    NatsTarget target;
    target.servers = servers();
    target.caFile = readSetting(settings, Setting::NatsCa).toString();
    target.user = readSetting(settings, Setting::NatsUser).toString();
    const std::optional<QByteArray> password = platform::readCredential(passwordTarget);
    target.password = password ? QString::fromUtf8(*password) : QString();
    target.prefix = readSetting(settings, Setting::NatsPrefix).toString();
    target.stream = readSetting(settings, Setting::NatsStream).toString();
    target.replicas = qBound(1, readSetting(settings, Setting::NatsReplicas).toInt(), 5);
    return target;
}

QStringList InternetLink::servers() const
{
    // "a, b" as typed; a settings file may also hold it as a list.
    QStringList found;
    for (const QString& part : readSetting(settings, Setting::NatsServers).toStringList())
        for (const QString& server : part.split(QLatin1Char(',')))
            if (!server.trimmed().isEmpty())
                found << server.trimmed();
    return found;
}

bool InternetLink::isConfigured() const
{
    return !servers().isEmpty();
}

std::optional<NatsTarget> InternetLink::target() const
{
    if (!isConfigured())
        return std::nullopt;
    return targetFromSettings();
}

QString InternetLink::healthLine() const
{
    const NatsPublisher* nats = run.cluster();
    if (!nats)
        return {};
    const NatsPublisher::State state = nats->state();
    QString line = Texts::tr("Internet: ") + shortState(state) + QStringLiteral(" · ") +
                   QString::number(state.waiting) + Texts::tr(" por enviar");
    // Only a trouble that mends by itself gets the promise; the others wait for what the banner asks.
    if (state.waiting > 0 && state.trouble == NatsTrouble::StreamFull)
        line += Texts::tr(" (salen en orden cuando el stream tenga sitio)");
    else if (state.waiting > 0 && !mendsItself(state.trouble))
        line += Texts::tr(" (no salen hasta corregirlo)");
    else if (state.waiting > 0 && !state.connected)
        line += Texts::tr(" (salen en orden al volver)");
    if (state.dropped > 0)
        line += QStringLiteral(" · ") + QString::number(state.dropped) + Texts::tr(" perdidos por la espera");
    return line;
}

void InternetLink::watch()
{
    const NatsPublisher* nats = run.cluster();
    if (nats != watched) {
        // A new publisher, for the settings as they are now: what the banner said was of those before.
        watched = nats;
        if (bannerFor != NatsTrouble::None)
            trouble({});
        bannerFor = NatsTrouble::None;
    }
    if (!nats)
        return;
    const NatsPublisher::State state = nats->state();
    const NatsTrouble shown = mendsItself(state.trouble) ? NatsTrouble::None : state.trouble;
    if (shown == bannerFor)
        return;
    bannerFor = shown;
    trouble(bannerText(state));
}

QString InternetLink::bannerText(const NatsPublisher::State& state) const
{
    const QString user =
        QStringLiteral("«") + readSetting(settings, Setting::NatsUser).toString() + QStringLiteral("»");
    const QString detail = QStringLiteral(" (") + state.detail + QStringLiteral(")");
    const QString space = QStringLiteral(" ");
    switch (state.trouble) {
    case NatsTrouble::None:
    case NatsTrouble::Unreachable:
    case NatsTrouble::StreamAway:
        return {};
    case NatsTrouble::WrongPassword:
        return Texts::tr("El clúster de internet rechazó el usuario ") + user + Texts::tr(" o su contraseña.") + space +
               Texts::tr("Corrígelos en «Internet...» e inicia de nuevo la traducción.");
    case NatsTrouble::NotPermitted:
        return Texts::tr("La cuenta ") + user +
               Texts::tr(" no tiene permiso para publicar en el clúster de internet.") + space +
               Texts::tr("Usa en «Internet...» la cuenta que publica, no la de solo lectura, o pide el permiso a quien "
                         "administra el clúster.");
    case NatsTrouble::CertificateName:
        return Texts::tr("El certificado del servidor de internet está hecho para otro nombre que su dirección.") +
               space +
               Texts::tr(
                   "Escribe en «Internet...» la dirección que nombra el certificado, o pide a quien administra el "
                   "clúster un certificado para esa dirección.");
    case NatsTrouble::UnknownAuthority:
        return Texts::tr("El certificado del servidor de internet lo firmó una CA que este equipo no conoce.") + space +
               Texts::tr("Indica en «Internet...» el certificado de la CA del clúster (PEM).");
    case NatsTrouble::CaUnreadable:
        return Texts::tr("No se puede leer el certificado de la CA de los ajustes de internet") + detail +
               QStringLiteral(".") + space + Texts::tr("Revisa el archivo en «Internet...».");
    case NatsTrouble::SecureChannel:
        return Texts::tr("No se pudo establecer una conexión segura con el clúster de internet") + detail +
               QStringLiteral(".") + space +
               Texts::tr("Revisa que las direcciones empiecen por tls:// y la fecha y la hora de este equipo.");
    case NatsTrouble::StreamFull:
        return Texts::tr("El stream del clúster de internet está lleno y no acepta más subtítulos.") + space +
               Texts::tr(
                   "Quien administra el clúster debe darle sitio; los que esperan salen en orden cuando lo tenga.");
    case NatsTrouble::StreamRefused:
        return Texts::tr("El clúster de internet rechaza los subtítulos") + detail + QStringLiteral(".") + space +
               Texts::tr("Quien administra el clúster debe revisarlo.");
    case NatsTrouble::ClientMissing:
        return Texts::tr("Falta la biblioteca del cliente NATS: los subtítulos no llegan a internet. Instala el "
                         "paquete %1 y vuelve a iniciar.")
            .arg(state.detail);
    case NatsTrouble::NotInThisBuild:
        return unavailableText();
    }
    return {};
}

QString InternetLink::pageAddress() const
{
    return readSetting(settings, Setting::NatsPage).toString().trimmed();
}

void InternetLink::settingsDialog(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(Texts::tr("Internet"));
    dialog.setMinimumWidth(720); // the examples in the fields are read whole
    auto* form = new QFormLayout(&dialog);
    if (!NatsPublisher::available()) {
        auto* unavailable = new QLabel(unavailableText());
        unavailable->setObjectName(QStringLiteral("cluster_unavailable"));
        unavailable->setWordWrap(true);
        form->addRow(unavailable);
    }
    const auto field = [&](Setting setting, const QString& placeholder) {
        auto* edit = new QLineEdit(readSetting(settings, setting).toString());
        edit->setObjectName(settingInfo(setting).key);
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    QLineEdit* servers =
        field(Setting::NatsServers, QStringLiteral("tls://nats1.example.org:4222, tls://nats2.example.org:4222"));
    form->addRow(Texts::tr("Servidores NATS"), servers);
    QLineEdit* ca = field(Setting::NatsCa, Texts::tr("Ninguno: los certificados del sistema"));
    form->addRow(Texts::tr("Certificado propio del clúster (archivo .pem)"), ca);
    QLineEdit* user = field(Setting::NatsUser, QStringLiteral("lumora"));
    form->addRow(Texts::tr("Usuario"), user);
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(platform::readCredential(passwordTarget)
                                     ? Texts::tr("Guardada (escribe otra para cambiarla)")
                                     : Texts::tr("Se guarda cifrada en este equipo"));
    form->addRow(Texts::tr("Contraseña"), password);
    QLineEdit* prefix = field(Setting::NatsPrefix, QStringLiteral("lumora"));
    form->addRow(Texts::tr("Comienzo de los nombres de los canales"), prefix);
    QLineEdit* page = field(Setting::NatsPage, QStringLiteral("https://www.example.org/subtitulos/?nats=wss://…"));
    form->addRow(Texts::tr("Página para seguir desde internet"), page);
    form->addRow(saveOrCancel(dialog));
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (QLineEdit* edit : {servers, ca, user, prefix, page})
        settings.setValue(edit->objectName(), edit->text().trimmed());
    if (!password->text().isEmpty())
        if (const std::optional<QString> problem = platform::writeCredential(passwordTarget, password->text().toUtf8()))
            throw std::runtime_error(problem->toStdString());
    notify(Texts::tr("Ajustes de internet guardados: se usan desde el próximo inicio."));
}

} // namespace lumora
