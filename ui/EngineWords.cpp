#include "ui/EngineWords.h"

#include "i18n/Texts.h"
#include "ui/LanguageChips.h"

namespace lumora {

QString statusText(const StatusReport& report, const QString& hallLanguage)
{
    QString text;
    switch (report.kind) {
    case Status::Connecting:
        text = report.detail.isEmpty() ? Texts::tr("Conectando con OpenAI...")
                                       : Texts::tr("Conectando con %1...").arg(report.detail);
        break;
    case Status::Live:
        text = Texts::tr("En vivo. Escuchando.");
        break;
    case Status::LiveTurns:
        text = Texts::tr("En vivo (modo por turnos de respaldo). Escuchando.");
        break;
    case Status::FallingBackToTurns:
        text = Texts::tr("Modo continuo no disponible; uso el modo por turnos.");
        break;
    case Status::SessionRefused:
        text = Texts::tr("OpenAI rechazó la sesión: %1").arg(report.detail);
        break;
    case Status::ConnectionRefused:
        text = Texts::tr("OpenAI rechazó la conexión: %1").arg(report.detail);
        break;
    case Status::UpgradeTooLong:
        text = Texts::tr("OpenAI rechazó la conexión: respuesta de conexión demasiado larga");
        break;
    case Status::ConnectionLost:
        text = Texts::tr("Conexión en vivo perdida; reconectando...");
        break;
    case Status::ClosedByService:
        text = Texts::tr("Conexión cerrada por OpenAI; reconectando...");
        break;
    case Status::ConnectionFailed:
        text = Texts::tr("Conexión en vivo falló: %1").arg(troubleText(report.network));
        break;
    case Status::ConnectionUnanswered:
        text = Texts::tr("Conexión en vivo falló: OpenAI no respondió a tiempo");
        break;
    case Status::KeyRefused:
        text = Texts::tr("Clave o permisos no válidos.");
        break;
    case Status::NoBalance:
        text = Texts::tr("Sin saldo en el proyecto de OpenAI. Revisa Facturación.");
        break;
    case Status::LongestRunReached:
        text = Texts::tr("Traducción pausada tras 4 horas; inicia otra sesión si corresponde.");
        break;
    case Status::TranslationFailed:
        text = Texts::tr("Traducción: error de red (HTTP %1); se sigue con la siguiente frase.").arg(report.httpStatus);
        break;
    case Status::TranslationUnanswered:
        text = Texts::tr("Traducción: %1; se sigue con la siguiente frase.").arg(troubleText(report.network));
        break;
    case Status::TranslationBehind:
        text = Texts::tr("Traducción atrasada; se omitió una frase.");
        break;
    }
    if (report.language.isEmpty() || report.language == hallLanguage)
        return text;
    return LanguageChips::shownName(report.language) + QStringLiteral(": ") + text;
}

QString troubleText(NetworkTrouble trouble)
{
    switch (trouble) {
    case NetworkTrouble::NoAnswerInTime:
        return Texts::tr("el servicio no respondió a tiempo");
    case NetworkTrouble::TooLarge:
        return Texts::tr("el servicio envió una respuesta demasiado grande");
    case NetworkTrouble::Refused:
        return Texts::tr("el servicio no acepta conexiones");
    case NetworkTrouble::HostNotFound:
        return Texts::tr("no se encontró el servicio; revisa la conexión a internet");
    case NetworkTrouble::ClosedByService:
        return Texts::tr("el servicio cerró la conexión");
    case NetworkTrouble::CertificateInvalid:
        return Texts::tr("el certificado del servicio no es válido (nombre, fecha o emisor)");
    case NetworkTrouble::CertificateUnverified:
        return Texts::tr("no se pudo comprobar el certificado del servicio");
    case NetworkTrouble::NoSecureConnection:
        return Texts::tr("no se pudo establecer una conexión segura con el servicio");
    case NetworkTrouble::NoNetwork:
        return Texts::tr("no hay conexión de red");
    case NetworkTrouble::Other:
        break;
    }
    return Texts::tr("error de red");
}

const char* startErrorText(StartError::Kind why)
{
    switch (why) {
    case StartError::Kind::NoKey:
        break;
    }
    return QT_TRANSLATE_NOOP("Lumora", "Falta la clave de OpenAI");
}

} // namespace lumora
