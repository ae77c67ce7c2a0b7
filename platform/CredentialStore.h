#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The operating system's store for secrets: Windows Credential Manager, the Secret Service on Linux.
// Secrets never go anywhere else; where no store exists, saving reports it instead of falling back.
namespace lumora::platform {

// The secret stored under target ("NorvaSuite/openai"), or nothing when there is none or no store answers.
std::optional<QByteArray> readCredential(const QString& target);

// Creates or replaces the secret; on failure returns why, in Spanish, for the operator.
std::optional<QString> writeCredential(const QString& target, const QByteArray& secret);

// Empty when the store's client library can be had (always on Windows); else the package to install and what
// the system said, for a text that tells the operator why no secret can be read.
QString credentialLibraryProblem();

} // namespace lumora::platform
