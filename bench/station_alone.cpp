// The station as `talvoris --service` runs it (QCoreApplication, the journal,
// one StationCore following the configured device, its Control objects on the
// session bus), in an executable that links only the station's libraries: no
// Qt GUI, no Qt Widgets, no X11. bench/service_memory.sh --alone runs it beside
// the real service to show what the service would weigh as a program of its own.
#include "journal/Journal.h"
#include "station/StationCore.h"

#include <QCoreApplication>

using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::station;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Talvoris"));
    QCoreApplication::setOrganizationName(QStringLiteral("Veltrona"));
    journal::open(journal::defaultPath());
    StationCore station;
    return QCoreApplication::exec();
}
