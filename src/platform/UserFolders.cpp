#include "platform/UserFolders.h"

namespace UserFolders {

QString vendorFolderIn(const QString &baseFolder)
{
    QString base = baseFolder;
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/Veltrona");
}

} // namespace UserFolders
