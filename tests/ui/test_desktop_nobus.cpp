// A desktop without a session bus: CTest points DBUS_SESSION_BUS_ADDRESS at a
// socket that does not exist. The window must come up and work as ever.
#include "ProgramProcess.h"
#include "devicesim/DeviceSimulator.h"
#include "platform/ErrorBox.h"
#include "platform/PresetComboBox.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"
#include "ui/SingleInstance.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

namespace {

TEST(DesktopWithoutBus, WindowRunsOnSilentlyWithoutTheService)
{
    ASSERT_FALSE(QDBusConnection::sessionBus().isConnected())
        << "CTest runs this binary with an unreachable session bus";
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QStringList errorBoxes;
    ErrorBox::setPresenter([&](const QString &text) { errorBoxes << text; });
    DeviceSimulator device;
    ASSERT_TRUE(device.start());

    {
        MainWindow form;
        const MainWindowControls ui(form);
        EXPECT_FALSE(MainWindowTestSeam::desktop(form)->presetSelectionRegistered());
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();

        // The window's own path to the device is untouched.
        ui.deviceAddressLabel->setText(QString::fromStdString(device.address()));
        form.selectPresetFromMessage(16);
        EXPECT_EQ(ui.presetList->selectedIndex(), 16);
        ASSERT_EQ(device.requestCount(), 1u);
        EXPECT_EQ(device.requests()[0].target, "/syscmd.cgi?curPST=20");
    }
    EXPECT_TRUE(errorBoxes.isEmpty());
    ErrorBox::setPresenter({});
}

// Sets or clears an environment variable for one scope.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const std::optional<QString> &value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_old = qEnvironmentVariable(name);
        set(value);
    }
    ~ScopedEnvironment() { set(m_old); }

private:
    void set(const std::optional<QString> &value)
    {
        if (value)
            qputenv(m_name, value->toLocal8Bit());
        else
            qunsetenv(m_name);
    }
    const char *m_name;
    std::optional<QString> m_old;
};

class SingleStartWithoutBus : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QTemporaryDir runtime;
    DeviceSimulator device;

    void SetUp() override
    {
        ASSERT_FALSE(QDBusConnection::sessionBus().isConnected());
        ASSERT_FALSE(ProgramProcess::program().isEmpty()) << "CTest names the program";
        ASSERT_TRUE(device.start());
        ASSERT_TRUE(writeSettingsWithDevice(config.path(), device.address()));
    }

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
        const ScopedEnvironment runtimeDirectory(
            "XDG_RUNTIME_DIR",
            row.runtimeDirectorySet ? std::optional<QString>(runtime.path()) : std::nullopt);
        const ScopedEnvironment temporaryFolder("TMPDIR", temporary.path());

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
        EXPECT_TRUE(why.contains(QString::number(QCoreApplication::applicationPid())))
            << why.toStdString();
        EXPECT_EQ(device.requestCount(), 0u) << "the second start never talked to the device";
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
    ASSERT_TRUE(devicePolled()) << "the first start runs";
    crashing.kill();
    ASSERT_TRUE(QFileInfo::exists(runtime.path() + QStringLiteral("/talvoris.lock")));

    device.clearRequests();
    ProgramProcess next(config.path());
    next.start();
    ASSERT_TRUE(next.started());
    EXPECT_TRUE(devicePolled()) << "the next start runs";
    EXPECT_TRUE(next.running()) << next.standardError().toStdString();
}

} // namespace
