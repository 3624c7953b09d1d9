#include <gtest/gtest.h>

#include "app/Autostart.h"
#include "app/CommandLine.h"
#include "app/ServiceUnit.h"
#include "journal/Journal.h"
#include "support/FifoSupport.h"
#include "support/SilentBusSocket.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <functional>
#include <iostream>

using namespace talvoris::app;
using namespace talvoris::journal;
namespace journal = talvoris::journal;

namespace {

// desktop-file-validate's verdict on an entry: empty when it accepts it.
QString validatorComplaint(const QString &path)
{
    QProcess validator;
    validator.start(QStringLiteral("desktop-file-validate"), {path});
    if (!validator.waitForFinished(20000))
        return QStringLiteral(
            "desktop-file-validate did not run (bash scripts/deps.sh installs it)");
    const QString report = QString::fromUtf8(validator.readAll());
    if (validator.exitStatus() != QProcess::NormalExit || validator.exitCode() != 0)
        return report.isEmpty() ? QStringLiteral("rejected") : report;
    return {};
}

// Points the user's configuration folder at a fresh temporary folder for one
// test and puts the previous one back afterwards.
class ConfigHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        saved = qgetenv("XDG_CONFIG_HOME");
        savedState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        qputenv("XDG_STATE_HOME", (home.path() + "/state").toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", saved);
        qputenv("XDG_STATE_HOME", savedState);
    }

    QString entry() const { return home.path() + "/autostart/net.veltrona.Talvoris.desktop"; }
    QString journal() const { return home.path() + "/state/Veltrona/talvoris.log"; }

    QTemporaryDir home;
    QByteArray saved;
    QByteArray savedState;
};

struct ExecCase
{
    const char *program;
    const char *exec; // the Exec value as it stands in the file
};

class AutostartExec : public ConfigHome, public ::testing::WithParamInterface<ExecCase>
{
};

// A path goes into Exec as one argument that the session decodes back to
// the same path: quoted where the syntax reserves a character, with the
// escapes of the quoting and then of the string value.
TEST_P(AutostartExec, QuotesAndEscapesThePath)
{
    const ExecCase &c = GetParam();
    EXPECT_EQ(Autostart::execArgument(QString::fromUtf8(c.program)), QString::fromUtf8(c.exec));

    QString error;
    ASSERT_TRUE(Autostart::enable(QString::fromUtf8(c.program), &error)) << error.toStdString();
    EXPECT_TRUE(readFile(entry()).contains("\nExec=" + QString::fromUtf8(c.exec) + "\n"));
    EXPECT_EQ(validatorComplaint(entry()), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AutostartExec,
    ::testing::Values(ExecCase{"/usr/bin/talvoris", "/usr/bin/talvoris"},
                      ExecCase{"/opt/studio apps/talvoris", R"("/opt/studio apps/talvoris")"},
                      ExecCase{"/opt/a$b/talvoris", R"("/opt/a\\$b/talvoris")"},
                      ExecCase{"/opt/say \"hi\"/talvoris", R"("/opt/say \\"hi\\"/talvoris")"},
                      ExecCase{"/opt/back\\slash/talvoris", R"("/opt/back\\\\slash/talvoris")"},
                      ExecCase{"/opt/100%/talvoris", "/opt/100%%/talvoris"},
                      ExecCase{"/opt/it's 100%/talvoris", R"("/opt/it's 100%%/talvoris")"}));

using AutostartEntry = ConfigHome;

TEST_F(AutostartEntry, OnWritesTheEntryAndOffRemovesIt)
{
    EXPECT_EQ(Autostart::entryPath(), entry());
    EXPECT_FALSE(Autostart::autostartEnabled());

    QString error;
    ASSERT_TRUE(Autostart::enable(QStringLiteral("/usr/bin/talvoris"), &error))
        << error.toStdString();
    const QStringList lines = readFile(entry()).split('\n');
    for (const char *line : {"[Desktop Entry]", "Type=Application", "Name=Talvoris",
                             "Exec=/usr/bin/talvoris", "Icon=net.veltrona.Talvoris"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
    EXPECT_TRUE(Autostart::autostartEnabled());

    bool removed = false;
    ASSERT_TRUE(Autostart::disable(&removed, &error)) << error.toStdString();
    EXPECT_TRUE(removed);
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_FALSE(Autostart::autostartEnabled());

    // Turning it off again is no failure, and says there was nothing to remove.
    ASSERT_TRUE(Autostart::disable(&removed, &error));
    EXPECT_FALSE(removed);
}

TEST_F(AutostartEntry, AnEntryThatHidesItselfIsNotEnabled)
{
    ASSERT_TRUE(QDir().mkpath(home.path() + "/autostart"));
    writeFile(entry(), "[Desktop Entry]\nType=Application\nExec=talvoris\nHidden=true\n");
    EXPECT_FALSE(Autostart::autostartEnabled());
    writeFile(entry(), "[Desktop Entry]\nExec=talvoris\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_FALSE(Autostart::autostartEnabled());
    // The same key in another group is not the entry's.
    writeFile(entry(), "[Desktop Entry]\nExec=talvoris\n[Desktop Action x]\nHidden=true\n");
    EXPECT_TRUE(Autostart::autostartEnabled());
}

// A pipe where the autostart entry or the journal belongs: --status and
// --journal read those files and must not wait for a writer of the pipe.
TEST_F(AutostartEntry, APipeInPlaceOfAFileIsNotWaitedFor)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry()).absolutePath()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(journal()).absolutePath()));
    const auto journalRead = [] {
        QString outText;
        QString errText;
        QTextStream out(&outText);
        QTextStream err(&errText);
        const CommandLine::Outcome outcome = CommandLine::run({"talvoris", "--journal"}, out, err);
        err.flush();
        return outcome.exitStatus == CommandLine::ExitFailure &&
               errText.contains("journal not read whole");
    };
    const struct
    {
        QString path;
        std::function<bool()> readsAsUnreadable;
    } cases[] = {
        {entry(), [] { return !Autostart::autostartEnabled(); }},
        {journal(), journalRead},
    };
    for (const auto &c : cases) {
        FifoInPlace fifo(c.path);
        ASSERT_TRUE(fifo.made()) << c.path.toStdString();
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(c.readsAsUnreadable()) << c.path.toStdString();
        EXPECT_LT(clock.elapsed(), 1000) << "waited for a writer of " << c.path.toStdString();
        ASSERT_TRUE(QFile::remove(c.path));
    }
}

TEST_F(AutostartEntry, ARelativeConfigHomeFallsBackToHome)
{
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(Autostart::entryPath(),
              home.path() + "/.config/autostart/net.veltrona.Talvoris.desktop");
    qputenv("HOME", savedHome);
}

TEST_F(AutostartEntry, FailuresAreReportedNotHidden)
{
    // A file where the autostart folder belongs (permissions do not stop root).
    writeFile(home.path() + "/autostart", "not a folder");
    QString error;
    EXPECT_FALSE(Autostart::enable(QStringLiteral("/usr/bin/talvoris"), &error));
    EXPECT_TRUE(error.contains(home.path() + "/autostart")) << error.toStdString();

    // A folder where the entry belongs cannot be removed as a file.
    ASSERT_TRUE(QFile::remove(home.path() + "/autostart"));
    ASSERT_TRUE(QDir().mkpath(entry() + "/inside"));
    bool removed = true;
    error.clear();
    EXPECT_FALSE(Autostart::disable(&removed, &error));
    EXPECT_FALSE(removed);
    EXPECT_FALSE(error.isEmpty());
}

// --- the systemd user unit ----------------------------------------------------------------

// What --status calls an enabled service: a link named talvoris.service in a
// *.wants folder of the user's unit configuration, which systemctl --user
// enable makes, under XDG_CONFIG_HOME when that is absolute and under
// HOME's .config otherwise; a link whose unit file is gone starts nothing.
TEST(ServiceUnit, EnabledByALinkInAWantsFolderOfTheUsersUnits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString unitFile = dir.path() + "/usr/lib/systemd/user/talvoris.service";
    writeFile(unitFile, "[Service]\n");
    const QString home = dir.path() + "/home";
    const QString xdg = dir.path() + "/xdg";
    const QString xdgUnits = xdg + "/systemd/user";
    const QString homeUnits = home + "/.config/systemd/user";
    const QString wants = "/default.target.wants/talvoris.service";
    const QString missing = dir.path() + "/usr/lib/systemd/user/gone.service";
    const struct
    {
        const char *what;
        QString linkPath; // empty: none
        QString target;
        QByteArray configHome; // the value of XDG_CONFIG_HOME; null: unset
        bool enabled;
    } rows[] = {
        {"no link", {}, {}, xdg.toLocal8Bit(), false},
        {"in default.target.wants", xdgUnits + wants, unitFile, xdg.toLocal8Bit(), true},
        {"in another target's wants folder",
         xdgUnits + "/graphical-session.target.wants/talvoris.service", unitFile, xdg.toLocal8Bit(),
         true},
        {"another unit's name", xdgUnits + "/default.target.wants/talvoris-old.service", unitFile,
         xdg.toLocal8Bit(), false},
        {"in a folder that is no wants folder", xdgUnits + "/default.target.d/talvoris.service",
         unitFile, xdg.toLocal8Bit(), false},
        {"only the unit file among the user's units", xdgUnits + "/talvoris.service", unitFile,
         xdg.toLocal8Bit(), false},
        {"a link whose unit file is gone", xdgUnits + wants, missing, xdg.toLocal8Bit(), false},
        {"under HOME while XDG_CONFIG_HOME names another folder", homeUnits + wants, unitFile,
         xdg.toLocal8Bit(), false},
        {"under HOME, XDG_CONFIG_HOME unset", homeUnits + wants, unitFile, {}, true},
        {"under HOME, XDG_CONFIG_HOME relative", homeUnits + wants, unitFile, "relative/config",
         true},
    };
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.toLocal8Bit());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(QDir(home).removeRecursively() && QDir(xdg).removeRecursively());
        row.configHome.isNull() ? qunsetenv("XDG_CONFIG_HOME")
                                : qputenv("XDG_CONFIG_HOME", row.configHome);
        if (!row.linkPath.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(row.linkPath).path()));
            ASSERT_TRUE(QFile::link(row.target, row.linkPath));
        }
        EXPECT_EQ(ServiceUnit::enabled(), row.enabled);
        const ServiceUnit::State expected =
            row.enabled ? ServiceUnit::State::Enabled : ServiceUnit::State::Off;
        EXPECT_EQ(ServiceUnit::state(false), expected);
        // A service that holds its bus name runs, enabled or not.
        EXPECT_EQ(ServiceUnit::state(true), ServiceUnit::State::Running);
    }
    qputenv("HOME", savedHome);
    savedConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", savedConfig);
}

struct RunCase
{
    QStringList arguments; // after the program's name
    bool startProgram;
    int exitStatus;
    const char *inOut;       // part of standard output, or nullptr for none at all
    const char *inErr;       // part of the one line on standard error, or nullptr for none
    bool entryAfter = false; // the autostart entry exists afterwards
};

class CommandLineRun : public ConfigHome, public ::testing::WithParamInterface<RunCase>
{
};

TEST_P(CommandLineRun, DecidesAndReports)
{
    const RunCase &c = GetParam();
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    const CommandLine::Outcome outcome =
        CommandLine::run(QStringList{QStringLiteral("/usr/bin/talvoris")} + c.arguments, out, err);
    out.flush();
    err.flush();

    EXPECT_EQ(outcome.startProgram, c.startProgram);
    if (!c.startProgram) {
        EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    }
    if (c.inOut)
        EXPECT_TRUE(outText.contains(QString::fromUtf8(c.inOut))) << outText.toStdString();
    else
        EXPECT_EQ(outText, QString());
    if (c.inErr) {
        EXPECT_TRUE(errText.contains(QString::fromUtf8(c.inErr))) << errText.toStdString();
        EXPECT_TRUE(errText.endsWith('\n'));
        EXPECT_EQ(errText.count('\n'), 1) << errText.toStdString();
    } else {
        EXPECT_EQ(errText, QString());
    }
    EXPECT_EQ(QFileInfo::exists(entry()), c.entryAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineRun,
    ::testing::Values(
        // No options, or only the toolkit's: the window starts as before.
        RunCase{{}, true, 0, nullptr, nullptr},
        RunCase{{"-style", "fusion", "-reverse"}, true, 0, nullptr, nullptr},
        RunCase{{"--platform=offscreen", "-platform", "xcb", "-session", "abc"},
                true,
                0,
                nullptr,
                nullptr},
        // Options that end the program.
        RunCase{{"--help"}, false, 0, "Usage: talvoris [options]", nullptr},
        RunCase{{"-h"}, false, 0, "--autostart <on|off>", nullptr},
        RunCase{{"--version"}, false, 0, "talvoris 1.", nullptr},
        RunCase{{"-v", "--autostart", "on"}, false, 0, "talvoris 1.", nullptr},
        RunCase{{"--autostart", "on"}, false, 0, "Autostart on: wrote ", nullptr, true},
        RunCase{{"--autostart=on"}, false, 0, "which starts ", nullptr, true},
        RunCase{{"--autostart", "off"}, false, 0, "Autostart off: it was not on", nullptr},
        // Usage errors: one line on standard error, status 2.
        RunCase{{"--autostart", "maybe"}, false, 2, nullptr, "--autostart takes on or off"},
        RunCase{{"--autostart", "ON"}, false, 2, nullptr, "not 'ON'"},
        RunCase{{"--autostart"}, false, 2, nullptr, "Missing value after '--autostart'"},
        RunCase{{"--autostart="}, false, 2, nullptr, "--autostart takes on or off"},
        RunCase{{"--bogus"}, false, 2, nullptr, "Unknown option 'bogus'"},
        RunCase{{"-autostart", "on"}, false, 2, nullptr, "Unknown option"},
        RunCase{{"stray"}, false, 2, nullptr, "Unexpected argument 'stray'"},
        RunCase{{"--autostart", "on", "stray"}, false, 2, nullptr, "Unexpected argument"},
        // --journal with its number as the next argument, after '=', or left
        // out; without a journal yet there is nothing to print, which is no error.
        RunCase{{"--help"}, false, 0, "--journal <N>", nullptr},
        RunCase{{"--journal"}, false, 0, nullptr, "no journal yet"},
        RunCase{{"--journal", "20"}, false, 0, nullptr, "talvoris.log does not exist"},
        RunCase{{"--journal=20"}, false, 0, nullptr, "no journal yet"},
        RunCase{{"--journal", "--version"}, false, 0, "talvoris 1.", nullptr},
        RunCase{{"--journal", "0"}, false, 2, nullptr, "--journal takes a number of lines"},
        RunCase{{"--journal=0"}, false, 2, nullptr, "not '0'"},
        RunCase{{"--journal", "-3"}, false, 2, nullptr, "not '-3'"},
        RunCase{{"--journal", "abc"}, false, 2, nullptr, "not 'abc'"},
        RunCase{{"--journal", "1x"}, false, 2, nullptr, "not '1x'"},
        RunCase{{"--journal", " 5"}, false, 2, nullptr, "not ' 5'"},
        RunCase{{"--journal=+5"}, false, 2, nullptr, "not '+5'"},
        RunCase{{"--journal=99999999999"}, false, 2, nullptr, "--journal takes a number"},
        RunCase{{"--journal="}, false, 2, nullptr, "not ''"},
        RunCase{{"--journal", "5", "stray"}, false, 2, nullptr, "Unexpected argument 'stray'"},
        // The value of another option is that option's, even when it reads --journal.
        RunCase{{"--autostart", "--journal"}, false, 2, nullptr, "not '--journal'"},
        // One action at a time: two are refused whole, nothing of either done.
        RunCase{{"--journal", "--autostart", "on"},
                false,
                2,
                nullptr,
                "talvoris: choose one of --status, --check, --preset, --mono, --schedule, "
                "--device, --discover, --reload, --journal, --autostart."},
        RunCase{{"--status", "--journal", "5"}, false, 2, nullptr, "choose one of --status"},
        RunCase{{"--autostart=on", "--mono", "on"}, false, 2, nullptr, "choose one of"},
        RunCase{{"--preset", "1", "--mono", "off"}, false, 2, nullptr, "choose one of"},
        RunCase{{"--schedule", "on", "--status"}, false, 2, nullptr, "choose one of"},
        RunCase{{"--json"}, false, 2, nullptr, "--json goes with --status, --check or --discover."},
        RunCase{
            {"--journal", "--json"}, false, 2, nullptr, "--json goes with --status, --check or"},
        RunCase{{"--device", "1.2.3.4", "--reload"}, false, 2, nullptr, "choose one of"},
        RunCase{{"--service", "--device", "1.2.3.4"}, false, 2, nullptr, "goes with no other"},
        // A device address is checked before anything is stored or sent.
        RunCase{{"--device", "127.0.0.1:80/x?y="},
                false,
                2,
                nullptr,
                "talvoris: --device: not a device address: it has a path (\"/x?y=\"); give the "
                "host and port only."},
        RunCase{{"--device", "user:pw@device"}, false, 2, nullptr, "user name or password"},
        RunCase{{"--device", "dev ice"}, false, 2, nullptr, "blank or a control character"},
        RunCase{{"--device="}, false, 2, nullptr, "not a device address: it is empty"},
        RunCase{{"--preset", "-1"}, false, 2, nullptr, "--preset takes a preset list position"}));

// The number of lines to show out of a journal of 30 old and 30 new lines:
// the newest, oldest first, reaching into talvoris.log.1 where needed.
struct JournalCase
{
    QStringList arguments;
    int fromOld; // the first old line shown (1..30), 0 for none
    int fromNew; // the first new line shown (1..30)
};

void PrintTo(const JournalCase &c, std::ostream *os)
{
    *os << c.arguments.join(' ').toStdString();
}

class JournalOption : public ConfigHome, public ::testing::WithParamInterface<JournalCase>
{
};

QByteArray numberedLines(const char *prefix, int count)
{
    QByteArray lines;
    for (int n = 1; n <= count; ++n)
        lines += prefix + QByteArray::number(n) + '\n';
    return lines;
}

TEST_P(JournalOption, PrintsTheLastLinesAcrossARotation)
{
    const JournalCase &c = GetParam();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(journal()).absolutePath()));
    writeFile(journal() + ".1", numberedLines("2026-12-17 07:30:00.012 old ", 30));
    writeFile(journal(), numberedLines("2026-12-17 08:00:00.000 new ", 30));

    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    const CommandLine::Outcome outcome =
        CommandLine::run(QStringList{QStringLiteral("talvoris")} + c.arguments, out, err);
    out.flush();
    err.flush();

    EXPECT_FALSE(outcome.startProgram);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(errText, QString());
    QString expected;
    for (int n = c.fromOld; n >= 1 && n <= 30; ++n)
        expected += "2026-12-17 07:30:00.012 old " + QString::number(n) + '\n';
    for (int n = c.fromNew; n <= 30; ++n)
        expected += "2026-12-17 08:00:00.000 new " + QString::number(n) + '\n';
    EXPECT_EQ(outText, expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, JournalOption,
                         ::testing::Values(JournalCase{{"--journal", "3"}, 0, 28},
                                           JournalCase{{"--journal", "30"}, 0, 1},
                                           JournalCase{{"--journal=32"}, 29, 1},
                                           JournalCase{{"--journal"}, 11, 1},
                                           JournalCase{{"--journal", "1000"}, 1, 1}));

TEST(ToolkitOptions, AreTakenOutWithTheirValues)
{
    const QStringList arguments = {"talvoris", "-platform",  "offscreen",      "--autostart",
                                   "on",       "-reverse",   "--style=fusion", "-display",
                                   ":1",       "--geometry", "10x10",          "stray"};
    EXPECT_EQ(CommandLine::withoutToolkitOptions(arguments),
              (QStringList{"talvoris", "--autostart", "on", "stray"}));
    // The program's own name is never taken for an option.
    EXPECT_EQ(CommandLine::withoutToolkitOptions({"-reverse"}), QStringList{"-reverse"});
}

// The real program, started the way a login session or a user would, with no
// display at all: the options need none.
class Program : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    // The environment of a login without a display, $HOME the test's own.
    QProcessEnvironment environment(const QString &configHome = {}) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            environment.remove(QString::fromUtf8(name));
        environment.insert("HOME", home.path());
        if (!configHome.isEmpty())
            environment.insert("XDG_CONFIG_HOME", configHome);
        return environment;
    }

    int run(const QStringList &arguments, const QString &configHome = {})
    {
        return runIn(environment(configHome), arguments);
    }

    int runIn(const QProcessEnvironment &environment, const QStringList &arguments,
              int timeoutMs = 30000)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TALVORIS_PROGRAM), arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "talvoris did not end";
            return -1;
        }
        out = QString::fromUtf8(process.readAllStandardOutput());
        err = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir home;
    QString out;
    QString err;
};

TEST_F(Program, AutostartOnAndOffWithoutADisplay)
{
    const QString entry = home.path() + "/.config/autostart/net.veltrona.Talvoris.desktop";
    const QString program = QFileInfo(QStringLiteral(TALVORIS_PROGRAM)).canonicalFilePath();

    ASSERT_EQ(run({"--autostart", "on"}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(entry)) << out.toStdString();
    EXPECT_EQ(err, QString());
    const QStringList lines = readFile(entry).split('\n');
    EXPECT_TRUE(lines.contains("Exec=" + program)) << readFile(entry).toStdString();
    EXPECT_TRUE(lines.contains("Type=Application"));
    EXPECT_EQ(validatorComplaint(entry), QString());

    ASSERT_EQ(run({"--autostart", "off"}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("removed " + entry)) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(QFileInfo(home.path() + "/.config/autostart").isDir());
}

TEST_F(Program, AutostartFollowsXdgConfigHome)
{
    const QString configHome = home.path() + "/elsewhere";
    ASSERT_EQ(run({"--autostart=on"}, configHome), 0) << err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(configHome + "/autostart/net.veltrona.Talvoris.desktop"));
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/.config"));
}

TEST_F(Program, BadArgumentsEndWithStatusTwoAndOneLine)
{
    for (const QStringList &arguments :
         {QStringList{"--autostart", "yes"}, QStringList{"--autostart"}, QStringList{"--nope"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_EQ(run(arguments), 2);
        EXPECT_EQ(out, QString());
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith("talvoris: ")) << err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/.config/autostart"));
}

TEST_F(Program, JournalWithoutADisplay)
{
    const QString journal = home.path() + "/.local/state/Veltrona/talvoris.log";
    EXPECT_EQ(run({"--journal"}), 0);
    EXPECT_EQ(out, QString());
    EXPECT_TRUE(err.contains("no journal yet")) << err.toStdString();

    ASSERT_TRUE(QDir().mkpath(QFileInfo(journal).absolutePath()));
    writeFile(journal, "2026-12-17 07:30:00.012 one\n2026-12-17 07:30:00.013 two\n"
                       "2026-12-17 07:30:00.014 three\n");
    ASSERT_EQ(run({"--journal", "2"}), 0) << err.toStdString();
    EXPECT_EQ(out, "2026-12-17 07:30:00.013 two\n2026-12-17 07:30:00.014 three\n");
    EXPECT_EQ(err, QString());

    EXPECT_EQ(run({"--journal", "two"}), 2);
    EXPECT_EQ(out, QString());
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
}

// The program's first and last lines in the journal: started when it comes
// up, ended when it is stopped the way a session or the system stops it.
TEST_F(Program, JournalsItsStartAndEnd)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        environment.remove(QString::fromUtf8(name));
    environment.insert("HOME", home.path());
    // Standard error is a pipe here, which gets the journal's lines only when asked.
    environment.insert(journal::CopyToStandardErrorVariable, "1");
    setProgramOfItsOwn(environment, home.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral(TALVORIS_PROGRAM), {});
    ASSERT_TRUE(process.waitForStarted(10000));

    const QString journal = home.path() + "/.local/state/Veltrona/talvoris.log";
    const QString started = " program started, version " + CommandLine::version();
    const QString ended = " program ended, version " + CommandLine::version();
    QDeadlineTimer deadline(30000);
    while (!readFile(journal).contains(started) && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(readFile(journal).contains(started)) << readFile(journal).toStdString();
    QThread::msleep(300); // into the event loop, past the window's construction

    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const QStringList lines = readFile(journal).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.constFirst().endsWith(started)) << lines.constFirst().toStdString();
    EXPECT_TRUE(lines.constLast().endsWith(ended + " (signal SIGTERM)"))
        << lines.constLast().toStdString();
    // What the journal wrote went to standard error as well.
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(ended));
}

// On a box without a desktop and with no Talvoris running, --device stores
// the device for the next start, journaling who chose it; an address that is
// no host and port is refused and the settings file stays as it was.
TEST_F(Program, DeviceWithNothingRunningGoesIntoTheSettingsFile)
{
    QProcessEnvironment noBus = environment();
    noBus.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
    const QString settings = home.path() + "/.config/Veltrona/Marlo.ini";

    ASSERT_EQ(runIn(noBus, {"--device", "HTTP://studio-processor:8080"}), 0) << err.toStdString();
    EXPECT_EQ(out, "Device HTTP://studio-processor:8080 stored in " + settings +
                       "; Talvoris follows it from its next start.\n");
    EXPECT_TRUE(readFile(settings).contains("hostIP=HTTP://studio-processor:8080\n"))
        << readFile(settings).toStdString();
    EXPECT_TRUE(readFile(home.path() + "/.local/state/Veltrona/talvoris.log")
                    .contains(" device changed to HTTP://studio-processor:8080 by command line "
                              "(was none)\n"));

    const QByteArray before = readBytes(settings);
    for (const QString &bad : {QStringLiteral("127.0.0.1:80/x?y="), QString(5000, u'1')}) {
        EXPECT_EQ(runIn(noBus, {"--device", bad}), 2);
        EXPECT_EQ(out, QString());
        EXPECT_TRUE(err.startsWith("talvoris: --device: not a device address: "))
            << err.toStdString();
        EXPECT_EQ(err.count('\n'), 1);
        EXPECT_EQ(readBytes(settings), before);
    }
}

TEST_F(Program, HelpAndVersion)
{
    ASSERT_EQ(run({"--version"}), 0);
    EXPECT_EQ(out, "talvoris " + CommandLine::version() + "\n");
    ASSERT_EQ(run({"--help"}), 0);
    EXPECT_TRUE(out.startsWith("Usage: talvoris [options]\n")) << out.toStdString();
}

// Neither a home nor a configuration folder: the program would make its
// data folder at the file system's root. It refuses to start, in one line
// naming both variables; what needs no folder still works.
TEST_F(Program, WithoutHomeOrConfigurationFolderItDoesNotStart)
{
    QProcessEnvironment bare = environment();
    bare.remove("HOME");
    setProgramOfItsOwn(bare, home.path());
    const bool rootFolderThere = QFileInfo::exists(QStringLiteral("/Veltrona"));

    EXPECT_EQ(runIn(bare, {}, 10000), 1);
    EXPECT_EQ(out, QString());
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("talvoris: ")) << err.toStdString();
    EXPECT_TRUE(err.contains("XDG_CONFIG_HOME") && err.contains("HOME")) << err.toStdString();
    if (!rootFolderThere) {
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Veltrona")));
    }

    ASSERT_EQ(runIn(bare, {"--version"}), 0) << err.toStdString();
    EXPECT_EQ(out, "talvoris " + CommandLine::version() + "\n");
    ASSERT_EQ(runIn(bare, {"--help"}), 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith("Usage: talvoris [options]\n")) << out.toStdString();
}

// A session bus that takes the connection and never answers (a wedged bus
// daemon). The bus library would wait for it for ever; the program gives it
// 5 s and then does without.
class SilentSessionBus : public Program
{
protected:
    QTemporaryDir sockets;

    QProcessEnvironment withBus(const QString &address) const
    {
        QProcessEnvironment environment = Program::environment();
        setProgramOfItsOwn(environment, home.path());
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
        return environment;
    }
};

TEST_F(SilentSessionBus, OptionsThatNeedTheBusEndWithinTheBound)
{
    SilentBusSocket atPath(sockets.filePath(QStringLiteral("bus")), SilentBusSocket::Kind::Path);
    SilentBusSocket abstract(
        QStringLiteral("talvoris-test-silent-%1").arg(QCoreApplication::applicationPid()),
        SilentBusSocket::Kind::Abstract);
    ASSERT_TRUE(atPath.listening() && abstract.listening());
    struct Row
    {
        const char *what;
        QString address;
        QStringList arguments;
    };
    const Row rows[] = {
        {"--status, bus at a path", atPath.address(), {"--status"}},
        {"--status, bus at an abstract name", abstract.address(), {"--status"}},
        {"--preset", atPath.address(), {"--preset", "3"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(runIn(withBus(row.address), row.arguments, 20000), 1);
        const qint64 tookMs = clock.elapsed();
        std::cout << row.what << ": ended after " << tookMs << " ms\n";
        EXPECT_GE(tookMs, 5000);
        EXPECT_LT(tookMs, 10000);
        EXPECT_EQ(out, QString());
        EXPECT_EQ(err, "talvoris: the session bus did not answer within 5 s.\n");
    }
}

TEST_F(SilentSessionBus, TheProgramStartsWithoutItAfterTheBound)
{
    SilentBusSocket bus(sockets.filePath(QStringLiteral("bus")), SilentBusSocket::Kind::Path);
    ASSERT_TRUE(bus.listening());
    QProcess process;
    process.setProcessEnvironment(withBus(bus.address()));
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(TALVORIS_PROGRAM), {});
    ASSERT_TRUE(process.waitForStarted(10000));

    const QString journal = home.path() + "/.local/state/Veltrona/talvoris.log";
    const QString started = " program started, version " + CommandLine::version();
    const QString withoutBus = " the session bus did not answer within 5 s; running without it: "
                               "no bus methods, only the lock file keeps a second program out";
    QDeadlineTimer deadline(30000);
    while (!readFile(journal).contains(withoutBus) && !deadline.hasExpired())
        QThread::msleep(20);
    const qint64 upAfterMs = clock.elapsed();
    std::cout << "up after " << upAfterMs << " ms\n";
    const QString lines = readFile(journal);
    EXPECT_TRUE(lines.contains(started)) << lines.toStdString();
    ASSERT_TRUE(lines.contains(withoutBus)) << lines.toStdString();
    EXPECT_GE(upAfterMs, 5000);
    EXPECT_LT(upAfterMs, 10000);
    EXPECT_GE(bus.connections(), 1) << "the bus was tried";

    // It runs: a second start finds the lock, and the first ends normally.
    EXPECT_EQ(runIn(withBus(bus.address()), {}, 20000), 1);
    EXPECT_TRUE(err.contains("already running")) << err.toStdString();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError())
                    .contains("talvoris:" + withoutBus + ".\n"));
}

} // namespace
