#pragma once

#include <QString>

// The program keeps its files in a folder named after its maker inside the
// user's base folders: the settings and timetables under the configuration
// folder, the journal under the state folder.
namespace UserFolders {

// `baseFolder` + "/Veltrona", any slashes that end `baseFolder` dropped first
// (so an unknown, empty base gives "/Veltrona").
QString vendorFolderIn(const QString &baseFolder);

} // namespace UserFolders
