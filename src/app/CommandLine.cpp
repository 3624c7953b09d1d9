#include "CommandLine.h"

#include "Autostart.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <vector>

#ifndef TALVORIS_VERSION
#error "TALVORIS_VERSION must be defined by the build"
#endif

namespace {

const QString ProgramName = QStringLiteral("talvoris");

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

    QList<QCommandLineOption> all() const { return {help, version, autostart}; }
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

CommandLine::Outcome setAutostart(const QString &value, QTextStream &out, QTextStream &err)
{
    QString error;
    if (value == QLatin1String("on")) {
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

} // namespace

namespace CommandLine {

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

Outcome run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Remote control for an FM broadcast audio processor on the local network.\n"
                       "Without options it opens the main window."));
    parser.addOptions(options.all());
    if (!parser.parse(withoutToolkitOptions(arguments)))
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
    if (parser.isSet(options.autostart)) {
        const QString value = parser.value(options.autostart);
        if (value != QLatin1String("on") && value != QLatin1String("off"))
            return usageError(err,
                              QStringLiteral("--autostart takes on or off, not '%1'.").arg(value));
        return setAutostart(value, out, err);
    }
    return {};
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
