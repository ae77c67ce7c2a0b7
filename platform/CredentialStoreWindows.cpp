// Windows Credential Manager: one generic credential per target, kept for this user on this computer.
#include "platform/CredentialStore.h"

// wincred.h uses the types windows.h declares, so windows.h must come first: the order is kept from sorting.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

namespace lumora::platform {

std::optional<QByteArray> readCredential(const QString& target)
{
    PCREDENTIALW credential = nullptr;
    const std::wstring name = target.toStdWString();
    // A credential that does not exist and a failed read look the same to the caller.
    if (!CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return std::nullopt;
    // The blob has a length and no guaranteed terminator, so the size is passed explicitly; the
    // copy must come before CredFree().
    QByteArray value(reinterpret_cast<const char*>(credential->CredentialBlob), int(credential->CredentialBlobSize));
    CredFree(credential);
    return value;
}

std::optional<QString> writeCredential(const QString& target, const QByteArray& secret)
{
    // Not const because TargetName takes a writable pointer. The structure only points into name
    // and secret, so both must live until CredWriteW() returns.
    std::wstring name = target.toStdWString();
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.CredentialBlobSize = DWORD(secret.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.constData()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    // Without flags, an existing credential of the same type and target is replaced.
    if (CredWriteW(&credential, 0))
        return std::nullopt;
    return QString::fromUtf8("El Administrador de credenciales de Windows rechazó la clave");
}

QString credentialLibraryProblem()
{
    return {}; // Credential Manager is part of Windows
}

} // namespace lumora::platform
