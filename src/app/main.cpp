#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "app/StationService.h"
#include "app/TerminationSignals.h"
#include "control/RemoteControl.h"
#include "control/SessionBus.h"
#include "journal/Journal.h"
#include "journal/JournalEvents.h"
#include "platform/ErrorBox.h"
#include "station/AppPaths.h"
#include "station/StationCore.h"
#include "station/StationProxy.h"
#include "station/StationThread.h"
#include "ui/MainWindow.h"
#include "ui/Style.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace talvoris::app {

namespace {

// How long an attached window waits for the service's state before it opens
// without it; the service answers between two device requests.
constexpr int FirstReadingPatienceMs = 5000;

// A second start in the same session brings up the running program's window
// and ends at once. Decided before the main window exists, so that a second
// program never talks to the device or writes the settings. Gives the exit
// status when this start ends, nothing when it is the program.
std::optional<int> leaveToRunningProgram(SingleInstance &instance)
{
    switch (instance.claim()) {
    case SingleInstance::Outcome::Run:
        break;
    case SingleInstance::Outcome::HandedOver:
        return CommandLine::ExitSuccess;
    case SingleInstance::Outcome::Refused:
        journal::fatal(instance.refusal());
        return CommandLine::ExitFailure;
    case SingleInstance::Outcome::WaitForProgram: // a service's answer only
        break;
    }
    return std::nullopt;
}

// Whether the Qt platform this start will use needs a display server, and
// none is named: Qt would end with a message about plugins that tells an
// operator little. A platform chosen with -platform or QT_QPA_PLATFORM that
// draws elsewhere (offscreen, vnc, ...) needs none.
bool lacksGraphicalSession(int argc, char **argv)
{
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if ((argument == "-platform" || argument == "--platform") && i + 1 < argc)
            platform = QString::fromLocal8Bit(argv[i + 1]);
        else if (argument.startsWith("-platform=") || argument.startsWith("--platform="))
            platform = QString::fromLocal8Bit(argument.mid(argument.indexOf('=') + 1));
    }
    const QString first = platform.section(u';', 0, 0).section(u':', 0, 0);
    const bool displayServer =
        first.isEmpty() || first == QLatin1String("xcb") || first.startsWith(u"wayland");
    return displayServer && qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// What the window reports goes to the journal (where this process has one
// open): the window itself journals nothing.
void journalWindowReports(ui::MainWindow &form)
{
    QObject::connect(&form, &ui::MainWindow::settingsNotWritten, &form,
                     [](const QString &file, const QString &values) {
                         journal::settingsWriteFailed(file, values);
                     });
}

// A window showing the station of the service that runs in this session. It
// is no station itself: it takes no lock, writes no journal and never asks
// the device anything; closing it leaves the service running.
int runAttachedWindow(QApplication &app)
{
    Q_UNUSED(app);
    SingleInstance instance(SingleInstance::Role::AttachedWindow);
    if (const std::optional<int> status = leaveToRunningProgram(instance))
        return *status;
    TerminationSignals::quitOnSignal();
    platform::runGuarded([&instance] {
        // The window's own settings (placement, always on top) and the
        // schedule editor's files are in the same folders as the service's.
        station::AppPaths::initialise();
        station::StationProxy station(control::SessionBus::connection());
        // The first reading of the service's state takes a moment; the window
        // opens with it rather than with "Service stopped" for that moment.
        if (!station.isAvailable()) {
            QEventLoop firstReading;
            QTimer::singleShot(FirstReadingPatienceMs, &firstReading, &QEventLoop::quit);
            QObject::connect(&station, &station::Station::changed, &firstReading, [&] {
                if (station.isAvailable())
                    firstReading.quit();
            });
            firstReading.exec();
        }
        ui::MainWindow form(station);
        platform::connectGuarded(&instance, &SingleInstance::showRequested, &form,
                                 &ui::MainWindow::showForActivation);
        QObject::connect(&form, &ui::MainWindow::quitRequested, &form,
                         [] { QCoreApplication::exit(0); });
        journalWindowReports(form);
        form.show();
        QApplication::exec();
        form.rememberPlacement();
    });
    return 0;
}

} // namespace

int runProgram(int argc, char **argv)
{
    const CommandLine::Outcome commandLine = CommandLine::startProgram(argc, argv);
    if (!commandLine.startProgram)
        return commandLine.exitStatus;

    // The service runs in a program of its own that loads no GUI library;
    // this process becomes it. Should that program be missing, the service
    // runs here all the same.
    if (commandLine.service) {
        StationService::execProgram(argv);
        return StationService::run(argc, argv);
    }

    if (lacksGraphicalSession(argc, argv)) {
        journal::fatal(QStringLiteral(
            "Talvoris needs a graphical session; `talvoris --service` runs it without a window"));
        return CommandLine::ExitFailure;
    }

    // Decided before the application object exists: Qt itself asks the bus
    // while it starts (accessibility, the tray icon), and a silent bus would
    // keep it waiting there.
    const bool busSilent = control::SessionBus::silent();
    if (busSilent)
        std::fprintf(stderr, "talvoris: %s.\n",
                     qPrintable(StationService::runningWithoutBusText()));

    // Before the application object: Qt's X11 platform takes the startup id
    // out of the environment, and a second start hands it on.
    ApplicationActivation::keepLauncherToken();

    QApplication app(argc, argv);
    StationService::nameApplication();

    // A service runs the station in this session: the window shows it. A
    // holder of the service's name that does not answer as one is no
    // service: attaching to it would give a dead window and nobody polling
    // the device. While the bus daemon answers, this thread sets the icon of
    // whichever window comes.
    std::optional<QDBusPendingCall> serviceQuestion;
    if (!busSilent)
        serviceQuestion =
            control::RemoteControl::askStationServiceRunning(control::SessionBus::connection());
    QApplication::setWindowIcon(QIcon(ui::Style::image(QStringLiteral("icon"))));
    if (serviceQuestion && control::RemoteControl::stationServiceRunning(*serviceQuestion)) {
        QString silence;
        if (control::RemoteControl::stationServiceAnswers(control::SessionBus::connection(),
                                                          &silence))
            return runAttachedWindow(app);
        std::fprintf(stderr, "talvoris: %s; running the station in this window instead.\n",
                     qPrintable(silence));
    }

    SingleInstance instance;
    if (const std::optional<int> status = leaveToRunningProgram(instance))
        return *status;

    // Caught from before the journal says the program started, so that every
    // "program started" a signal ends is followed by its "program ended".
    TerminationSignals::quitOnSignal();
    // Only the program that stays writes the journal; a second start that
    // handed over to it leaves no trace there.
    journal::open(journal::defaultPath());
    journal::programStarted(CommandLine::version());
    if (busSilent)
        journal::write(StationService::runningWithoutBusText(), journal::Level::Warning);

    // An error that escapes start-up or the message loop is shown in the
    // standard box; the program then ends normally.
    journal::EndReason endReason = journal::EndReason::Unknown;
    platform::runGuarded([&instance, &endReason] {
        // The station on a thread of its own, so that the window never waits
        // for the device; it ends after the window.
        station::StationThread station;
        auto form = std::make_unique<ui::MainWindow>(station);
        platform::connectGuarded(&instance, &SingleInstance::showRequested, form.get(),
                                 &ui::MainWindow::showForActivation);
        QObject::connect(form.get(), &ui::MainWindow::quitRequested, form.get(),
                         [] { QCoreApplication::exit(0); });
        journalWindowReports(*form);
        form->show();
        QApplication::exec();
        endReason = form->endReason();
        form->rememberPlacement();
    });
    const QString signalName = TerminationSignals::caughtSignalName();
    if (!signalName.isEmpty())
        endReason = journal::EndReason::Signal;
    journal::programEnded(CommandLine::version(), endReason, signalName);
    return 0;
}

} // namespace talvoris::app

int main(int argc, char **argv)
{
    return talvoris::app::runProgram(argc, argv);
}
