#pragma once

#include <QList>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

// Where the speech and translation service is reached: settings "api_host" ("host" or "host:port")
// and "api_ca" (a PEM file of extra trusted CAs). Certificate verification always stays on.
struct ServiceEndpoint {
    QString host = QStringLiteral("api.openai.com");
    quint16 port = 443;
    QList<QSslCertificate> extraCas;
    // Why the settings could not be used as written; empty when they could.
    QString problem;

    static ServiceEndpoint fromSettings(const QSettings& settings);

    // The default TLS configuration plus the extra CAs, verifying the peer.
    QSslConfiguration sslConfiguration() const;
    // "https://host[:port]" + path.
    QUrl httpsUrl(const QString& path) const;
    // The value of the HTTP Host header.
    QString hostHeader() const;
};
