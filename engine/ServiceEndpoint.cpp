#include "engine/ServiceEndpoint.h"

ServiceEndpoint ServiceEndpoint::fromSettings(const QSettings& settings)
{
    ServiceEndpoint endpoint;
    const QString value = settings.value(QStringLiteral("api_host")).toString().trimmed();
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
    const QString ca = settings.value(QStringLiteral("api_ca")).toString();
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
