#pragma once

#include <QByteArray>
#include <QString>

namespace lumora::platform {

// A shared library opened when a feature first needs it instead of when the program starts, so that the
// first frame does not wait for it to load: its functions are looked up by name, and a library or function
// that cannot be had leaves that feature off with the reason, never the program. Once opened it stays for the
// rest of the run, so what was looked up stays valid. Any thread.
class OnDemandLibrary {
public:
    // fileName as the system's loader finds it ("libqrencode.so.4"), package the one that carries it (for the
    // reason). The environment variable LUMORA_LIBRARY_<key> names another file instead (tests point it at a
    // missing one).
    OnDemandLibrary(const char* key, const char* fileName, const char* package);
    OnDemandLibrary(const OnDemandLibrary&) = delete;
    OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

    // Sets function to the library's function of that name, or to null (and the reason) when it is missing.
    template <typename Function> void find(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(address(name));
    }

    // Empty when the library and every function asked for were found; else the package to install and what
    // the system said, "libqrencode4 (libqrencode.so.4: cannot open shared object file: …)", for a text that
    // tells the operator which feature is off.
    const QString& problem() const { return why; }

private:
    void* address(const char* name);

    QByteArray file;
    QByteArray package;
    void* handle = nullptr;
    QString why;
};

} // namespace lumora::platform
