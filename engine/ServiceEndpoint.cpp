#include "engine/ServiceEndpoint.h"

#include "platform/Settings.h"

#include <QNetworkReply>
#include <QTimer>

namespace lumora {

ServiceEndpoint ServiceEndpoint::fromSettings(const QSettings& settings)
{
    ServiceEndpoint endpoint;
    const QString value = readSetting(settings, Setting::ApiHost).toString().trimmed();
    if (!value.isEmpty()) {
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        bool ok = true;
        const uint port = colon < 0 ? 443 : value.mid(colon + 1).toUInt(&ok);
        const QString host = colon < 0 ? value : value.left(colon);
        if (ok && port > 0 && port <= 65535 && !host.isEmpty()) {
            endpoint.host = host;
            endpoint.port = quint16(port);
        } else {
            endpoint.problem = QStringLiteral("api_host no válido: ") + value;
        }
    }
    const QString ca = readSetting(settings, Setting::ApiCa).toString();
    if (!ca.isEmpty()) {
        endpoint.extraCas = QSslCertificate::fromPath(ca, QSsl::Pem);
        if (endpoint.extraCas.isEmpty())
            endpoint.problem = QStringLiteral("api_ca sin certificados legibles: ") + ca;
    }
    return endpoint;
}

QSslConfiguration ServiceEndpoint::sslConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extraCas.isEmpty())
        config.addCaCertificates(extraCas);
    return config;
}

QUrl ServiceEndpoint::httpsUrl(const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    if (port != 443)
        url.setPort(port);
    url.setPath(path);
    return url;
}

QString ServiceEndpoint::hostHeader() const
{
    return port == 443 ? host : host + QLatin1Char(':') + QString::number(port);
}

QNetworkRequest ServiceEndpoint::request(const QString& path, const QString& key, int timeoutMs) const
{
    QNetworkRequest request(httpsUrl(path));
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    request.setTransferTimeout(timeoutMs);
    request.setSslConfiguration(sslConfiguration());
    return request;
}

namespace {

// Set on a reply that we ended: which limit it passed.
constexpr const char* limitProperty = "lumoraLimit";
enum Limit { Deadline = 1, TooLarge = 2 };

void endReply(QNetworkReply* reply, Limit limit)
{
    if (reply->isFinished())
        return;
    reply->setProperty(limitProperty, int(limit));
    reply->abort();
}

} // namespace

void limitReply(QNetworkReply* reply, int deadlineMs)
{
    // The network thread stops reading once this much waits unread, so an endless body never piles up.
    reply->setReadBufferSize(maxReplyBytes + 64 * 1024);
    // The timer and the connection belong to the reply, so neither outlives it (a single-shot timer with the
    // reply as its context would live on until its time, however early the reply ended).
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply] { endReply(reply, Deadline); });
    deadline->start(deadlineMs);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maxReplyBytes || total > maxReplyBytes)
            endReply(reply, TooLarge);
    });
}

namespace {

NetworkTrouble troubleOf(const QNetworkReply* reply)
{
    switch (reply->property(limitProperty).toInt()) {
    case Deadline:
        return NetworkTrouble::NoAnswerInTime;
    case TooLarge:
        return NetworkTrouble::TooLarge;
    default:
        break;
    }
    switch (reply->error()) {
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return NetworkTrouble::NoAnswerInTime;
    case QNetworkReply::ConnectionRefusedError:
        return NetworkTrouble::Refused;
    case QNetworkReply::HostNotFoundError:
        return NetworkTrouble::HostNotFound;
    case QNetworkReply::RemoteHostClosedError:
        return NetworkTrouble::ClosedByService;
    case QNetworkReply::SslHandshakeFailedError:
        return NetworkTrouble::CertificateUnverified;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return NetworkTrouble::NoNetwork;
    default:
        return NetworkTrouble::Other;
    }
}

} // namespace

ServiceReply readReply(QNetworkReply* reply)
{
    ServiceReply result;
    // Errors below 100 are failures of the connection itself: whatever status came before, no whole reply did.
    const int error = int(reply->error());
    if (error > 0 && error < 100) {
        result.trouble = troubleOf(reply);
        return result;
    }
    result.body = reply->isOpen() ? reply->read(maxReplyBytes + 1) : QByteArray(); // closed after an abort
    if (result.body.size() > maxReplyBytes) {
        reply->setProperty(limitProperty, int(TooLarge));
        result.body.clear();
        result.trouble = troubleOf(reply);
        return result;
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (result.status == 0)
        result.trouble = troubleOf(reply);
    return result;
}

} // namespace lumora
