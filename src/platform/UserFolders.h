#pragma once

#include <QString>

namespace talvoris::platform {

// The program keeps its files in a folder named after its maker inside the
// user's base folders: the settings and timetables under the configuration
// folder, the journal under the state folder.
namespace UserFolders {

// The user's base folder that the environment variable `xdgVariable` names
// ("XDG_CONFIG_HOME"), when that is an absolute path; otherwise $HOME followed
// by `homeRelativeFallback` ("/.config"), when HOME is absolute; empty when
// neither is.
QString baseFolder(const char *xdgVariable, const QString &homeRelativeFallback);

// `baseFolder` + "/" + `name`, any slashes that end `baseFolder` dropped first
// (so an unknown, empty base gives "/" + `name`).
QString folderIn(const QString &baseFolder, const QString &name);

// The maker's folder inside `baseFolder`: folderIn(baseFolder, "Veltrona").
QString vendorFolderIn(const QString &baseFolder);

// Why baseFolder() came back empty: "neither XDG_CONFIG_HOME nor HOME names an
// absolute folder".
QString noBaseFolderReason(const char *xdgVariable);

} // namespace UserFolders

} // namespace talvoris::platform
