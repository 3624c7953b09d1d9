// The program's side of the namespace test: the real discovery broadcast,
// the dialog and the main window, run by netns_discovery_test.sh inside the
// program's network namespace. It refuses to run anywhere else: outside such
// a namespace its request would go onto a real network.
//
// Environment set by the script:
//   TALVORIS_NETNS_OWN     this namespace's own address (10.203.0.1)
//   TALVORIS_NETNS_DEVICE  the device namespace's address (10.203.0.2)
//   TALVORIS_NETNS_HOST    the network namespace the script runs in
// The device answers "MCHPBOARD      ", "00-04-A3-12-34-56", "Studio A" and
// runs 10 factory presets and all 16 user presets, preset 34 (0x22) current.
#include "discovery/NetworkInterfaces.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "station/AppPaths.h"
#include "support/DiscoveryDialogTestSeam.h"
#include "support/MainWindowControls.h"
#include "support/TestSupport.h"
#include "support/WindowWithStation.h"
#include "ui/DiscoveryDialog.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QNetworkInterface>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace talvoris::discovery;
using namespace talvoris::platform;
using namespace talvoris::station;
using namespace talvoris::ui;

namespace {

const QStringList DeviceAnswer{"MCHPBOARD      ", "00-04-A3-12-34-56", "Studio A"};

QString ownAddress()
{
    return qEnvironmentVariable("TALVORIS_NETNS_OWN");
}
QString deviceAddress()
{
    return qEnvironmentVariable("TALVORIS_NETNS_DEVICE");
}

// "net:[4026531840]": names the namespace.
std::string linkTarget(const char *path)
{
    char target[256] = {};
    const ssize_t n = ::readlink(path, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

[[noreturn]] void refuse(const char *why)
{
    std::fprintf(stderr, "netns_program: refusing to run: %s\n", why);
    std::exit(3);
}

// Inside a network namespace other than the init process's, and every IPv4
// address here is loopback or one of the test's private 10.203.0.0/16 ones.
void ensureInsideTheTestNamespace()
{
    if (ownAddress().isEmpty() || deviceAddress().isEmpty())
        refuse("TALVORIS_NETNS_OWN and TALVORIS_NETNS_DEVICE are not set");
    // The script names the namespace it started from; /proc/1 may not be
    // readable from inside "ip netns exec".
    const std::string mine = linkTarget("/proc/self/ns/net");
    const std::string host = qEnvironmentVariable("TALVORIS_NETNS_HOST").toStdString();
    const std::string init = linkTarget("/proc/1/ns/net");
    if (mine.empty() || host.empty() || mine == host || mine == init)
        refuse("not inside a network namespace of its own");
    const auto privateNet = QHostAddress::parseSubnet(QStringLiteral("10.203.0.0/16"));
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() &&
            !address.isInSubnet(privateNet))
            refuse("this namespace has an address outside 10.203.0.0/16");
    }
}

QStringList rowOf(const DiscoveryListBox *list, int row)
{
    QStringList items;
    for (int i = row * 4; i < row * 4 + 4; ++i)
        items.append(list->itemText(i));
    return items;
}

class NamespaceDiscoveryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureInsideTheTestNamespace(); }
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        AppPaths::initialise();
    }
    QTemporaryDir config;
};

TEST_F(NamespaceDiscoveryTest, TheInterfaceListIsThisNamespacesAddress)
{
    EXPECT_EQ(listNetworkInterfaces(), (QStringList{"0.0.0.0", ownAddress()}));
    EXPECT_EQ(localIPv4Address(), ownAddress());
}

TEST_F(NamespaceDiscoveryTest, TheDialogListsTheDeviceAndSelectMakesItTheControlledDevice)
{
    WindowWithStation own;
    MainWindow &form = own.window; // the program's own discovery setup: the limited broadcast
    const MainWindowControls ui(own);
    QString preselected;
    QStringList listed;
    bool selected = false;

    QTimer poll;
    poll.setInterval(20);
    QDeadlineTimer deadline(15000);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = form.findChild<DiscoveryDialog *>();
        if (!dialog || !dialog->isVisible())
            return;
        auto *answers = dialog->findChild<DiscoveryListBox *>("answerList");
        preselected = dialog->findChild<QComboBox *>("interfaceList")->currentText();
        if (deadline.hasExpired()) {
            poll.stop();
            listed = rowOf(answers, 1);
            dialog->reject();
            return;
        }
        // The automatic discovery, one second after the dialog opened.
        if (answers->count() < 8 ||
            DiscoveryDialogTestSeam::discoveryService(*dialog).isListening())
            return;
        poll.stop();
        listed = rowOf(answers, 1);
        answers->setSelectedIndex(6); // the MAC address of the first answer
        QTest::mouseClick(dialog->findChild<QPushButton *>("selectButton"), Qt::LeftButton);
        selected = true;
    });
    poll.start();
    QTest::mouseClick(ui.discoveryButton, Qt::LeftButton);

    EXPECT_EQ(preselected, ownAddress());
    ASSERT_TRUE(selected) << "no answer listed within 15 s";
    EXPECT_EQ(listed, QStringList{deviceAddress()} + DeviceAnswer);

    EXPECT_TRUE(form.findChildren<DiscoveryDialog *>().isEmpty());
    EXPECT_EQ(ui.deviceAddressLabel->text(), deviceAddress());
    EXPECT_EQ(Settings::readText(Settings::Section, Settings::HostIpKey), deviceAddress());
    // The catalogue came over HTTP from the device that answered.
    EXPECT_EQ(ui.presetList->count(), 26);
    EXPECT_EQ(ui.presetList->selectedIndex(), 12);
    EXPECT_EQ(ui.currentPresetLabel->text(), ui.presetList->itemText(12));
    EXPECT_TRUE(ui.statusTimer->isActive());
    EXPECT_EQ(ui.statusTimer->interval(), 1000);
}

TEST_F(NamespaceDiscoveryTest, EveryInterfaceFindsTheDeviceToo)
{
    DiscoveryDialog dialog(nullptr);
    dialog.findChild<StableTimer *>("autoDiscoveryTimer")->setEnabled(false);
    dialog.findChild<QComboBox *>("interfaceList")->setCurrentIndex(0);
    dialog.findChild<QPushButton *>("discoverButton")->click();
    const DiscoveryService &service = DiscoveryDialogTestSeam::discoveryService(dialog);
    const auto sockets = service.listener()->sockets();
    ASSERT_FALSE(sockets.empty());
    EXPECT_EQ(sockets.front().address, QStringLiteral("0.0.0.0"));

    const auto *answers = dialog.findChild<DiscoveryListBox *>("answerList");
    ASSERT_TRUE(waitUntil([&] { return answers->count() >= 8; }, 5000));
    EXPECT_EQ(rowOf(answers, 1), QStringList{deviceAddress()} + DeviceAnswer);
    ASSERT_TRUE(waitUntil([&] { return !service.isListening(); }, 3000));
    EXPECT_EQ(answers->count(), 8) << "one device, one answer";
}

} // namespace
