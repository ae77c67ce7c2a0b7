#pragma once

#include <QList>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

class QNetworkReply;

namespace lumora {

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
    // A request for path carrying the key, given up after timeoutMs without a byte.
    QNetworkRequest request(const QString& path, const QString& key, int timeoutMs) const;
};

// What we allow a reply of the service; a translation or a model check is a few KiB.
constexpr qint64 maxReplyBytes = 256 * 1024;

// Ends the reply deadlineMs after now whatever it is doing (a reply that trickles a byte at a time never
// trips the transfer time-out), or as soon as its body passes maxReplyBytes. Either way it finishes with
// HTTP status 0.
void limitReply(QNetworkReply* reply, int deadlineMs);

// Why the service gave no answer, by kind.
enum class NetworkTrouble {
    NoAnswerInTime,
    TooLarge,
    Refused,
    HostNotFound,
    ClosedByService,
    CertificateInvalid,    // the service's certificate was checked and refused
    CertificateUnverified, // the TLS handshake failed before the certificate could be checked
    NoSecureConnection,
    NoNetwork,
    Other,
};

// What a finished reply brought: its HTTP status and body, or status 0 and why no whole answer arrived
// (a network failure, or a limit of limitReply).
struct ServiceReply {
    int status = 0;
    QByteArray body;
    NetworkTrouble trouble = NetworkTrouble::Other;
};
ServiceReply readReply(QNetworkReply* reply);

} // namespace lumora
