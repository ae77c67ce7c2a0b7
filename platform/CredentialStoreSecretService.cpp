// The Secret Service (gnome-keyring, KWallet) through libsecret, for Linux desktops.
#include "platform/CredentialStore.h"

#include <libsecret/secret.h>

namespace lumora::platform {

namespace {

// Built once, on first use. The value-initialised struct leaves the entry after "target" without a
// name, which is how libsecret finds the end of the attribute list.
const SecretSchema* schema()
{
    static const SecretSchema lumora = [] {
        SecretSchema s{};
        s.name = "org.veloraarvel.NorvaSuite.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &lumora;
}

} // namespace

std::optional<QByteArray> readCredential(const QString& target)
{
    GError* error = nullptr;
    const QByteArray name = target.toUtf8();
    // The call can block while the service answers. A missing secret gives null without an error;
    // a failure gives null with one, and both end as an empty result.
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "target", name.constData(), nullptr);
    if (error)
        g_error_free(error);
    if (!secret)
        return std::nullopt;
    // Copied up to the terminating zero before libsecret's own buffer is freed.
    QByteArray value(secret);
    secret_password_free(secret);
    return value;
}

std::optional<QString> writeCredential(const QString& target, const QByteArray& secret)
{
    GError* error = nullptr;
    const QByteArray name = target.toUtf8();
    // The name serves as both the visible label and the "target" attribute that readCredential()
    // searches by. The secret travels as a zero-terminated string, so it must not contain zero
    // bytes.
    const bool stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, name.constData(), secret.constData(), nullptr,
                                   &error, "target", name.constData(), nullptr);
    if (stored)
        return std::nullopt;
    QString why = QString::fromUtf8("No hay almacén de claves del sistema disponible");
    if (error) {
        why += QStringLiteral(" (") + QString::fromUtf8(error->message) + QLatin1Char(')');
        g_error_free(error);
    }
    return why;
}

} // namespace lumora::platform
