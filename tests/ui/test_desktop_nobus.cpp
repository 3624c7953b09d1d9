// A desktop without a session bus: CTest points DBUS_SESSION_BUS_ADDRESS at a
// socket that does not exist. The window must come up and work as ever.
#include "DesktopIntegration.h"
#include "DeviceSimulator.h"
#include "ErrorBox.h"
#include "MainForm.h"
#include "PresetComboBox.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTemporaryDir>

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
        TForm1 form;
        EXPECT_FALSE(form.Desktop->presetSelectionRegistered());
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();

        // The window's own path to the device is untouched.
        form.Label_HostIP_Value->setText(QString::fromStdString(device.address()));
        form.SelectPresetFromMessage(16);
        EXPECT_EQ(form.ComboBox_Programs->selectedIndex(), 16);
        ASSERT_EQ(device.requestCount(), 1u);
        EXPECT_EQ(device.requests()[0].target, "/syscmd.cgi?curPST=20");
    }
    EXPECT_TRUE(errorBoxes.isEmpty());
    ErrorBox::setPresenter({});
}

} // namespace
