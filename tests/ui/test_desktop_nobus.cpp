// A desktop without a session bus: CTest points DBUS_SESSION_BUS_ADDRESS at a
// socket that does not exist. The window must come up and work as ever.
#include "ProgramProcess.h"
#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "devicesim/DeviceSimulator.h"
#include "platform/ErrorBox.h"
#include "platform/PresetComboBox.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/StationCoreTestSeam.h"
#include "support/WindowWithStation.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <optional>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace talvoris::app;
using namespace talvoris::devicesim;
using namespace talvoris::platform_widgets;
using namespace talvoris::ui;

namespace {

// Two moments are checked for error boxes: right after the window is built, and after the inner
// scope has destroyed it again.
TEST(DesktopWithoutBus, WindowRunsOnSilentlyWithoutTheService)
{
    // A fatal check, because with a reachable bus nothing below would say anything about running
    // without one.
    ASSERT_FALSE(QDBusConnection::sessionBus().isConnected())
        << "CTest runs this binary with an unreachable session bus";
    // Set before the window exists, since Qt takes the folder for settings from this variable; the
    // test then works in its own temporary folder.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QStringList errorBoxes;
    // Each box the program would show lands in this list instead, so no dialog waits for a click.
    // The lambda holds a reference to the list.
    ErrorBox::setPresenter([&](const QString &text) { errorBoxes << text; });
    DeviceSimulator device;
    ASSERT_TRUE(device.start());

    {
        // The scope ends before the last check, so that boxes raised while window and station are
        // torn down are counted too. The device outlives both.
        WindowWithStation own;
        MainWindow &form = own.window;
        const MainWindowControls ui(own);
        EXPECT_FALSE(StationCoreTestSeam::onSessionBus(own.station));
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();

        // The window's own path to the device is untouched.
        StationCoreTestSeam::setDeviceAddress(own.station,
                                              QString::fromStdString(device.address()));
        // Address and numbering have to be in place before the selection below, which is expected
        // to send its request at once.
        StationCoreTestSeam::markNumberingKnown(own.station);
        form.selectPresetFromMessage(16);
        EXPECT_EQ(ui.presetList->selectedIndex(), 16);
        // Fatal, because the next line reads requests()[0]. List index and sent number differ:
        // index 16 goes out as curPST=20.
        ASSERT_EQ(device.requestCount(), 1u);
        EXPECT_EQ(device.requests()[0].target, "/syscmd.cgi?curPST=20");
    }
    EXPECT_TRUE(errorBoxes.isEmpty());
    // Taken out while errorBoxes still exists; a presenter left behind would write to a dead local
    // in later tests.
    ErrorBox::setPresenter({});
}

// Sets or clears an environment variable for one scope.
class ScopedEnvironment
{
public:
    // An empty optional as the value removes the variable, while an empty string sets it to
    // nothing.
    ScopedEnvironment(const char *name, const std::optional<QString> &value) : m_name(name)
    {
        // Reading an unset variable gives an empty string, the same as one set to nothing. The
        // check keeps the two apart, so the destructor removes what was not there before.
        if (qEnvironmentVariableIsSet(name))
            m_old = qEnvironmentVariable(name);
        set(value);
    }
    // Locals are destroyed in reverse order, so nested scopes for the same name unwind to the
    // outermost value.
    ~ScopedEnvironment() { set(m_old); }

private:
    void set(const std::optional<QString> &value)
    {
        if (value)
            qputenv(m_name, value->toLocal8Bit());
        else
            qunsetenv(m_name);
    }
    // The pointer is kept, not the text: the name must outlive the object, as a string literal
    // does.
    const char *m_name;
    std::optional<QString> m_old;
};

// The warnings issued while it lives.
class WarningCapture
{
public:
    WarningCapture()
    {
        // The pointer is set before the handler is installed, so the first message already finds
        // its collector. The destructor goes the other way round.
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    // A copy's destructor would put the previous handler back and clear s_current while the first
    // capture is still in use.
    WarningCapture(const WarningCapture &) = delete;
    WarningCapture &operator=(const WarningCapture &) = delete;

    QStringList lines;

private:
    // Static, because Qt takes a plain function pointer without an object; s_current leads back to
    // the instance. Messages of other types are dropped and not passed on to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg && s_current)
            s_current->lines << message;
    }
    // One slot for the whole process, so captures must not overlap: the inner one's end would
    // leave the outer one without messages.
    static inline WarningCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// GoogleTest builds a new fixture for each test, so folders, settings and the request count start
// fresh. The simulated device serves as the witness: a request reaching it shows that a started
// program got as far as working.
class SingleStartWithoutBus : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QTemporaryDir runtime;
    DeviceSimulator device;

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running. The device is started before
        // its address is written to the settings.
        ASSERT_FALSE(QDBusConnection::sessionBus().isConnected());
        ASSERT_FALSE(ProgramProcess::program().isEmpty()) << "CTest names the program";
        ASSERT_TRUE(device.start());
        ASSERT_TRUE(writeSettingsWithDevice(config.path(), device.address()));
    }

    // True as soon as one request has been counted, at most about 8 s later. Old requests count as
    // well, so a test that waits for a second program must call clearRequests() first.
    bool devicePolled()
    {
        return waitUntil([&] { return device.requestCount() > 0; }, 8000);
    }
};

// Without a session bus the running program cannot be asked to show its
// window; a lock file in the user's runtime directory keeps a second start
// from running, and it says why.
TEST_F(SingleStartWithoutBus, ASecondStartEndsAndSaysWhy)
{
    struct Row
    {
        const char *what;
        bool runtimeDirectorySet;
    };
    const Row rows[] = {
        {"in $XDG_RUNTIME_DIR", true},
        {"in Qt's fallback under the temporary folder when it is not set", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir temporary;
        // Both variables are set before claim() and lockFilePath(), because the lock's place
        // follows from them. They are declared before the instance, so it is destroyed while they
        // still hold.
        const ScopedEnvironment runtimeDirectory(
            "XDG_RUNTIME_DIR",
            row.runtimeDirectorySet ? std::optional<QString>(runtime.path()) : std::nullopt);
        const ScopedEnvironment temporaryFolder("TMPDIR", temporary.path());

        // The test process itself plays the running program and holds the lock until the row ends.
        SingleInstance running;
        ASSERT_EQ(running.claim(), SingleInstance::Outcome::Run);
        const QString lockFile = SingleInstance::lockFilePath();
        EXPECT_TRUE(
            lockFile.startsWith(row.runtimeDirectorySet ? runtime.path() : temporary.path()))
            << lockFile.toStdString();
        EXPECT_TRUE(lockFile.endsWith(QStringLiteral("/talvoris.lock")));
        EXPECT_TRUE(QFileInfo::exists(lockFile));

        ProgramProcess second(config.path());
        second.start();
        ASSERT_TRUE(second.started());
        ASSERT_TRUE(second.waitForEnd(15000)) << "the second start is still running";
        EXPECT_TRUE(second.endedNormally());
        EXPECT_EQ(second.exitCode(), 1);
        const QString why = second.standardError();
        EXPECT_TRUE(why.contains(QStringLiteral("already running"))) << why.toStdString();
        EXPECT_TRUE(why.contains(lockFile)) << why.toStdString();
        // The lock's holder is this test process, so its own process id is the one the message has
        // to name.
        EXPECT_TRUE(why.contains(QString::number(QCoreApplication::applicationPid())))
            << why.toStdString();
        // The count is not cleared between rows, so zero here covers the rows before as well.
        EXPECT_EQ(device.requestCount(), 0u) << "the second start never talked to the device";
    }
}

// What sits at the lock path may be something else than the program's own
// file. Writing the process id must never reach through it to another file,
// and nothing there may hold the start up: the program runs without the
// check and says so, as when the lock cannot be opened at all.
TEST_F(SingleStartWithoutBus, ALockPathThatIsNoPlainFileOfItsOwnIsLeftAlone)
{
    const QByteArray important = "IMPORTANT DATA";
    struct Row
    {
        const char *what;
        // Puts the obstacle at the lock path and returns whether that worked. The pipe and the
        // folder have no use for the target.
        std::function<bool(const QString &lockPath, const QString &target)> make;
        bool targetExists;
    };
    const Row rows[] = {
        {"a symbolic link to a file",
         [](const QString &lock, const QString &target) { return QFile::link(target, lock); },
         true},
        {"a symbolic link to nowhere",
         [](const QString &lock, const QString &target) { return QFile::link(target, lock); },
         false},
        {"a second name of a file",
         [](const QString &lock, const QString &target) {
             // A hard link is a plain file by type; only its link count of 2 gives it away. Both
             // names must be on one file system, which two temporary folders normally share.
             return ::link(QFile::encodeName(target).constData(),
                           QFile::encodeName(lock).constData()) == 0;
         },
         true},
        {"a named pipe",
         [](const QString &lock, const QString &) {
             // Opening a pipe for writing blocks until a reader comes, and here none does. The
             // time limit further down is there for such a case.
             return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0;
         },
         false},
        {"a folder", [](const QString &lock, const QString &) { return QDir().mkdir(lock); },
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir runtimeDirectory;
        QTemporaryDir elsewhere;
        const ScopedEnvironment environment("XDG_RUNTIME_DIR", runtimeDirectory.path());
        const QString lockPath = SingleInstance::lockFilePath();
        const QString target = elsewhere.filePath(QStringLiteral("precious"));
        if (row.targetExists) {
            QFile file(target);
            // The block closes the file, so its content is on disk before claim() runs.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) &&
                        file.write(important) == important.size());
        }
        ASSERT_TRUE(row.make(lockPath, target));

        // Started after the preparations, so that just the warnings from the claim are counted.
        WarningCapture warnings;
        QElapsedTimer clock;
        clock.start();
        SingleInstance instance;
        EXPECT_EQ(instance.claim(), SingleInstance::Outcome::Run);
        EXPECT_LT(clock.elapsed(), 1000) << "the start was held up";
        // Exactly one: silence would hide that the check is off, and more would be noise.
        EXPECT_EQ(warnings.lines.size(), 1) << warnings.lines.join('\n').toStdString();
        EXPECT_TRUE(warnings.lines.join('\n').contains(lockPath))
            << warnings.lines.join('\n').toStdString();
        // With a target, its bytes must be unchanged; without one, it must not have appeared, as
        // it would if a dangling link were opened with permission to create.
        if (row.targetExists) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), important);
        } else {
            EXPECT_FALSE(QFileInfo::exists(target)) << "created through the link";
        }
    }
}

// The lock goes with the process that held it: after a crash the file is
// still there, and the next start runs.
TEST_F(SingleStartWithoutBus, ACrashedProgramsLockDoesNotBlock)
{
    const ScopedEnvironment runtimeDirectory("XDG_RUNTIME_DIR", runtime.path());
    ProgramProcess crashing(config.path());
    crashing.start();
    ASSERT_TRUE(crashing.started());
    // The first request shows that the start got past the lock, so the kill hits a program that is
    // really running.
    ASSERT_TRUE(devicePolled()) << "the first start runs";
    crashing.kill();
    // Without a file left behind, the second half would be an ordinary first start and prove
    // nothing.
    ASSERT_TRUE(QFileInfo::exists(runtime.path() + QStringLiteral("/talvoris.lock")));

    // Otherwise the requests of the killed program would satisfy devicePolled() at once.
    device.clearRequests();
    ProgramProcess next(config.path());
    next.start();
    ASSERT_TRUE(next.started());
    EXPECT_TRUE(devicePolled()) << "the next start runs";
    EXPECT_TRUE(next.running()) << next.standardError().toStdString();
}

// Started where there is no display at all (a remote shell, a service), the
// program says so in one line and ends with status 1; the options that need
// no window still work there.
TEST_F(SingleStartWithoutBus, WithoutADisplayItSaysSoAndEnds)
{
    const ScopedEnvironment runtimeDirectory("XDG_RUNTIME_DIR", runtime.path());
    struct Row
    {
        const char *what;
        QStringList arguments;
        const char *platform; // QT_QPA_PLATFORM; nullptr: not set
        int exitCode;
        const char *standardError; // nullptr: not looked at
    };
    const Row rows[] = {
        {"the window",
         {},
         nullptr,
         1,
         "Talvoris needs a graphical session; `talvoris --service` runs it without a window\n"},
        {"the window on X11",
         {},
         "xcb",
         1,
         "Talvoris needs a graphical session; `talvoris --service` runs it without a window\n"},
        {"the window on Wayland",
         {},
         "wayland",
         1,
         "Talvoris needs a graphical session; `talvoris --service` runs it without a window\n"},
        {"--help", {"--help"}, nullptr, 0, ""},
        {"--version", {"--version"}, nullptr, 0, ""},
        {"--status", {"--status"}, nullptr, 1, nullptr}, // not running: its own message
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ProgramProcess program(config.path());
        program.setEnvironment(QStringLiteral("DISPLAY"), QString());
        program.setEnvironment(QStringLiteral("WAYLAND_DISPLAY"), QString());
        // A null platform becomes a null QString, which stands for "not set", like the two display
        // variables above.
        program.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"),
                               QString::fromLatin1(row.platform));
        program.start(row.arguments);
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.waitForEnd(15000));
        // Qt aborts the process when it finds no usable platform plugin, so a normal end shows
        // that the program noticed first.
        EXPECT_TRUE(program.endedNormally()) << "no abort";
        EXPECT_EQ(program.exitCode(), row.exitCode);
        const QString error = program.standardError();
        // An empty string demands that nothing was written, whereas nullptr only rules out the
        // message about the graphical session.
        if (row.standardError) {
            EXPECT_EQ(error, QString::fromLatin1(row.standardError));
        } else {
            EXPECT_FALSE(error.contains(QStringLiteral("graphical"))) << error.toStdString();
        }
    }
    EXPECT_EQ(device.requestCount(), 0u);
}

// The journal's last line says why the program ended; a termination signal
// is named.
TEST_F(SingleStartWithoutBus, JournalSaysWhyTheProgramEnded)
{
    const ScopedEnvironment runtimeDirectory("XDG_RUNTIME_DIR", runtime.path());
    // Shared by the three runs. The signal names differ, so a last line left by the run before
    // cannot pass for the current one.
    QTemporaryDir state;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const QString name = signal == SIGTERM  ? QStringLiteral("SIGTERM")
                             : signal == SIGINT ? QStringLiteral("SIGINT")
                                                : QStringLiteral("SIGHUP");
        SCOPED_TRACE(name.toStdString());
        device.clearRequests();
        ProgramProcess program(config.path());
        program.setEnvironment(QStringLiteral("XDG_STATE_HOME"), state.path());
        program.start();
        ASSERT_TRUE(program.started());
        // A signal that arrives before its handler is installed would end the process by default,
        // without a journal line.
        ASSERT_TRUE(devicePolled()) << "the program runs";
        ::kill(pid_t(program.pid()), signal);
        ASSERT_TRUE(program.waitForEnd(15000));
        // Zero shows that the signal was handled and led to an orderly end.
        EXPECT_EQ(program.exitCode(), 0);
        QFile journal(state.path() + QStringLiteral("/Veltrona/talvoris.log"));
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
        // Without trimmed(), the newline at the end would make the last element empty.
        const QList<QByteArray> lines = journal.readAll().trimmed().split('\n');
        // Only the end of the line is compared, so whatever stands before the message does not
        // matter.
        EXPECT_TRUE(lines.last().endsWith(QByteArray("program ended, version ") +
                                          CommandLine::version().toUtf8() + " (signal " +
                                          name.toUtf8() + ")"))
            << lines.last().toStdString();
    }
}

} // namespace
