// The Secret Service (gnome-keyring, KWallet) through libsecret, for Linux desktops. libsecret and what it
// loads (GIO, libmount, libselinux) are opened when a secret is first asked for, after the first frame.
#include "platform/CredentialStore.h"
#include "platform/OnDemandLibrary.h"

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

// libsecret's functions the store uses; each null, with the reason, when the library cannot be had.
struct Secret {
    decltype(&secret_password_lookup_sync) lookup = nullptr;
    decltype(&secret_password_store_sync) store = nullptr;
    decltype(&secret_password_free) release = nullptr;
    QString problem;
};

Secret secretLibrary()
{
    OnDemandLibrary library("SECRET", "libsecret-1.so.0", "libsecret-1-0");
    Secret secret;
    library.find(secret.lookup, "secret_password_lookup_sync");
    library.find(secret.store, "secret_password_store_sync");
    library.find(secret.release, "secret_password_free");
    secret.problem = library.problem();
    return secret;
}

} // namespace

QString credentialLibraryProblem()
{
    return secretLibrary().problem;
}

std::optional<QByteArray> readCredential(const QString& target)
{
    const Secret library = secretLibrary();
    if (!library.problem.isEmpty())
        return std::nullopt;
    GError* error = nullptr;
    const QByteArray name = target.toUtf8();
    gchar* secret = library.lookup(schema(), nullptr, &error, "target", name.constData(), nullptr);
    if (error)
        g_error_free(error);
    if (!secret)
        return std::nullopt;
    QByteArray value(secret);
    library.release(secret);
    return value;
}

std::optional<QString> writeCredential(const QString& target, const QByteArray& secret)
{
    const Secret library = secretLibrary();
    if (!library.problem.isEmpty())
        return QString::fromUtf8("Falta la biblioteca del almacén de claves: instala el paquete ") + library.problem;
    GError* error = nullptr;
    const QByteArray name = target.toUtf8();
    const bool stored = library.store(schema(), SECRET_COLLECTION_DEFAULT, name.constData(), secret.constData(),
                                      nullptr, &error, "target", name.constData(), nullptr);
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
