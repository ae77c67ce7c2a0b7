#include "ui/Banner.h"

#include "i18n/Texts.h"
#include "log/Log.h"
#include "platform/Clock.h"
#include "ui/SessionControls.h"

namespace lumora {

Banner::Banner(RunController& controller, const SessionControls& controls, QWidget* parent)
    : QLabel(parent), run(controller), session(controls)
{
    setTextFormat(Qt::PlainText);
    setObjectName(QStringLiteral("banner"));
    setWordWrap(true);
    hide();
    run.trouble.subscribe([this](Trouble kind, qint64 retryInMs) { showTrouble(kind, retryInMs); });
    run.level.subscribe([this](AudioLevel kind) {
        if (kind == AudioLevel::Normal)
            clear(Kind::Microphone);
        else if (kind == AudioLevel::Silent)
            microphoneTrouble(false);
    });
    run.recordTrouble.subscribe([this](bool failing, const QString& reason) { showRecordTrouble(failing, reason); });
    // Without a run a silent microphone is no trouble; a lost one is still said, as the stopped run asks.
    run.runEnded.subscribe([this] {
        if (shown == Kind::Microphone && !microphoneLost)
            clear(Kind::Microphone);
        else if (shown == Kind::Microphone)
            microphoneTrouble(true);
    });
    // Each run starts clean: nothing of the last one stays on screen as if it were the present.
    run.runStarted.subscribe([this](const RunOptions&) {
        shown = Kind::None;
        hide();
    });
}

void Banner::report(Kind kind, const QString& what)
{
    if (what.isEmpty())
        clear(kind);
    else
        say(kind, what);
}

void Banner::showTrouble(Trouble kind, qint64 retryInMs)
{
    if (kind == Trouble::None) {
        clear(Kind::Service);
        return;
    }
    QString what;
    switch (kind) {
    case Trouble::Unreachable:
        what = Texts::tr("No se puede llegar al servicio de traducción.") + QLatin1Char(' ') +
               Texts::tr("Revisa la conexión a internet de este equipo.");
        break;
    case Trouble::NotAnswering:
        what = Texts::tr("El servicio de traducción no responde.") + QLatin1Char(' ') +
               Texts::tr("Espera un momento; si sigue así, revisa la conexión a internet.");
        break;
    case Trouble::KeyRefused:
        what = Texts::tr("El servicio rechazó la clave.") + QLatin1Char(' ') +
               Texts::tr("Revisa la clave con «Probar clave» o pide una nueva a quien administra la cuenta.");
        break;
    case Trouble::Quota:
        what = Texts::tr("La cuenta del servicio no tiene saldo.") + QLatin1Char(' ') +
               Texts::tr("Quien administra la cuenta debe revisar la facturación.");
        break;
    case Trouble::Certificate:
        what = Texts::tr("No se pudo comprobar la identidad del servicio (certificado).") + QLatin1Char(' ') +
               Texts::tr("Revisa la fecha y la hora de este equipo y la red (una red de invitados puede interceptar).");
        break;
    case Trouble::SessionRefused:
        what = Texts::tr("El servicio rechazó la sesión de transcripción.") + QLatin1Char(' ') +
               Texts::tr("Si sigue así, revisa el idioma y el modo.");
        break;
    case Trouble::None:
        break;
    }
    retryAtMs = retryInMs < 0 ? -1 : Clock::nowMs() + retryInMs;
    say(Kind::Service, what);
}

void Banner::microphoneTrouble(bool lost)
{
    microphoneLost = lost;
    const QString what = !lost ? Texts::tr("No llega sonido del micrófono.") + QLatin1Char(' ') +
                                     Texts::tr("Revisa el cable, el micrófono y el volumen de la consola.")
                         : session.awaitedDevice().isEmpty()
                             ? Texts::tr("El micrófono se desconectó.") + QLatin1Char(' ') +
                                   Texts::tr("Conéctalo otra vez y pulsa Iniciar traducción.")
                             : Texts::tr("El micrófono se desconectó.") + QLatin1Char(' ') +
                                   Texts::tr("Conéctalo otra vez: la traducción sigue sola en cuanto vuelva.");
    say(Kind::Microphone, what);
}

void Banner::showRecordTrouble(bool failing, const QString& reason)
{
    if (failing) {
        logLine(QStringLiteral("Registro de la sesión: una línea no cabe (") + reason + QStringLiteral("): ") +
                run.record().path());
        say(Kind::Record, Texts::tr("El registro de la sesión ya no cabe en el disco (¿disco lleno?): lo que "
                                    "se traduzca ahora no quedará en él. La traducción sigue."));
        return;
    }
    logLine(QStringLiteral("Registro de la sesión: se escribe otra vez; faltan ") +
            QString::number(run.record().linesLost()) + QStringLiteral(" líneas"));
    clear(Kind::Record);
    say(Kind::Notice,
        Texts::tr("El registro de la sesión se escribe otra vez; le falta lo de mientras el disco estaba lleno."));
}

void Banner::say(Kind kind, const QString& what)
{
    shown = kind;
    told = what;
    noticeUntilMs = kind == Kind::Notice ? Clock::nowMs() + 5000 : 0;
    setStyleSheet(QStringLiteral("background:%1;color:#ffffff;border-radius:8px;padding:10px 14px;font-size:15px;"
                                 "font-weight:700;")
                      .arg(kind == Kind::Notice           ? QStringLiteral("#1f6b45")
                           : kind == Kind::RehearsalEnded ? QStringLiteral("#2b5a8a")
                                                          : QStringLiteral("#7a2233")));
    tick();
    show();
    appeared();
}

void Banner::tick()
{
    if (shown == Kind::Notice && Clock::nowMs() >= noticeUntilMs) {
        clear(Kind::Notice);
        return;
    }
    if (shown != Kind::Service) {
        setText(told);
        return;
    }
    // The engine's back-off counted down: the volunteer sees that something is still being done.
    const qint64 left = retryAtMs - Clock::nowMs();
    setText(told + QLatin1Char(' ') +
            (retryAtMs < 0 ? Texts::tr("La traducción se detuvo.")
                           : Texts::tr("Reintentando en ") + QString::number((qMax<qint64>(0, left) + 999) / 1000) +
                                 QStringLiteral(" s…")));
}

void Banner::clear(Kind kind)
{
    if (shown != kind)
        return;
    shown = Kind::None;
    told.clear();
    hide();
    QLabel::clear();
}

} // namespace lumora
