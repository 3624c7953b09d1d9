/*
 * Builds folder paths from environment variables and strings alone; nothing here touches the disk,
 * so a returned folder may not exist yet.
 */
#include "platform/UserFolders.h"

#include <QDir>
#include <QtGlobal>

namespace talvoris::platform {

namespace {

bool isAbsoluteFolder(const QString &path)
{
    return !path.isEmpty() && QDir::isAbsolutePath(path);
}

} // namespace

namespace UserFolders {

QString baseFolder(const char *xdgVariable, const QString &homeRelativeFallback)
{
    const QString xdg = qEnvironmentVariable(xdgVariable);
    // A relative value counts as unset, since it would depend on the working directory.
    if (isAbsoluteFolder(xdg))
        return xdg;
    const QString home = qEnvironmentVariable("HOME");
    if (isAbsoluteFolder(home))
        return home + homeRelativeFallback;
    return {};
}

QString folderIn(const QString &baseFolder, const QString &name)
{
    QString base = baseFolder;
    // A base of "/" becomes empty here and gets its slash back below: "/" and "a" give "/a".
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + u'/' + name;
}

QString vendorFolderIn(const QString &baseFolder)
{
    return folderIn(baseFolder, QStringLiteral("Veltrona"));
}

QString noBaseFolderReason(const char *xdgVariable)
{
    return QStringLiteral("neither %1 nor HOME names an absolute folder")
        .arg(QLatin1String(xdgVariable));
}

} // namespace UserFolders

} // namespace talvoris::platform
