#include "app/CommandLine.h"

#include "app/Autostart.h"
#include "app/CheckCommand.h"
#include "app/ServiceUnit.h"
#include "control/ControlState.h"
#include "control/RemoteControl.h"
#include "control/SessionBus.h"
#include "device/DeviceAddress.h"
#include "discovery/DiscoveryEnvironment.h"
#include "discovery/DiscoveryProtocol.h"
#include "discovery/DiscoveryReply.h"
#include "discovery/DiscoveryService.h"
#include "journal/Journal.h"
#include "journal/JournalEvents.h"
#include "journal/JournalFile.h"
#include "monitoring/MetricsServer.h"
#include "platform/UserFolders.h"
#include "station/AppPaths.h"
#include "station/StationMonitoring.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

namespace talvoris::app {

#ifndef TALVORIS_VERSION
#error "TALVORIS_VERSION must be defined by the build"
#endif

namespace {

const QString ProgramName = QStringLiteral("talvoris");
const QString JournalOption = QStringLiteral("--journal");
constexpr int DefaultJournalLines = 50;

// Every option of the program, in the order --help lists them.
struct Options
{
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the program's version and exit.")};
    QCommandLineOption autostart{
        QStringLiteral("autostart"),
        QStringLiteral("Start Talvoris at login (on) or no longer (off), then exit. "
                       "Writes or removes the user's XDG autostart entry."),
        QStringLiteral("on|off")};
    // Its number is optional, which the parser does not know: see withJournalValue().
    QCommandLineOption journal{
        QStringLiteral("journal"),
        QStringLiteral("Print the last N lines of the journal of what the program did, then "
                       "exit. N may be left out: 50 lines."),
        QStringLiteral("N")};
    // These act on the program already running in this session.
    QCommandLineOption status{
        QStringLiteral("status"),
        QStringLiteral("Print the running program's state, one 'Key: value' line each, "
                       "whether autostart is on and whether the user service runs, is "
                       "enabled or is off, then exit.")};
    QCommandLineOption check{
        QStringLiteral("check"),
        QStringLiteral("Check the station for a monitoring system (Nagios, Icinga, Zabbix): one "
                       "line with performance data, exit status 0 OK, 1 WARNING, 2 CRITICAL, "
                       "3 UNKNOWN.")};
    QCommandLineOption json{
        QStringLiteral("json"),
        QStringLiteral("With --status or --check: print the same facts as one JSON object "
                       "instead. With --discover: print the devices as a JSON array.")};
    QCommandLineOption preset{
        QStringLiteral("preset"),
        QStringLiteral("Make the running program select position N of its preset list "
                       "(0 is the first), as the bus method SelectPreset does; exit once "
                       "the device took the command (status 0) or did not (status 3)."),
        QStringLiteral("N")};
    QCommandLineOption mono{QStringLiteral("mono"),
                            QStringLiteral("Switch the running program's mono switch on or off; "
                                           "exit once the device took the command (status 0) "
                                           "or did not (status 3)."),
                            QStringLiteral("on|off")};
    QCommandLineOption schedule{
        QStringLiteral("schedule"),
        QStringLiteral("Switch the running program's schedule mode on or off, then exit."),
        QStringLiteral("on|off")};

    QCommandLineOption device{
        QStringLiteral("device"),
        QStringLiteral("Make ADDRESS (a host name, IPv4 address or [IPv6] address, with an "
                       "optional :port) the device: the running program follows it and reads "
                       "its presets; with none running it is stored in the settings file for "
                       "the next start. Exits 2 and stores nothing when ADDRESS is no such "
                       "address."),
        QStringLiteral("ADDRESS")};
    QCommandLineOption discover{
        QStringLiteral("discover"),
        QStringLiteral("Send the discovery broadcast and list the devices that answer within "
                       "a second: IP, host name, MAC address, extra info. Exits 1 when none "
                       "answered.")};
    QCommandLineOption reload{
        QStringLiteral("reload"),
        QStringLiteral("Make the running program read today's timetable again (after "
                       "timetables were copied into its folder), then print the one in "
                       "force.")};

    QCommandLineOption service{
        QStringLiteral("service"),
        QStringLiteral("Run without a window, as the user service does: follow the device, "
                       "run the timetable and offer the bus interface; needs no display. "
                       "Ends on SIGTERM. A window started later attaches to it.")};
    QCommandLineOption metricsAddress{
        QStringLiteral("metrics-address"),
        QStringLiteral("With --service: serve the Prometheus metrics at http://ADDRESS/metrics "
                       "(e.g. 127.0.0.1:9733), in place of the settings file's [Metrics] "
                       "address."),
        QStringLiteral("ADDRESS")};

    QList<QCommandLineOption> all() const
    {
        return {help, version,  autostart, journal,  status, check,   json,          preset,
                mono, schedule, device,    discover, reload, service, metricsAddress};
    }

    // The options that each do one thing and end the program; only one of
    // them may be given at a time.
    QList<QCommandLineOption> actions() const
    {
        return {status, check,    preset, mono,    schedule,
                device, discover, reload, journal, autostart};
    }
};

// Qt's toolkit options that take a value (as the next argument or after '=')
// and those that stand alone. The application object accepts each with one
// dash or two.
const QStringList ToolkitOptionsWithValue = {QStringLiteral("platform"),
                                             QStringLiteral("platformpluginpath"),
                                             QStringLiteral("platformtheme"),
                                             QStringLiteral("plugin"),
                                             QStringLiteral("qwindowgeometry"),
                                             QStringLiteral("qwindowicon"),
                                             QStringLiteral("qwindowtitle"),
                                             QStringLiteral("session"),
                                             QStringLiteral("display"),
                                             QStringLiteral("geometry"),
                                             QStringLiteral("style"),
                                             QStringLiteral("stylesheet"),
                                             QStringLiteral("name"),
                                             QStringLiteral("title"),
                                             QStringLiteral("visual"),
                                             QStringLiteral("qmljsdebugger")};
const QStringList ToolkitFlags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                  QStringLiteral("nograb"), QStringLiteral("dograb"),
                                  QStringLiteral("sync")};

// The option's name without its dashes; empty when `argument` is no option.
QString toolkitName(const QString &argument)
{
    if (argument.startsWith(QLatin1String("--")))
        return argument.mid(2);
    if (argument.startsWith(u'-'))
        return argument.mid(1);
    return {};
}

// The help text, naming the program as it is known on the PATH rather than
// by the path it was started with.
QString helpText(const QCommandLineParser &parser)
{
    QString text = parser.helpText();
    const QString started = QCoreApplication::arguments().value(0);
    const QString usage = QStringLiteral("Usage: ");
    if (text.startsWith(usage + started))
        text.replace(usage.size(), started.size(), ProgramName);
    return text;
}

// Whether the argument after "--journal" is its number: anything that is not
// an option, and a negative number, which is then refused as a bad count.
bool isJournalValue(const QString &argument)
{
    if (!argument.startsWith(u'-'))
        return true;
    bool isNumber = false;
    argument.toLongLong(&isNumber);
    return isNumber;
}

// How the options other than --journal that take a value are written when
// their value follows as the next argument.
QStringList spellingsTakingAValue(const Options &options)
{
    QStringList spellings;
    for (const QCommandLineOption &option : options.all()) {
        if (option.valueName().isEmpty() || option.names() == options.journal.names())
            continue;
        for (const QString &name : option.names())
            spellings << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    }
    return spellings;
}

// "--journal" with its number as the next argument, or with none, turned into
// the "--journal=N" the parser takes. The value of another option is left
// alone even when it reads "--journal", and so is everything after "--".
QStringList withJournalValue(const QStringList &arguments, const Options &options)
{
    const QStringList valueBefore = spellingsTakingAValue(options);
    QStringList result = arguments.mid(0, 1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--")) {
            result += arguments.mid(i);
            break;
        }
        if (valueBefore.contains(argument) && i + 1 < arguments.size()) {
            result << argument << arguments[++i];
            continue;
        }
        if (argument != JournalOption) {
            result << argument;
            continue;
        }
        if (i + 1 < arguments.size() && isJournalValue(arguments[i + 1]))
            result << JournalOption + u'=' + arguments[++i];
        else
            result << JournalOption + u'=' + QString::number(DefaultJournalLines);
    }
    return result;
}

CommandLine::Outcome finish(int status)
{
    return {false, status};
}

CommandLine::Outcome usageError(QTextStream &err, const QString &message)
{
    err << ProgramName << ": " << message << " See '" << ProgramName << " --help'.\n";
    err.flush();
    return finish(CommandLine::ExitUsage);
}

CommandLine::Outcome setAutostart(bool on, QTextStream &out, QTextStream &err)
{
    QString error;
    if (on) {
        const QString program = QCoreApplication::applicationFilePath();
        if (!Autostart::enable(program, &error)) {
            err << ProgramName << ": autostart not turned on: " << error << "\n";
            return finish(CommandLine::ExitFailure);
        }
        out << "Autostart on: wrote " << Autostart::entryPath() << ", which starts " << program
            << " at login.\n";
        return finish(CommandLine::ExitSuccess);
    }
    bool removed = false;
    if (!Autostart::disable(&removed, &error)) {
        err << ProgramName << ": autostart not turned off: " << error << "\n";
        return finish(CommandLine::ExitFailure);
    }
    if (removed)
        out << "Autostart off: removed " << Autostart::entryPath() << ".\n";
    else
        out << "Autostart off: it was not on (" << Autostart::entryPath() << " does not exist).\n";
    return finish(CommandLine::ExitSuccess);
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// `text` as a number when it is one or more ASCII digits, behind a minus sign
// only where `minusAllowed`, and fits an int; nothing otherwise (no plus sign,
// no spaces).
std::optional<int> wholeNumber(const QString &text, bool minusAllowed)
{
    const QString digits = minusAllowed && text.startsWith(u'-') ? text.mid(1) : text;
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isAsciiDigit))
        return std::nullopt;
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// The count --journal was given: a whole number from 1; none otherwise.
std::optional<int> journalLineCount(const QString &value)
{
    const std::optional<int> count = wholeNumber(value, false);
    return count && *count >= 1 ? count : std::nullopt;
}

// Prints the journal's last lines, oldest first, reading on into the rotated
// files when the current one holds fewer. No journal yet is no failure: the
// program may simply never have run.
CommandLine::Outcome printJournal(int count, QTextStream &out, QTextStream &err)
{
    const QString path = journal::defaultPath();
    if (path.isEmpty()) {
        err << ProgramName << ": no journal: "
            << platform::UserFolders::noBaseFolderReason(journal::StateHomeVariable) << ".\n";
        return finish(CommandLine::ExitFailure);
    }
    const journal::JournalFile::Tail tail = journal::JournalFile::lastLines(path, count);
    for (const QString &line : tail.lines)
        out << journal::withoutControlCharacters(line) << '\n';
    out.flush();
    if (!tail.error.isEmpty()) {
        err << ProgramName << ": journal not read whole: " << tail.error << "\n";
        return finish(CommandLine::ExitFailure);
    }
    if (!tail.found)
        err << ProgramName << ": no journal yet (" << path << " does not exist).\n";
    return finish(CommandLine::ExitSuccess);
}

// The on/off value of an option; nothing when it is neither.
std::optional<bool> switchValue(const QString &value)
{
    if (value == QLatin1String("on"))
        return true;
    if (value == QLatin1String("off"))
        return false;
    return std::nullopt;
}

// At most this many answers are listed, as in the dialog.
constexpr int MaxDiscoveredDevices = 300;

// The dialog's four columns, each as wide as its widest text.
void printDeviceTable(const QList<discovery::DiscoveredDevice> &devices, QTextStream &out)
{
    QList<QStringList> rows{{QStringLiteral("IP"), QStringLiteral("Host name"),
                             QStringLiteral("MAC address"), QStringLiteral("Extra info")}};
    for (const discovery::DiscoveredDevice &device : devices)
        rows.append({device.peerIP, device.hostName, device.macAddress, device.extraInfo});
    QList<qsizetype> widths(4, 0);
    for (const QStringList &row : rows)
        for (int column = 0; column < 4; ++column)
            widths[column] = std::max(widths[column], row[column].size());
    for (const QStringList &row : rows) {
        QString line;
        for (int column = 0; column < 4; ++column)
            line += column == 3 ? row[column] : row[column].leftJustified(widths[column] + 2);
        out << line.trimmed() << '\n';
    }
}

// The list position --preset was given: a whole number from 0 (the running
// program refuses one past its list).
std::optional<int> presetPosition(const QString &value)
{
    return wholeNumber(value, false);
}

// What the option acting on the running program asks for, checked before
// anything is sent: a bad value sends nothing at all.
struct RemoteRequest
{
    bool status = false;
    bool json = false;
    std::optional<int> preset;
    std::optional<bool> mono;
    std::optional<bool> schedule;
    std::optional<QString> device;
    bool reload = false;

    bool any() const { return status || preset || mono || schedule || device || reload; }
};

CommandLine::Outcome notRunning(QTextStream &err)
{
    err << ProgramName << ": Talvoris is not running in this session.\n";
    err.flush();
    return finish(CommandLine::ExitFailure);
}

// A failed call: the device did not take the command (status 3), the value
// was refused before anything was sent (2), or the call itself failed (1).
CommandLine::Outcome callFailed(QTextStream &err, const QString &what, const QString &reason,
                                const QString &errorName = QString())
{
    int status = CommandLine::ExitFailure;
    if (errorName == control::ControlBus::NotTakenError)
        status = CommandLine::ExitNotTaken;
    else if (errorName == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"))
        status = CommandLine::ExitUsage;
    if (status == CommandLine::ExitFailure)
        err << ProgramName << ": " << what << " failed: " << reason << "\n";
    else
        err << ProgramName << ": " << what << ": " << reason << "\n";
    err.flush();
    return finish(status);
}

// "running", "enabled" or "off": the word of the "Service: " line.
QString serviceState(const QDBusConnection &bus)
{
    return ServiceUnit::stateName(
        ServiceUnit::state(control::RemoteControl::stationServiceRunning(bus)));
}

CommandLine::Outcome printStatus(const QDBusConnection &bus, bool json, QTextStream &out,
                                 QTextStream &err)
{
    QString error;
    const std::optional<QVariantMap> state = control::RemoteControl::readState(bus, &error);
    if (!state)
        return callFailed(err, QStringLiteral("--status"), error);
    const bool autostart = Autostart::autostartEnabled();
    const QString service = serviceState(bus);
    if (json) {
        out << control::RemoteControl::statusJson(*state, autostart, service) << '\n';
    } else {
        for (const QString &line : control::RemoteControl::statusLines(*state))
            out << line << '\n';
        out << "Autostart: " << (autostart ? "on" : "off") << '\n';
        out << "Service: " << service << '\n';
    }
    out.flush();
    return finish(CommandLine::ExitSuccess);
}

// With nothing running, --status still tells whether the user's manager
// would start the service (a stopped but enabled one) on standard output;
// the caller then says that nothing runs.
void printServiceOnly(const QDBusConnection &bus, bool json, QTextStream &out)
{
    const QString service = serviceState(bus);
    if (json)
        out << QJsonDocument(QJsonObject{{QStringLiteral("Service"), service}})
                   .toJson(QJsonDocument::Compact)
            << '\n';
    else
        out << "Service: " << service << '\n';
    out.flush();
}

// --device with no program running: the settings file, for the next start.
// The journal says who changed the device, as the running program's does.
CommandLine::Outcome storeDevice(const QString &address, QTextStream &out, QTextStream &err)
{
    station::AppPaths::initialise();
    const QString previous =
        station::Settings::readText(station::Settings::Section, station::Settings::HostIpKey);
    QString refusal;
    if (!station::Settings::writeDeviceAddress(address, &refusal)) {
        err << ProgramName << ": --device " << address << ": not stored in "
            << station::AppPaths::settingsFile() << ".\n";
        return finish(CommandLine::ExitFailure);
    }
    journal::open(journal::defaultPath());
    if (previous != address)
        journal::deviceChanged(address, previous, journal::CommandSource::CommandLine);
    journal::close();
    out << "Device " << address << " stored in " << station::AppPaths::settingsFile()
        << "; Talvoris follows it from its next start.\n";
    return finish(CommandLine::ExitSuccess);
}

// --device with a program running: it follows the device at once and reads
// its presets, as after a choice in the discovery dialog.
CommandLine::Outcome setDeviceOfRunningProgram(const QDBusConnection &bus, const QString &address,
                                               QTextStream &out, QTextStream &err)
{
    QString error;
    QString errorName;
    if (!control::RemoteControl::callControl(bus, QStringLiteral("SetDeviceAddress"), address,
                                             &error, &errorName))
        return callFailed(err, QStringLiteral("--device ") + address, error, errorName);
    const std::optional<QVariantMap> state = control::RemoteControl::readState(bus, &error);
    const int presets =
        state ? int(state->value(control::ControlProperty::Presets).toStringList().size()) : 0;
    out << "Device " << address << ": the running Talvoris follows it; ";
    if (presets > 0)
        out << presets << " presets read.\n";
    else
        out << "no presets read yet (the device has not answered).\n";
    return finish(CommandLine::ExitSuccess);
}

CommandLine::Outcome reloadTimetable(const QDBusConnection &bus, QTextStream &out, QTextStream &err)
{
    QString error;
    QString errorName;
    if (!control::RemoteControl::callControl(bus, QStringLiteral("ReloadTimetable"), QVariant(),
                                             &error, &errorName))
        return callFailed(err, QStringLiteral("--reload"), error, errorName);
    const std::optional<QVariantMap> state = control::RemoteControl::readState(bus, &error);
    if (!state)
        return callFailed(err, QStringLiteral("--reload"), error);
    out << "Timetable: " << state->value(control::ControlProperty::ScheduleFile).toString() << " ("
        << state->value(control::ControlProperty::ScheduleFileState).toString() << ")\n";
    return finish(CommandLine::ExitSuccess);
}

discovery::DiscoveryEnvironment &discoveryEnvironment()
{
    static discovery::DiscoveryEnvironment environment;
    return environment;
}

// The answers as the discovery dialog's rows: one per answer, in the order
// they came, the own address left out; texts from the network with their
// control characters made visible.
CommandLine::Outcome discoverDevices(bool json, QTextStream &out, QTextStream &err)
{
    const discovery::DiscoveryEnvironment &environment = discoveryEnvironment();
    QList<discovery::DiscoveredDevice> devices;
    discovery::DiscoveryService service(environment.requestDestination);
    const QString own = environment.localIP();
    service.setAnswerHandler([&](const QByteArray &data, const QString &peerIP) {
        if (devices.size() >= MaxDiscoveredDevices || discovery::isOwnAnswer(peerIP, own))
            return;
        const discovery::DiscoveryReply reply = discovery::decodeDiscoveryReply(data);
        const auto visible = journal::withoutControlCharacters;
        devices.append({visible(peerIP), visible(reply.hostName), visible(reply.macAddress),
                        visible(reply.extraInfo)});
    });
    // The interface the dialog preselects: the first address of the
    // computer's own, every interface when it has none.
    const QStringList interfaces = environment.listInterfaces();
    const QString choice =
        interfaces.size() > 1 ? interfaces.at(1) : discovery::AllInterfacesChoice;
    try {
        service.startDiscovery(choice);
    } catch (const std::exception &failure) {
        err << ProgramName << ": --discover from " << choice
            << " failed: " << QString::fromUtf8(failure.what()) << "\n";
        return finish(CommandLine::ExitFailure);
    }
    QEventLoop listening;
    QTimer::singleShot(discovery::DiscoveryProtocol::ListeningWindowMs, &listening,
                       &QEventLoop::quit);
    listening.exec();
    service.stopListening();

    if (json) {
        QJsonArray array;
        for (const discovery::DiscoveredDevice &device : devices)
            array.append(QJsonObject{{QStringLiteral("IP"), device.peerIP},
                                     {QStringLiteral("HostName"), device.hostName},
                                     {QStringLiteral("MACAddress"), device.macAddress},
                                     {QStringLiteral("ExtraInfo"), device.extraInfo}});
        out << QJsonDocument(array).toJson(QJsonDocument::Compact) << '\n';
    } else if (!devices.isEmpty()) {
        printDeviceTable(devices, out);
    }
    out.flush();
    if (devices.isEmpty()) {
        err << ProgramName << ": no device answered within "
            << discovery::DiscoveryProtocol::ListeningWindowMs / 1000 << " s (asked from " << choice
            << ").\n";
        return finish(CommandLine::ExitFailure);
    }
    return finish(CommandLine::ExitSuccess);
}

// Carries out the request against the running program.
CommandLine::Outcome actOnRunningProgram(const RemoteRequest &request, QTextStream &out,
                                         QTextStream &err)
{
    // A bus that never answers would keep the library, and so this command,
    // waiting for ever.
    if (control::SessionBus::silent()) {
        err << ProgramName << ": " << control::SessionBus::SilenceText << ".\n";
        err.flush();
        return finish(CommandLine::ExitFailure);
    }
    const QDBusConnection bus = control::SessionBus::connection();
    if (!control::RemoteControl::programRunning(bus)) {
        if (request.device)
            return storeDevice(*request.device, out, err);
        if (request.status)
            printServiceOnly(bus, request.json, out);
        return notRunning(err);
    }
    if (request.status)
        return printStatus(bus, request.json, out, err);
    if (request.device)
        return setDeviceOfRunningProgram(bus, *request.device, out, err);
    if (request.reload)
        return reloadTimetable(bus, out, err);
    QString option;
    QString method;
    QVariant argument;
    if (request.preset) {
        option = QStringLiteral("--preset %1").arg(*request.preset);
        method = QStringLiteral("SelectPreset");
        argument = *request.preset;
    } else if (request.mono) {
        option = QStringLiteral("--mono %1").arg(*request.mono ? "on" : "off");
        method = QStringLiteral("SetMono");
        argument = *request.mono;
    } else {
        option = QStringLiteral("--schedule %1").arg(*request.schedule ? "on" : "off");
        method = QStringLiteral("SetScheduleMode");
        argument = *request.schedule;
    }
    QString error;
    QString errorName;
    if (!control::RemoteControl::callControl(bus, method, argument, &error, &errorName))
        return callFailed(err, option, error, errorName);
    return finish(CommandLine::ExitSuccess);
}

} // namespace

namespace CommandLine {

void setDiscoveryEnvironment(const discovery::DiscoveryEnvironment &environment)
{
    discoveryEnvironment() = environment;
}

QString version()
{
    return QStringLiteral(TALVORIS_VERSION);
}

QStringList withoutToolkitOptions(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString name = i == 0 ? QString() : toolkitName(arguments[i]);
        if (ToolkitFlags.contains(name))
            continue;
        if (ToolkitOptionsWithValue.contains(name)) {
            ++i; // its value
            continue;
        }
        if (ToolkitOptionsWithValue.contains(name.section(u'=', 0, 0)) && name.contains(u'='))
            continue;
        kept << arguments[i];
    }
    return kept;
}

namespace {

Outcome runOptions(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Remote control for an FM broadcast audio processor on the local network.\n"
                       "Without options it opens the main window."));
    parser.addOptions(options.all());
    if (!parser.parse(withJournalValue(withoutToolkitOptions(arguments), options)))
        return usageError(err, parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(err, QStringLiteral("Unexpected argument '%1'.")
                                   .arg(parser.positionalArguments().constFirst()));

    if (parser.isSet(options.help)) {
        out << helpText(parser);
        return finish(ExitSuccess);
    }
    if (parser.isSet(options.version)) {
        out << ProgramName << ' ' << version() << '\n';
        return finish(ExitSuccess);
    }
    const QList<QCommandLineOption> actions = options.actions();
    if (std::count_if(actions.begin(), actions.end(),
                      [&](const QCommandLineOption &action) { return parser.isSet(action); }) > 1)
        return usageError(err, QStringLiteral("choose one of --status, --check, --preset, "
                                              "--mono, --schedule, --device, --discover, "
                                              "--reload, --journal, --autostart."));
    if (parser.isSet(options.service) &&
        std::any_of(actions.begin(), actions.end(),
                    [&](const QCommandLineOption &action) { return parser.isSet(action); }))
        return usageError(err, QStringLiteral("--service runs the program; it goes with no other "
                                              "option."));
    if (parser.isSet(options.json) && !parser.isSet(options.status) &&
        !parser.isSet(options.check) && !parser.isSet(options.discover))
        return usageError(err, QStringLiteral("--json goes with --status, --check or --discover."));
    if (parser.isSet(options.metricsAddress)) {
        if (!parser.isSet(options.service))
            return usageError(err, QStringLiteral("--metrics-address goes with --service."));
        const QString value = parser.value(options.metricsAddress);
        QString why;
        if (!monitoring::MetricsServer::parseAddress(value, &why))
            return usageError(err,
                              QStringLiteral("--metrics-address takes HOST:PORT, not '%1' (%2).")
                                  .arg(value, why));
        station::StationMonitoring::setMetricsAddressOverride(value);
    }
    if (parser.isSet(options.check))
        return finish(CheckCommand::run(parser.isSet(options.json), out));
    if (parser.isSet(options.discover))
        return discoverDevices(parser.isSet(options.json), out, err);
    if (parser.isSet(options.journal)) {
        const QString value = parser.value(options.journal);
        const std::optional<int> count = journalLineCount(value);
        if (!count)
            return usageError(
                err, QStringLiteral("--journal takes a number of lines from 1 up, not '%1'.")
                         .arg(value));
        return printJournal(*count, out, err);
    }
    if (parser.isSet(options.autostart)) {
        const QString value = parser.value(options.autostart);
        const std::optional<bool> on = switchValue(value);
        if (!on)
            return usageError(err,
                              QStringLiteral("--autostart takes on or off, not '%1'.").arg(value));
        return setAutostart(*on, out, err);
    }
    RemoteRequest request;
    if (parser.isSet(options.device)) {
        const QString value = parser.value(options.device);
        if (const QString refusal = device::DeviceAddress::refusal(value); !refusal.isEmpty())
            return usageError(err,
                              QStringLiteral("--device: not a device address: %1.").arg(refusal));
        request.device = value;
    }
    request.reload = parser.isSet(options.reload);
    request.status = parser.isSet(options.status);
    request.json = parser.isSet(options.json);
    if (parser.isSet(options.preset)) {
        const QString value = parser.value(options.preset);
        request.preset = presetPosition(value);
        if (!request.preset)
            return usageError(
                err, QStringLiteral("--preset takes a preset list position, not '%1'.").arg(value));
    }
    const std::pair<const QCommandLineOption *, std::optional<bool> *> switches[] = {
        {&options.mono, &request.mono}, {&options.schedule, &request.schedule}};
    for (const auto &[option, target] : switches) {
        if (!parser.isSet(*option))
            continue;
        const QString value = parser.value(*option);
        *target = switchValue(value);
        if (!*target)
            return usageError(err, QStringLiteral("--%1 takes on or off, not '%2'.")
                                       .arg(option->names().constFirst(), value));
    }
    if (request.any())
        return actOnRunningProgram(request, out, err);
    Outcome program;
    program.service = parser.isSet(options.service);
    return program;
}

} // namespace

Outcome run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    // A monitoring system runs the check unattended: a call it got wrong is
    // an UNKNOWN, on standard output where it reads the check's line.
    if (!withoutToolkitOptions(arguments).contains(QStringLiteral("--check")))
        return runOptions(arguments, out, err);
    QString usage;
    QTextStream usageStream(&usage);
    const Outcome outcome = runOptions(arguments, out, usageStream);
    usageStream.flush();
    if (outcome.exitStatus != ExitUsage) {
        err << usage;
        err.flush();
        return outcome;
    }
    const QString reason =
        usage.trimmed().remove(QRegularExpression(QStringLiteral("^talvoris: ")));
    return finish(CheckCommand::print(monitoring::MonitoringCheck::unknown(reason),
                                      arguments.contains(QStringLiteral("--json")), out));
}

Outcome startProgram(int argc, char **argv)
{
    // A write beyond the process's file-size limit is to fail like one on a
    // full disk (the old file stays, the write reports it), not end the program.
    std::signal(SIGXFSZ, SIG_IGN);

    const Outcome outcome = runBeforeWindow(argc, argv);
    if (!outcome.startProgram)
        return outcome;
    // The settings and timetables need a folder of the user's; there is no
    // sensible place for them otherwise (least of all the file system root).
    const QString noFolder = station::AppPaths::missingFolderReason();
    if (!noFolder.isEmpty()) {
        journal::fatal(QStringLiteral("talvoris: not starting: %1, so there is no folder for the "
                                      "settings and timetables.")
                           .arg(noFolder));
        return finish(ExitFailure);
    }
    return outcome;
}

Outcome runBeforeWindow(int argc, char **argv)
{
    if (argc <= 1)
        return {};
    // The core application may take arguments out of what it is given; the
    // application object that follows must still see all of them.
    std::vector<char *> copy(argv, argv + argc + 1);
    int copyCount = argc;
    QCoreApplication core(copyCount, copy.data());
    QTextStream out(stdout);
    QTextStream err(stderr);
    return run(QCoreApplication::arguments(), out, err);
}

} // namespace CommandLine

} // namespace talvoris::app
