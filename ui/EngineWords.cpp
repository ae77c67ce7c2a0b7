#include "ui/EngineWords.h"

#include "i18n/Texts.h"
#include "ui/LanguageChips.h"

namespace lumora {

QString statusText(const StatusReport& report, const QString& hallLanguage)
{
    QString text;
    switch (report.kind) {
    case Status::Connecting:
        text = report.detail.isEmpty() ? T("Conectando con OpenAI...") : T("Conectando con %1...").arg(report.detail);
        break;
    case Status::Live:
        text = T("En vivo. Escuchando.");
        break;
    case Status::LiveTurns:
        text = T("En vivo (modo por turnos de respaldo). Escuchando.");
        break;
    case Status::FallingBackToTurns:
        text = T("Modo continuo no disponible; uso el modo por turnos.");
        break;
    case Status::SessionRefused:
        text = T("OpenAI rechazó la sesión: %1").arg(report.detail);
        break;
    case Status::ConnectionRefused:
        text = T("OpenAI rechazó la conexión: %1").arg(report.detail);
        break;
    case Status::UpgradeTooLong:
        text = T("OpenAI rechazó la conexión: respuesta de conexión demasiado larga");
        break;
    case Status::ConnectionLost:
        text = T("Conexión en vivo perdida; reconectando...");
        break;
    case Status::ClosedByService:
        text = T("Conexión cerrada por OpenAI; reconectando...");
        break;
    case Status::ConnectionFailed:
        text = T("Conexión en vivo falló: %1").arg(troubleText(report.network));
        break;
    case Status::ConnectionUnanswered:
        text = T("Conexión en vivo falló: OpenAI no respondió a tiempo");
        break;
    case Status::KeyRefused:
        text = T("API key o permisos no válidos.");
        break;
    case Status::NoBalance:
        text = T("Sin saldo en el proyecto de OpenAI. Revisa Facturación.");
        break;
    case Status::LongestRunReached:
        text = T("Traducción pausada tras 4 horas; inicia otra sesión si corresponde.");
        break;
    case Status::TranslationFailed:
        text = T("Traducción: error de red (HTTP %1); se sigue con la siguiente frase.").arg(report.httpStatus);
        break;
    case Status::TranslationUnanswered:
        text = T("Traducción: %1; se sigue con la siguiente frase.").arg(troubleText(report.network));
        break;
    case Status::TranslationBehind:
        text = T("Traducción atrasada; se omitió una frase.");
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
        return T("el servicio no respondió a tiempo");
    case NetworkTrouble::TooLarge:
        return T("el servicio envió una respuesta demasiado grande");
    case NetworkTrouble::Refused:
        return T("el servicio no acepta conexiones");
    case NetworkTrouble::HostNotFound:
        return T("no se encontró el servicio; revisa la conexión a internet");
    case NetworkTrouble::ClosedByService:
        return T("el servicio cerró la conexión");
    case NetworkTrouble::CertificateInvalid:
        return T("el certificado del servicio no es válido (nombre, fecha o emisor)");
    case NetworkTrouble::CertificateUnverified:
        return T("no se pudo comprobar el certificado del servicio");
    case NetworkTrouble::NoSecureConnection:
        return T("no se pudo establecer una conexión segura con el servicio");
    case NetworkTrouble::NoNetwork:
        return T("no hay conexión de red");
    case NetworkTrouble::Other:
        break;
    }
    return T("error de red");
}

const char* startErrorText(LiveEngine::StartError::Kind why)
{
    switch (why) {
    case LiveEngine::StartError::Kind::NoKey:
        break;
    }
    return "Ingresa tu API key";
}

} // namespace lumora
