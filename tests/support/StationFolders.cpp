/*
 * Removes the plain files directly inside the data folder; subfolders and hidden files stay.
 */
#include "support/StationFolders.h"

#include "station/AppPaths.h"

#include <QDir>

using namespace talvoris::station;

void emptyDataFolder()
{
    AppPaths::initialise();
    QDir data(AppPaths::dataDirectory());
    for (const QString &name : data.entryList(QDir::Files))
        data.remove(name);
}
