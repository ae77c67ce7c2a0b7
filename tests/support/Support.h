#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Helpers every test executable shares.
namespace lumora::test {

// A UTF-8 literal as a QString.
QString u(const char* text);
// The compact JSON text of an object, as the engine writes it.
QByteArray compact(const QJsonObject& object);
// The path of a fixture made by tests/fixtures/make-fixtures (LUMORA_FIXTURES).
QString fixture(const char* name);
// This process's resident memory, in KiB; 0 where /proc is not there.
long residentKb();

} // namespace lumora::test
