#include "ui/ListenerPanel.h"

#include "i18n/Texts.h"
#include "listeners/JoinCode.h"
#include "log/Log.h"
#include "pipeline/Languages.h"
#include "platform/CredentialStore.h"
#include "platform/Names.h"
#include "platform/Settings.h"
#include "ui/Guarded.h"
#include "ui/LanguageChips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace lumora {

QList<JoinAddress> joinAddresses()
{
    QList<JoinAddress> found;
    for (const QNetworkInterface& network : QNetworkInterface::allInterfaces()) {
        const auto flags = network.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : network.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback() || address.isLinkLocal())
                continue;
            found.append({address, network.humanReadableName(), network.type() == QNetworkInterface::Wifi});
        }
    }
    // Wi-Fi and cable first: the phones are on the church's network, not on a virtual one.
    const auto rank = [](const JoinAddress& a) {
        return a.wireless ? 0 : a.network.startsWith(QLatin1String("e")) ? 1 : 2;
    };
    std::stable_sort(found.begin(), found.end(),
                     [&](const JoinAddress& a, const JoinAddress& b) { return rank(a) < rank(b); });
    return found;
}

ListenerPanel::ListenerPanel(QSettings& appSettings, RunController& controller, QWidget* parent)
    : QWidget(parent), settings(appSettings), run(controller)
{
    run.stateChanged.subscribe([this](ServiceState) { serviceChanged(); });
    run.captionShown.subscribe([this](const Caption&, bool onHall, bool) {
        if (onHall)
            firstCaption();
    });
    // One short row beside the code: on a laptop the heard text keeps its room.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    code = new QLabel;
    code->setObjectName(QStringLiteral("joinCode"));
    code->setFixedSize(76, 76);
    code->setAlignment(Qt::AlignCenter);
    code->hide();
    layout->addWidget(code);
    auto* column = new QVBoxLayout;
    layout->addLayout(column, 1);
    toggle = new QCheckBox(Texts::tr("Teléfonos de la congregación"));
    toggle->setObjectName(QStringLiteral("phones"));
    toggle->setToolTip(Texts::tr("Los teléfonos de la red de la iglesia siguen los subtítulos en su idioma, sin app."));
    column->addWidget(toggle);
    addresses = new QComboBox(this); // given its parent later, it would build its list's popup then
    addresses->setObjectName(QStringLiteral("joinAddresses"));
    addresses->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    addresses->setMinimumContentsLength(16);
    addresses->hide();
    column->addWidget(addresses);
    address = new QLabel;
    address->setTextFormat(Qt::PlainText);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(address);
    column->addStretch();
    auto* buttons = new QVBoxLayout;
    slideBtn = newButton(Texts::tr("Mostrar código en sala"));
    slideBtn->setObjectName(QStringLiteral("joinSlide"));
    slideBtn->setToolTip(Texts::tr("La invitación con el código QR queda en la sala hasta el primer subtítulo."));
    slideBtn->hide();
    onClick(
        slideBtn, this, [this](const QString& m) { notify(m); }, [this] { toggleSlide(); });
    buttons->addWidget(slideBtn);
    QPushButton* more = newButton(Texts::tr("Ajustes de teléfonos..."));
    more->setObjectName(QStringLiteral("phoneSettings"));
    onClick(
        more, this, [this](const QString& m) { notify(m); }, [this] { settingsDialog(); });
    buttons->addWidget(more);
    layout->addLayout(buttons);

    QObject::connect(toggle, &QCheckBox::clicked, this, [this](bool on) {
        settings.setValue(keys::listenersOn, on);
        setOn(on);
    });
    QObject::connect(addresses, &QComboBox::activated, this, [this] {
        settings.setValue(keys::listenersJoin, addresses->currentData().toString());
        showJoin();
    });
    networkWatch.setInterval(5000);
    QObject::connect(&networkWatch, &QTimer::timeout, this, [this] { refreshAddresses(); });
    run.setAccessCode(readSetting(settings, Setting::ListenersCode).toString());
    // Turned on again as the operator left it, once the window listens to what the panel says.
    if (readSetting(settings, Setting::ListenersOn).toBool())
        QTimer::singleShot(0, this, [this] { setOn(true); });
}

ListenerLimits ListenerPanel::limitsFromSettings() const
{
    ListenerLimits limits;
    limits.listeners = qBound(1, readSetting(settings, Setting::ListenersMax).toInt(), 20000);
    limits.perAddress = qBound(1, readSetting(settings, Setting::ListenersPerAddress).toInt(), 1000);
    limits.headBytes =
        qBound<qint64>(1024LL, readSetting(settings, Setting::ListenersHeadBytes).toLongLong(), 64 * 1024LL);
    limits.messagesPerMinute = qBound(5, readSetting(settings, Setting::ListenersMessagesPerMinute).toInt(), 600);
    limits.connections =
        qBound(limits.listeners, readSetting(settings, Setting::ListenersConnections).toInt(), 100'000);
    limits.idleMs = 1000 * qBound(2, readSetting(settings, Setting::ListenersIdleSeconds).toInt(), 600);
    limits.replayBytesPerMinute =
        1024LL * qBound(64LL, readSetting(settings, Setting::ListenersReplayKibPerMinute).toLongLong(), 64 * 1024LL);
    return limits;
}

void ListenerPanel::setOn(bool on)
{
    toggle->setChecked(on);
    if (!on) {
        run.stopPhones();
        networkWatch.stop();
        report({});
        showSlide(false);
        refreshAddresses();
        return;
    }
    // The settings file can be edited by hand: what is not a port or an address is told as it was written.
    const QString typedPort = readSetting(settings, Setting::ListenersPort).toString().trimmed();
    bool isNumber = false;
    const int port = typedPort.toInt(&isNumber);
    const QString bound = readSetting(settings, Setting::ListenersInterface).toString().trimmed();
    const QHostAddress where = bound.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(bound);
    const auto refuse = [this](const QString& text) {
        toggle->setChecked(false);
        logLine(QStringLiteral("Teléfonos: ") + text);
        report(text);
        showJoin();
    };
    const auto quoted = [](const QString& typed) -> QString {
        return QString::fromUtf8("«") + cleanedLanguage(typed).left(40) + QString::fromUtf8("»");
    };
    if (!isNumber || port < 1 || port > 65535) {
        refuse(Texts::tr("Los teléfonos no pueden conectarse: el puerto ") + quoted(typedPort) +
               Texts::tr(" no es un número de 1 a 65535.") + QLatin1Char(' ') +
               Texts::tr("Elige otro puerto en Ajustes de teléfonos."));
        return;
    }
    if (where.isNull()) {
        refuse(Texts::tr("Los teléfonos no pueden conectarse: la red ") + quoted(bound) +
               Texts::tr(" no es una dirección de este equipo.") + QLatin1Char(' ') +
               Texts::tr("Elige dónde escuchar en Ajustes de teléfonos."));
        return;
    }
    run.setPhoneLimits(limitsFromSettings());
    QString problem;
    if (!run.startPhones(where, quint16(port), &problem)) {
        const QString why =
            problem.contains(QLatin1String("in use"), Qt::CaseInsensitive) ||
                    problem.contains(QLatin1String("address"), Qt::CaseInsensitive) || problem.isEmpty()
                ? Texts::tr("otro programa ya usa ese puerto, o la dirección elegida ya no es de este equipo")
                : problem;
        refuse(Texts::tr("Los teléfonos no pueden conectarse: no se pudo abrir el puerto ") + QString::number(port) +
               QStringLiteral(" (") + why + QStringLiteral("). ") +
               Texts::tr("Elige otro puerto en Ajustes de teléfonos."));
        return;
    }
    logLine(QStringLiteral("Teléfonos: servidor en el puerto ") + QString::number(run.phones().port()));
    networkWatch.start();
    refreshAddresses();
}

void ListenerPanel::refreshAddresses()
{
    // Served on one address: that is the one to join at, whatever network it is on.
    const QString bound = readSetting(settings, Setting::ListenersInterface).toString();
    QList<JoinAddress> found;
    for (const JoinAddress& a : joinAddresses())
        if (bound.isEmpty() || a.address.toString() == bound)
            found.append(a);
    if (!bound.isEmpty() && found.isEmpty() && QHostAddress(bound).isLoopback())
        found.append({QHostAddress(bound), QStringLiteral("loopback"), false});
    if (!isOn())
        found.clear();
    QStringList now;
    for (const JoinAddress& a : found)
        now << a.address.toString();
    if (!internetPage.isEmpty())
        now << internetPage;
    QStringList before;
    for (int i = 0; i < addresses->count(); ++i)
        before << addresses->itemData(i).toString();
    if (now != before) {
        addresses->clear();
        for (const JoinAddress& a : found)
            addresses->addItem(a.address.toString() + QStringLiteral(" · ") + a.network +
                                   (a.wireless ? QStringLiteral(" (Wi-Fi)") : QString()),
                               a.address.toString());
        if (!internetPage.isEmpty())
            addresses->addItem(Texts::tr("Internet · ") + internetPage, internetPage);
        const int kept = addresses->findData(readSetting(settings, Setting::ListenersJoin).toString());
        addresses->setCurrentIndex(kept >= 0 ? kept : 0);
    }
    report(isOn() && found.isEmpty()
               ? Texts::tr("Este equipo no está conectado a ninguna red: los teléfonos no pueden llegar.") +
                     QLatin1Char(' ') + Texts::tr("Conéctalo al Wi-Fi o a la red de la iglesia.")
               : QString());
    showJoin();
}

void ListenerPanel::report(const QString& text)
{
    if (text == reported)
        return;
    reported = text;
    trouble(text);
}

QString ListenerPanel::joinAddress() const
{
    QString chosen = addresses->currentData().toString();
    // The page on the internet is an address of its own; the others are this machine's.
    if (chosen.startsWith(QLatin1String("http")))
        return chosen;
    if (!isOn() || chosen.isEmpty())
        return {};
    return QStringLiteral("http://") + chosen + QLatin1Char(':') + QString::number(run.phones().port()) +
           QLatin1Char('/');
}

void ListenerPanel::setInternetPage(const QString& url)
{
    internetPage = url;
    refreshAddresses();
}

void ListenerPanel::showJoin()
{
    const QString join = joinAddress();
    addresses->setVisible(addresses->count() > 1);
    slideBtn->setVisible(!join.isEmpty());
    code->setVisible(!join.isEmpty());
    if (join.isEmpty()) {
        address->setText(isOn() ? Texts::tr("Sin red: no hay dirección para los teléfonos.") : QString());
        code->setPixmap({});
        code->clear();
        return;
    }
    const QString accessCode = readSetting(settings, Setting::ListenersCode).toString();
    const QString shown =
        join + (accessCode.isEmpty() ? QString() : QStringLiteral("\n") + Texts::tr("Código: ") + accessCode);
    // Without the QR code's library the phones can still type the address.
    if (const QString problem = joinCodeProblem(); !problem.isEmpty()) {
        address->setText(shown + QStringLiteral("\n") +
                         Texts::tr("Sin código QR: falta su biblioteca; instala el paquete %1.").arg(problem));
        code->hide();
        slideBtn->hide();
        return;
    }
    address->setText(shown);
    // Whole pixels a module, so that a phone can read it off the operator's screen too.
    const int modules = joinCode(join, 1).width();
    code->setPixmap(QPixmap::fromImage(joinCode(join, qMax(1, code->width() / qMax(1, modules)))));
}

void ListenerPanel::toggleSlide()
{
    if (slideShown) {
        showSlide(false);
        return;
    }
    if (joinAddress().isEmpty())
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "Los teléfonos no están activos"));
    // With the hall screens off the code waits in the preview: saying it is on the hall would be untrue.
    notify(showSlide(true) ? Texts::tr("El código QR está en la sala hasta el primer subtítulo.")
                           : Texts::tr("El código QR está en la vista previa; se verá en la sala al encender las "
                                       "pantallas de sala, hasta el primer subtítulo."));
}

bool ListenerPanel::showSlide(bool on)
{
    slideShown = on;
    slideBtn->setText(on ? Texts::tr("Quitar código de la sala") : Texts::tr("Mostrar código en sala"));
    if (!on)
        return slideWanted({});
    Invitation invitation{joinAddress(),
                          readSetting(settings, Setting::ListenersCode).toString(),
                          readSetting(settings, Setting::ListenersWifi).toString().trimmed(),
                          {},
                          run.state()};
    if (!invitation.wifi.isEmpty())
        invitation.wifiPassword =
            QString::fromUtf8(platform::readCredential(names::wifiPasswordCredential).value_or(""));
    return slideWanted([invitation](const QSize& size) { return joinSlide(invitation, size); });
}

void ListenerPanel::serviceChanged()
{
    if (slideShown)
        showSlide(true);
}

void ListenerPanel::firstCaption()
{
    if (slideShown)
        showSlide(false);
}

QString ListenerPanel::healthLine() const
{
    if (!isOn())
        return {};
    const QMap<QString, int> following = run.phones().listeners();
    int all = 0;
    QStringList each;
    for (auto it = following.begin(); it != following.end(); ++it) {
        all += it.value();
        each << LanguageChips::shownName(it.key()) + QLatin1Char(' ') + QString::number(it.value());
    }
    // Pages open but served nothing are said, so that "0" with a hall full of phones cannot pass unseen.
    const int idle = run.phones().notFollowing();
    return Texts::tr("Teléfonos: ") + QString::number(all) +
           (each.isEmpty() ? QString() : QStringLiteral(" (") + each.join(QStringLiteral(" · ")) + QLatin1Char(')')) +
           (idle > 0 ? QStringLiteral(" · ") + QString::number(idle) + Texts::tr(" sin seguir ningún idioma")
                     : QString());
}

void ListenerPanel::settingsDialog()
{
    QDialog dialog(window());
    dialog.setWindowTitle(Texts::tr("Ajustes de teléfonos"));
    auto* form = new QFormLayout(&dialog);
    auto* port = new QSpinBox;
    port->setObjectName(QStringLiteral("port"));
    port->setRange(1024, 65535);
    port->setValue(readSetting(settings, Setting::ListenersPort).toInt());
    form->addRow(Texts::tr("Puerto"), port);
    auto* where = new QComboBox;
    where->setObjectName(QStringLiteral("interface"));
    where->addItem(Texts::tr("Todas las redes de este equipo"), QString());
    for (const JoinAddress& a : joinAddresses())
        where->addItem(a.address.toString() + QStringLiteral(" · ") + a.network, a.address.toString());
    // An address set by hand that no network of this computer has now (the loopback, say) is kept as it is:
    // saving must not widen who may connect without a word.
    const QString bound = readSetting(settings, Setting::ListenersInterface).toString().trimmed();
    if (!bound.isEmpty() && where->findData(bound) < 0)
        where->addItem(bound + QStringLiteral(" · ") +
                           (QHostAddress(bound).isLoopback() ? Texts::tr("solo este equipo")
                                                             : Texts::tr("como está en los ajustes")),
                       bound);
    where->setCurrentIndex(qMax(0, where->findData(bound)));
    form->addRow(Texts::tr("Escuchar en"), where);
    auto* accessCode = new QLineEdit(readSetting(settings, Setting::ListenersCode).toString());
    accessCode->setObjectName(QStringLiteral("accessCode"));
    accessCode->setPlaceholderText(Texts::tr("Ninguno: cualquiera en la red puede seguir"));
    accessCode->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), accessCode));
    form->addRow(Texts::tr("Código de acceso"), accessCode);
    // The church's Wi-Fi on the invitation, for phones that are not on it yet.
    auto* wifi = new QLineEdit(readSetting(settings, Setting::ListenersWifi).toString());
    wifi->setObjectName(QStringLiteral("wifi"));
    wifi->setMaxLength(32); // the longest network name
    wifi->setPlaceholderText(Texts::tr("Ninguna: la invitación no la nombra"));
    form->addRow(Texts::tr("Red Wi-Fi en la invitación"), wifi);
    auto* wifiPassword = new QLineEdit;
    wifiPassword->setObjectName(QStringLiteral("wifiPassword"));
    wifiPassword->setMaxLength(63);
    wifiPassword->setEchoMode(QLineEdit::Password);
    wifiPassword->setPlaceholderText(platform::readCredential(names::wifiPasswordCredential)
                                         ? Texts::tr("Guardada (escribe otra para cambiarla)")
                                         : Texts::tr("No se muestra ninguna"));
    form->addRow(Texts::tr("Su contraseña en la invitación"), wifiPassword);
    const ListenerLimits now = limitsFromSettings();
    auto* most = new QSpinBox;
    most->setRange(1, 20000);
    most->setValue(now.listeners);
    form->addRow(Texts::tr("Teléfonos como máximo"), most);
    auto* perAddress = new QSpinBox;
    perAddress->setRange(1, 1000);
    perAddress->setValue(now.perAddress);
    perAddress->setToolTip(Texts::tr("Un teléfono, o los de un mismo router, no abren más conexiones que estas"));
    form->addRow(Texts::tr("Conexiones por dirección"), perAddress);
    // Room for every hint whole: they say what an empty field means.
    for (QLineEdit* field : {accessCode, wifi, wifiPassword})
        field->setMinimumWidth(field->fontMetrics().horizontalAdvance(field->placeholderText()) + 32);
    form->addRow(saveOrCancel(dialog));
    if (dialog.exec() != QDialog::Accepted)
        return;
    settings.setValue(keys::listenersPort, port->value());
    settings.setValue(keys::listenersInterface, where->currentData().toString());
    settings.setValue(keys::listenersCode, accessCode->text());
    settings.setValue(keys::listenersWifi, wifi->text().trimmed());
    // Shown to the whole hall, but kept like any password: in the system's credential store.
    if (!wifiPassword->text().isEmpty())
        if (const std::optional<QString> problem =
                platform::writeCredential(names::wifiPasswordCredential, wifiPassword->text().toUtf8()))
            notify(Texts::tr("No se pudo guardar la contraseña de la Wi-Fi: ") + *problem);
    settings.setValue(keys::listenersMax, most->value());
    settings.setValue(keys::listenersPerAddress, perAddress->value());
    run.setAccessCode(accessCode->text());
    if (isOn())
        setOn(true); // again, on the new port and address
    notify(Texts::tr("Ajustes de teléfonos guardados."));
}

} // namespace lumora
