// Libraries opened on demand with the system's dynamic loader.
#include "platform/OnDemandLibrary.h"

#include <dlfcn.h>

namespace lumora::platform {

OnDemandLibrary::OnDemandLibrary(const char* key, const char* fileName, const char* packageName)
    : file(qgetenv(QByteArray(QByteArray("LUMORA_LIBRARY_") + key).constData())), package(packageName)
{
    if (file.isEmpty())
        file = fileName;
    // Never closed: the functions looked up stay valid for every caller, on every thread.
    handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* said = dlerror();
        why = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(package), QString::fromUtf8(said ? said : file.data()));
    }
}

void* OnDemandLibrary::address(const char* name)
{
    if (!handle)
        return nullptr;
    dlerror();
    void* found = dlsym(handle, name);
    if (!found && why.isEmpty()) {
        // Another version of the library, without this function: "…: undefined symbol: QRcode_free".
        const char* said = dlerror();
        why = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(package), QString::fromUtf8(said ? said : name));
    }
    return found;
}

} // namespace lumora::platform
