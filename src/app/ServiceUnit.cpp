/*
 * Tells from the links in the systemd user folder, without asking systemd, whether the unit is
 * enabled, and combines that with the caller's serviceRunning into one state.
 */
#include "app/ServiceUnit.h"

#include "platform/UserFolders.h"
#include "station/AppPaths.h"

#include <QDir>
#include <QFileInfo>

namespace talvoris::app {

namespace ServiceUnit {

QString userUnitFolder()
{
    const QString configFolder = station::AppPaths::userConfigFolder();
    if (configFolder.isEmpty())
        return {};
    return platform::UserFolders::folderIn(configFolder, QStringLiteral("systemd/user"));
}

bool enabled()
{
    const QString folder = userUnitFolder();
    if (folder.isEmpty())
        return false;
    // A folder that does not exist yields an empty list, so the answer is then false.
    const QStringList wants =
        QDir(folder).entryList({QStringLiteral("*.wants")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &target : wants) {
        // isFile() follows the link: one whose unit file is gone starts nothing.
        if (QFileInfo(folder + u'/' + target + u'/' + UnitName).isFile())
            return true;
    }
    return false;
}

State state(bool serviceRunning)
{
    // Running wins: the disk is not read, and a unit running without a link still reports Running.
    if (serviceRunning)
        return State::Running;
    return enabled() ? State::Enabled : State::Off;
}

QString stateName(State state)
{
    switch (state) {
    case State::Running:
        return QStringLiteral("running");
    case State::Enabled:
        return QStringLiteral("enabled");
    // Leaves the switch for the final return, which also catches values outside the enum.
    case State::Off:
        break;
    }
    return QStringLiteral("off");
}

} // namespace ServiceUnit

} // namespace talvoris::app
