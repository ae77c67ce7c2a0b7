#include "platform/Platform.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

// Desktop calls that Qt already maps to each OS's own mechanism.
namespace lumora::platform {

bool openFolder(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool openPage(const QUrl& page)
{
    return QDesktopServices::openUrl(page);
}

bool restartDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

} // namespace lumora::platform
