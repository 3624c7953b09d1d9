// The discovery dialog and the main window's "Discovery..." button. Every
// request goes to 127.0.0.1, where a simulated device answers.
#include "devicesim/DiscoveryResponder.h"
#include "platform/ErrorBox.h"
#include "platform/StableTimer.h"
#include "station/AppPaths.h"
#include "support/DiscoveryDialogTestSeam.h"
#include "support/TestSupport.h"
#include "ui/DiscoveryDialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <thread>

using namespace talvoris::devicesim;
using namespace talvoris::discovery;
using namespace talvoris::platform;
using namespace talvoris::platform_widgets;
using namespace talvoris::station;
using namespace talvoris::ui;

using namespace std::chrono_literals;

namespace {

// Tests the discovery dialog through its named controls, with the environment, the error boxes and
// the settings folder replaced by the fixture's own. Rows come in two ways: answer() hands made-up
// senders' texts straight to the dialog through the seam, while DiscoveryExchangeTest lets real
// datagrams travel between the dialog and a simulated device on loopback. The list is read as one
// flat run of items, four to a row with the header first, so item 4 is the first answer's address.
// Most tests start from quietDialog(), because the automatic discovery would otherwise clear the
// rows they put in.
const QStringList Header{"IP", "Host name", "MAC address", "Extra info"};

// Flattens the table row by row, header included, so that one comparison covers the number of
// rows, their order and their texts.
QStringList listItems(const DiscoveryListBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->itemText(i));
    return items;
}

// Finds a child by type and object name; a control of another type under the same name counts as
// missing. The failure is recorded with its name, but the null is still returned to the caller.
template <typename Control> Control *control(const DiscoveryDialog &dialog, const char *name)
{
    auto *found = dialog.findChild<Control *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QPushButton *button(const DiscoveryDialog &dialog, const char *name)
{
    return control<QPushButton>(dialog, name);
}

DiscoveryListBox *answerList(const DiscoveryDialog &dialog)
{
    return control<DiscoveryListBox>(dialog, "answerList");
}

QComboBox *interfaceList(const DiscoveryDialog &dialog)
{
    return control<QComboBox>(dialog, "interfaceList");
}

StableTimer *listenWindowTimer(const DiscoveryDialog &dialog)
{
    return control<StableTimer>(dialog, "listenWindowTimer");
}

StableTimer *autoDiscoveryTimer(const DiscoveryDialog &dialog)
{
    return control<StableTimer>(dialog, "autoDiscoveryTimer");
}

// The reference is const on purpose of reading only: tests look at the sockets and the listening
// state here, and start a discovery through the button or the timer.
const DiscoveryService &service(const DiscoveryDialog &dialog)
{
    return DiscoveryDialogTestSeam::discoveryService(dialog);
}

// A fresh settings folder per test, and a discovery environment that keeps
// every request on loopback. The dialog is driven through its controls, found
// by their names; answers from made-up senders come through the seam.
class DiscoveryDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable has to be set before the paths are initialised, so that the settings file
        // lands in this test's temporary folder.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        AppPaths::initialise();
        environment.requestDestination = QStringLiteral("127.0.0.1");
        // Both functions read the fixture's members when they are called, not now. A test can
        // therefore change interfaces before it creates a dialog, and ownAddress even between two
        // answers.
        environment.listInterfaces = [this] { return interfaces; };
        environment.localIP = [this] { return ownAddress; };
        ErrorBox::setPresenter([this](const QString &text) { boxes.append(text); });
    }
    void TearDown() override
    {
        // The presenter captures this fixture, so it has to go before the fixture does.
        ErrorBox::setPresenter({});
        // An error box fails the test unless the test has announced it through boxesExpected, so
        // an unexpected refusal cannot pass unnoticed.
        if (!boxesExpected) {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        }
    }

    // A dialog that does not discover by itself unless the test lets it.
    std::unique_ptr<DiscoveryDialog> quietDialog()
    {
        // The timer is already counting when the constructor returns. It is switched off before
        // the event loop runs again, so it has no chance to fire.
        auto dialog = std::make_unique<DiscoveryDialog>(nullptr, environment);
        autoDiscoveryTimer(*dialog)->setEnabled(false);
        return dialog;
    }

    // Builds an answer of two lines, host name and MAC address. The extra info is missing, which
    // leaves the row's fourth cell empty.
    static void answer(DiscoveryDialog &dialog, const QString &peer, const char *host,
                       const char *mac = "00-04-A3-12-34-56")
    {
        DiscoveryDialogTestSeam::receiveAnswer(dialog, QByteArray(host) + "\r\n" + mac + "\r\n",
                                               peer);
    }

    bool settingsFileExists() const { return QFile::exists(AppPaths::settingsFile()); }
    // The dialog writes no file of the data folder: the window hands the
    // chosen address to the station, which stores it.
    static QStringList dataFiles()
    {
        return QDir(AppPaths::dataDirectory()).entryList(QDir::Files);
    }
    QString storedHost() const
    {
        // The default text tells a key that is not there from one stored with an empty value.
        return Settings::readText(Settings::Section, Settings::HostIpKey,
                                  QStringLiteral("<absent>"));
    }

    QTemporaryDir config;
    QStringList interfaces{"0.0.0.0", "127.0.0.1"};
    // From a range reserved for documentation. None of the answers in these tests comes from it,
    // so the dialog's check for its own address drops nothing until a test changes this member.
    QString ownAddress = QStringLiteral("192.0.2.250");
    DiscoveryEnvironment environment;
    QStringList boxes; // the text of every error box shown
    bool boxesExpected = false;
};

TEST_F(DiscoveryDialogTest, WindowControlsAndHeaderRowAsDescribed)
{
    auto dialog = quietDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Discovery"));
    EXPECT_EQ(dialog->size(), QSize(755, 239));
    // A window of fixed size would have equal minimum and maximum sizes.
    EXPECT_NE(dialog->minimumSize(), dialog->maximumSize()) << "resizable";
    EXPECT_FALSE(dialog->styleSheet().isEmpty()) << "the shared style";

    const std::pair<const char *, const char *> buttons[] = {
        {"discoverButton", "Discover..."}, {"selectButton", "Select"}, {"cancelButton", "Cancel"}};
    for (const auto &[name, text] : buttons) {
        const QPushButton *found = button(*dialog, name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->text(), QString::fromLatin1(text));
    }
    EXPECT_EQ(control<QLabel>(*dialog, "interfaceLabel")->text(),
              QStringLiteral("Network interface:"));
    EXPECT_NE(answerList(*dialog), nullptr);
    EXPECT_NE(interfaceList(*dialog), nullptr);

    EXPECT_EQ(listenWindowTimer(*dialog)->interval(), 1000);
    EXPECT_FALSE(listenWindowTimer(*dialog)->isActive())
        << "the listening window waits for a start";
    EXPECT_EQ(autoDiscoveryTimer(*dialog)->interval(), 1000);
    EXPECT_TRUE(dialog->selectedAddress().isEmpty());

    // The header row is four ordinary, selectable items in row 0.
    EXPECT_EQ(listItems(answerList(*dialog)), Header);
    for (int i = 0; i < 4; ++i) {
        const QTableWidgetItem *item = answerList(*dialog)->item(0, i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), Header[i]);
        EXPECT_TRUE(item->flags() & Qt::ItemIsSelectable);
    }
}

TEST_F(DiscoveryDialogTest, AutomaticDiscoveryIsCountingFromCreation)
{
    // Created without quietDialog(), which would have switched off the very timer under test. The
    // dialog is not shown either: creation alone starts the count.
    DiscoveryDialog dialog(nullptr, environment);
    EXPECT_TRUE(autoDiscoveryTimer(dialog)->isActive());
    autoDiscoveryTimer(dialog)->setEnabled(false);
}

struct PreselectCase
{
    QStringList offered;
    int selected;
};

class PreselectionTest : public DiscoveryDialogTest,
                         public ::testing::WithParamInterface<PreselectCase>
{
};

TEST_P(PreselectionTest, FirstRealAddressOrEveryInterface)
{
    // Set before the dialog is created, because its interface list is filled from this member.
    interfaces = GetParam().offered;
    auto dialog = quietDialog();
    QStringList shown;
    for (int i = 0; i < interfaceList(*dialog)->count(); ++i)
        shown.append(interfaceList(*dialog)->itemText(i));
    EXPECT_EQ(shown, GetParam().offered);
    EXPECT_EQ(interfaceList(*dialog)->currentIndex(), GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(
    Computers, PreselectionTest,
    ::testing::Values(PreselectCase{{"0.0.0.0", "192.168.1.20", "10.0.0.5"}, 1},
                      PreselectCase{{"0.0.0.0", "10.0.0.5"}, 1}, PreselectCase{{"0.0.0.0"}, 0}));

TEST_F(DiscoveryDialogTest, EveryAcceptedAnswerIsOneRowInArrivalOrder)
{
    auto dialog = quietDialog();
    answer(*dialog, "10.0.0.7", "first");
    DiscoveryDialogTestSeam::receiveAnswer(*dialog, QByteArray(),
                                           QStringLiteral("10.0.0.8")); // empty answer
    answer(*dialog, "10.0.0.7", "first");                               // twice: two rows
    DiscoveryDialogTestSeam::receiveAnswer(*dialog,
                                           "MCHPBOARD      \r\n00-04-A3-00-00-01\r\nrack 2\r\n",
                                           QStringLiteral("fe80::1%eth0"));

    // The empty answer still gets a row, with nothing but its sender's address, and a repeated
    // answer is not merged with the earlier one. A sender's text such as fe80::1%eth0 is kept with
    // its scope.
    const QStringList expected = Header + QStringList{"10.0.0.7",
                                                      "first",
                                                      "00-04-A3-12-34-56",
                                                      "", //
                                                      "10.0.0.8",
                                                      "",
                                                      "",
                                                      "", //
                                                      "10.0.0.7",
                                                      "first",
                                                      "00-04-A3-12-34-56",
                                                      "", //
                                                      "fe80::1%eth0",
                                                      "MCHPBOARD      ",
                                                      "00-04-A3-00-00-01",
                                                      "rack 2"};
    EXPECT_EQ(listItems(answerList(*dialog)), expected);
    // Item i stands in row i / 4, column i % 4.
    EXPECT_EQ(answerList(*dialog)->rowCount(), 5);
    // Row 4, column 2 is flat item 4 * 4 + 2 = 18, the MAC address of the fourth answer.
    EXPECT_EQ(answerList(*dialog)->item(4, 2)->text(), QStringLiteral("00-04-A3-00-00-01"));
}

TEST_F(DiscoveryDialogTest, AnswerTextsAreShownAsTheyAreNeverAsMarkup)
{
    auto dialog = quietDialog();
    DiscoveryDialogTestSeam::receiveAnswer(*dialog, "<b>dev</b>\r\n<img src=\"/etc/x.png\">\r\n",
                                           "10.0.0.7");
    const QTableWidgetItem *host = answerList(*dialog)->item(1, 1);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->text(), QStringLiteral("<b>dev</b>"));
    // Qt shows a tooltip as rich text when it looks like markup, so the tooltip must hold the
    // escaped form, while the cell text itself stays as received.
    EXPECT_FALSE(host->toolTip().contains(QStringLiteral("<b>")));
    EXPECT_TRUE(host->toolTip().contains(QStringLiteral("&lt;b&gt;dev&lt;/b&gt;")));
    EXPECT_FALSE(answerList(*dialog)->item(1, 2)->toolTip().contains(QStringLiteral("<img")));
}

TEST_F(DiscoveryDialogTest, AnAnswerFromTheOwnFirstAddressIsNotListed)
{
    ownAddress = QStringLiteral("192.168.1.20");
    auto dialog = quietDialog();
    answer(*dialog, "192.168.1.20", "myself");
    answer(*dialog, "192.168.1.21", "other");
    ownAddress = QStringLiteral("192.168.1.21"); // asked anew for every answer
    answer(*dialog, "192.168.1.21", "other again");
    answer(*dialog, "192.168.1.20", "myself again");
    // With .20 as the own address, the first answer is dropped and the second listed. After the
    // change to .21 it is the other way round, so the third is dropped and the fourth listed. Rows
    // already in the list stay, even .21's.
    const QStringList expected =
        Header + QStringList{"192.168.1.21", "other",        "00-04-A3-12-34-56", "",
                             "192.168.1.20", "myself again", "00-04-A3-12-34-56", ""};
    EXPECT_EQ(listItems(answerList(*dialog)), expected);
}

// "Select": the row of the selected item decides; the header row and no
// selection do nothing. Two answers give items 4..7 and 8..11.
struct SelectCase
{
    // Flat item index to select; -1 means that nothing is selected.
    int selected;
    QString expected; // empty: nothing happens
};

class SelectRuleTest : public DiscoveryDialogTest, public ::testing::WithParamInterface<SelectCase>
{
};

// The row is the item index divided by four: item 10 lies in row 2, whose address is item 8,
// 10.0.0.8. Items 0 to 3 give row 0, the header, and choose nothing.
TEST_P(SelectRuleTest, ChoosesTheAddressOfTheSelectedRow)
{
    auto dialog = quietDialog();
    answer(*dialog, "10.0.0.7", "first", "00-04-A3-00-00-07");
    answer(*dialog, "10.0.0.8", "second", "00-04-A3-00-00-08");
    dialog->show();
    answerList(*dialog)->setSelectedIndex(GetParam().selected);
    // Makes sure the selection really took, header items included. Otherwise a dialog that stays
    // open could just mean that nothing was selected.
    ASSERT_EQ(answerList(*dialog)->selectedIndex(), GetParam().selected);

    QTest::mouseClick(button(*dialog, "selectButton"), Qt::LeftButton);

    if (GetParam().expected.isEmpty()) {
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
        EXPECT_TRUE(dialog->selectedAddress().isEmpty());
        EXPECT_FALSE(settingsFileExists()) << "nothing is written";
    } else {
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(dialog->selectedAddress(), GetParam().expected);
        // Accepting hands the address over through selectedAddress() only; the data folder must
        // still be empty.
        EXPECT_EQ(dataFiles(), QStringList()) << "the station stores it, not the dialog";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SelectRuleTest,
                         ::testing::Values(SelectCase{-1, {}}, SelectCase{0, {}}, SelectCase{1, {}},
                                           SelectCase{2, {}}, SelectCase{3, {}},
                                           SelectCase{4, "10.0.0.7"}, SelectCase{7, "10.0.0.7"},
                                           SelectCase{8, "10.0.0.8"},
                                           SelectCase{10, "10.0.0.8"}, // MAC item: its address
                                           SelectCase{11, "10.0.0.8"}));

// An address stored before stays as it is until the station stores the new
// one (test_discovery_mainwindow): the settings file has one writer.
TEST_F(DiscoveryDialogTest, SelectLeavesTheStoredAddressToTheStation)
{
    Settings::writeText(Settings::Section, Settings::HostIpKey, QStringLiteral("10.9.9.9"));
    // The whole file is compared at the end, so a change to another key would show as well as one
    // to the address.
    const QByteArray stored = readBytes(AppPaths::settingsFile());
    auto dialog = quietDialog();
    answer(*dialog, "10.0.0.7", "first");
    // Item 5 is the host name in row 1; the address still has to come from item 4 of that row.
    answerList(*dialog)->setSelectedIndex(5);
    button(*dialog, "selectButton")->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->selectedAddress(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(storedHost(), QStringLiteral("10.9.9.9"));
    EXPECT_EQ(readBytes(AppPaths::settingsFile()), stored);
}

// A sender the device address check refuses (an IPv6 sender has no
// brackets) is not chosen: the box says why and the dialog stays open for
// another row.
TEST_F(DiscoveryDialogTest, SelectRefusesWhatCannotBeADeviceAddress)
{
    boxesExpected = true;
    auto dialog = quietDialog();
    answer(*dialog, "fe80::1", "v6 only");
    answer(*dialog, "10.0.0.8", "second");
    dialog->show();
    // Item 4 belongs to the IPv6 sender in row 1, item 8 further down to the IPv4 sender in row 2.
    answerList(*dialog)->setSelectedIndex(4);
    QTest::mouseClick(button(*dialog, "selectButton"), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->selectedAddress().isEmpty());
    EXPECT_FALSE(settingsFileExists()) << "nothing is written";
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("fe80::1 cannot be the device's address: an IPv6 address "
                                    "must stand in brackets"))
        << boxes[0].toStdString();

    // The same dialog is used again, to show that a refusal leaves nothing behind that would spoil
    // the next choice.
    answerList(*dialog)->setSelectedIndex(8);
    QTest::mouseClick(button(*dialog, "selectButton"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->selectedAddress(), QStringLiteral("10.0.0.8"));
    EXPECT_EQ(dataFiles(), QStringList());
}

TEST_F(DiscoveryDialogTest, CancelAndClosingTheWindowWriteNothing)
{
    // The Cancel button and the window frame must end alike, with the same result code. A valid
    // row is selected each time, so the empty address comes from the way of closing and not from a
    // missing selection.
    for (const bool byFrame : {false, true}) {
        auto dialog = quietDialog();
        answer(*dialog, "10.0.0.7", "first");
        dialog->show();
        answerList(*dialog)->setSelectedIndex(4);
        if (byFrame)
            dialog->close();
        else
            QTest::mouseClick(button(*dialog, "cancelButton"), Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), DiscoveryDialog::CancelledResult);
        EXPECT_TRUE(dialog->selectedAddress().isEmpty());
        EXPECT_FALSE(settingsFileExists());
    }
}

// The exchange with a simulated device on 127.0.0.1:30303.
class DiscoveryExchangeTest : public DiscoveryDialogTest
{
protected:
    void SetUp() override
    {
        // The base goes first: it sets up the loopback environment and the error box presenter
        // that these tests rely on too.
        DiscoveryDialogTest::SetUp();
        device.setHostName("MCHPBOARD      ");
        device.setExtraInfo(std::string("FM processor"));
        ASSERT_TRUE(device.start("127.0.0.1")) << device.error();
    }

    // The row the device's answer must produce. SetUp sets no MAC address, so the one here is the
    // responder's default.
    QStringList deviceRow() const
    {
        return {"127.0.0.1", "MCHPBOARD      ", "00-04-A3-12-34-56", "FM processor"};
    }

    DiscoveryResponder device;
};

TEST_F(DiscoveryExchangeTest, AboutOneSecondAfterOpeningTheListIsResetAndFilled)
{
    // Taken before the constructor runs, because the automatic discovery counts from creation and
    // not from show().
    const auto created = std::chrono::steady_clock::now();
    DiscoveryDialog dialog(nullptr, environment);
    dialog.show();
    answer(dialog, "10.0.0.99", "left over"); // a row the automatic start must clear

    // Waiting for eight items would not do: the left-over row already makes eight. The address in
    // item 4 changes only once the list was cleared and the device's answer came in.
    ASSERT_TRUE(waitUntil(
        [&] { return answerList(dialog)->itemText(4) == QStringLiteral("127.0.0.1"); }, 5000))
        << listItems(answerList(dialog)).join(',').toStdString();
    EXPECT_EQ(listItems(answerList(dialog)), Header + deviceRow());
    EXPECT_FALSE(autoDiscoveryTimer(dialog)->isActive()) << "it runs exactly once";

    const auto requests = device.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes, "Discovery\n");
    // The request leaves from the port the dialog listens on, so a device that replies to the
    // sender reaches the open socket.
    EXPECT_EQ(requests[0].senderPort, 3030);
    const auto after = requests[0].arrival - created;
    EXPECT_GE(after, 900ms); // a coarse timer may fire up to 5 % early
    EXPECT_LE(after, 2500ms);

    // The listening window closes the sockets; the row stays.
    ASSERT_TRUE(waitUntil([&] { return !service(dialog).isListening(); }, 3000));
    EXPECT_FALSE(listenWindowTimer(dialog)->isActive());
    // Measured from the request's arrival, the sockets stayed open for about the one-second
    // window; 900 ms leaves room for an early timer.
    EXPECT_GE(std::chrono::steady_clock::now() - requests[0].arrival, 900ms);
    EXPECT_EQ(answerList(dialog)->count(), 8);
    // A condition that is never true makes this a plain wait. 1200 ms is longer than the timer's
    // 1000 ms interval, so a second automatic start would show up in the count below.
    waitUntil([] { return false; }, 1200);
    EXPECT_EQ(device.requests().size(), 1u) << "no second automatic discovery";
}

TEST_F(DiscoveryExchangeTest, AnAnswerAfterTheListeningWindowIsNotListed)
{
    // 1400 ms is well past the one-second window, so the answer finds the sockets closed.
    device.setReplyDelay(1400ms);
    auto dialog = quietDialog();
    button(*dialog, "discoverButton")->click();
    ASSERT_TRUE(device.waitForRequests(1, 5s));
    ASSERT_TRUE(waitUntil([&] { return device.answersSent() == 1; }, 5000));
    // The answer is known to be sent by now; the extra 200 ms give the dialog time to list it, if
    // it wrongly could.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(listItems(answerList(*dialog)), Header);
}

TEST_F(DiscoveryExchangeTest, DiscoverWhileListeningResetsTheListAndRestartsTheWindow)
{
    // The delay keeps the second answer away long enough to see the list empty right after the
    // click.
    device.setReplyDelay(100ms);
    auto dialog = quietDialog();
    button(*dialog, "discoverButton")->click();
    ASSERT_TRUE(waitUntil([&] { return answerList(*dialog)->count() == 8; }));
    waitUntil([] { return false; }, 400);

    const auto second = std::chrono::steady_clock::now();
    QTest::mouseClick(button(*dialog, "discoverButton"), Qt::LeftButton);
    EXPECT_EQ(listItems(answerList(*dialog)), Header) << "the list starts afresh";
    // The first window had 500 ms left at most; the new one starts in full.
    EXPECT_GT(listenWindowTimer(*dialog)->remainingTime(), 900);
    ASSERT_TRUE(waitUntil([&] { return answerList(*dialog)->count() >= 8; }));

    ASSERT_TRUE(waitUntil([&] { return !service(*dialog).isListening(); }, 3000));
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(std::chrono::steady_clock::now() - second, 900ms);
    // Exactly one row: the one from the first start was cleared and not added to.
    EXPECT_EQ(listItems(answerList(*dialog)), Header + deviceRow());
}

TEST_F(DiscoveryExchangeTest, ChangingTheInterfaceTakesEffectAtTheNextStartOnly)
{
    auto dialog = quietDialog();
    button(*dialog, "discoverButton")->click();
    ASSERT_EQ(service(*dialog).listener()->sockets().front().address, QStringLiteral("127.0.0.1"));
    interfaceList(*dialog)->setCurrentIndex(0);
    EXPECT_EQ(service(*dialog).listener()->sockets().front().address, QStringLiteral("127.0.0.1"));
    button(*dialog, "discoverButton")->click();
    EXPECT_EQ(service(*dialog).listener()->sockets().front().address, QStringLiteral("0.0.0.0"));
    // The answer to the first request may arrive on the new sockets as well.
    ASSERT_TRUE(waitUntil([&] { return answerList(*dialog)->count() >= 8; }));
    // Only the first answer row is compared, since the list may hold one or two of them.
    EXPECT_EQ(listItems(answerList(*dialog)).mid(4, 4), deviceRow());
}

TEST_F(DiscoveryExchangeTest, AFailedStartShowsTheBoxOnceAndTheDialogStaysUsable)
{
    boxesExpected = true;
    auto blocker = std::make_unique<QUdpSocket>();
    // An exclusive bind to the dialog's listening port, so that the dialog's own bind fails with
    // EADDRINUSE.
    ASSERT_TRUE(
        blocker->bind(QHostAddress(QHostAddress::LocalHost), 3030, QUdpSocket::DontShareAddress));

    DiscoveryDialog dialog(nullptr, environment);
    dialog.show();
    answer(dialog, "10.0.0.99", "left over");

    // The automatic discovery fails like a click on "Discover..." would.
    ASSERT_TRUE(waitUntil([&] { return !boxes.isEmpty(); }, 5000));
    EXPECT_EQ(boxes, QStringList{qt_error_string(EADDRINUSE) + '.'}) << "the system's own words";
    // The left-over row is gone although the start failed: the list is cleared before the sockets
    // are opened. No listening window runs and no request reaches the device.
    EXPECT_EQ(listItems(answerList(dialog)), Header);
    EXPECT_FALSE(listenWindowTimer(dialog)->isActive());
    EXPECT_FALSE(service(dialog).isListening());
    EXPECT_EQ(device.requests().size(), 0u);

    QTest::mouseClick(button(dialog, "discoverButton"), Qt::LeftButton);
    EXPECT_EQ(boxes.size(), 2) << "one box per failed start";

    // Destroying the socket frees port 3030, and the next click on the same dialog succeeds.
    blocker.reset(); // the interface is usable again
    QTest::mouseClick(button(dialog, "discoverButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return answerList(dialog)->count() == 8; }));
    EXPECT_EQ(boxes.size(), 2);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DiscoveryExchangeTest, AfterAFailedSendAnswersAreListedUntilTheNextStart)
{
    boxesExpected = true;
    // The sockets are bound to an IPv4 address, so opening them succeeds and only the sending to
    // an IPv6 address fails.
    environment.requestDestination = QStringLiteral("::1"); // cannot be sent
    auto dialog = quietDialog();
    button(*dialog, "discoverButton")->click(); // shows the box, as for the operator

    ASSERT_EQ(boxes.size(), 1);
    EXPECT_FALSE(listenWindowTimer(*dialog)->isActive());
    // Since the listening window was not started, nothing closes the sockets by time. They stay
    // open and a late datagram is still listed, here one from an ordinary socket and not from the
    // device.
    ASSERT_TRUE(service(*dialog).isListening());
    QUdpSocket late;
    late.writeDatagram("late\r\nmac\r\n", QHostAddress(QHostAddress::LocalHost), 3030);
    ASSERT_TRUE(waitUntil([&] { return answerList(*dialog)->count() == 8; }));
    EXPECT_EQ(answerList(*dialog)->itemText(5), QStringLiteral("late"));
}

// Datagrams to 127.0.0.1:3030 as fast as a thread of its own can send them,
// as any host on the network could while the dialog listens; at most `count`
// of them and for at most `duration`.
class DatagramFlood
{
public:
    DatagramFlood(int count, std::chrono::milliseconds duration)
        : m_thread([this, count, duration] { run(count, duration); })
    {
    }
    ~DatagramFlood() { stop(); }
    void stop()
    {
        // The flag ends the loop in run() and join() waits for it. The check for joinable() allows
        // a second call, as when the destructor follows an explicit stop(); a thread still
        // joinable at its destruction would end the process.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int sent() const { return m_sent; }

private:
    void run(int count, std::chrono::milliseconds duration)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(3030);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The text without its closing zero byte is sent, three lines that make a complete answer
        // with "flood" as the host name.
        static const char answer[] = "flood\r\n00-04-A3-00-00-00\r\nx\r\n";
        const auto end = std::chrono::steady_clock::now() + duration;
        while (!m_stop && m_sent < count && std::chrono::steady_clock::now() < end) {
            ::sendto(fd, answer, sizeof answer - 1, 0, reinterpret_cast<sockaddr *>(&to),
                     sizeof to);
            // Counts the calls to sendto(), not the datagrams that were delivered.
            ++m_sent;
        }
        ::close(fd);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    // Declared last because members are initialised in this order: the thread starts at once and
    // reads both atomics above.
    std::thread m_thread;
};

// The process's resident memory in KiB.
long residentKiB()
{
    // Gives 0 when the file cannot be opened or has no such line. From a line like "VmRSS:   51200
    // kB" the part after the colon is trimmed and cut at the blank, which leaves 51200.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

TEST_F(DiscoveryDialogTest, AFloodOfDatagramsNeitherStretchesTheWindowNorFillsTheList)
{
    auto dialog = quietDialog();
    dialog->show();
    // Taken after show(), so that the memory for the window itself does not count towards the
    // flood.
    const long memoryBefore = residentKiB();

    // A 5 ms probe timer: the longest gap between its ticks is the longest
    // time the thread was kept away from its event loop.
    QEventLoop loop;
    QElapsedTimer sinceTick;
    qint64 longestBlockMs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // restart() returns the time since the last tick and begins the next gap. If reading
        // datagrams held the thread for 40 ms, the next tick would record about 40 instead of 5.
        longestBlockMs = std::max(longestBlockMs, sinceTick.restart());
        if (!service(*dialog).isListening())
            loop.quit();
    });
    // Ends the loop after ten seconds even if the window does not close; the check of
    // isListening() below then fails instead of the test hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);

    button(*dialog, "discoverButton")->click();
    // A receive queue as deep as a busy host's, so that it never runs dry
    // between the sender's time slices (SO_RCVBUFFORCE goes beyond the
    // system's limit where the test may, SO_RCVBUF up to it otherwise).
    for (const DiscoveryListener::BoundSocket &socket : service(*dialog).listener()->sockets()) {
        // 16 << 20 is 16777216 bytes, or 16 MiB. The sockets exist already, because the click
        // opens them before it returns, and the flood has not begun.
        const int bytes = 16 << 20;
        const int fd = socket.descriptor;
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    QElapsedTimer window;
    window.start();
    // The flood may last three seconds, three times the listening window, so that datagrams can
    // still be arriving when the window is due to close.
    DatagramFlood flood(1000000, 3000ms);
    sinceTick.start();
    probe.start();
    loop.exec();
    // Read before stop(), because joining the sender would add to the figure.
    const qint64 windowMs = window.elapsed();
    flood.stop();
    const long memoryAfter = residentKiB();
    // The header row is taken off: with four columns, 12 items would be two answers.
    const int rows = answerList(*dialog)->count() / DiscoveryListBox::Columns - 1;

    std::cout << "flood: " << flood.sent() << " datagrams sent, window closed after " << windowMs
              << " ms, longest block " << longestBlockMs << " ms, " << rows
              << " rows, resident memory " << memoryBefore / 1024 << " -> " << memoryAfter / 1024
              << " MiB\n";
    EXPECT_FALSE(service(*dialog).isListening());
    // The window is 1000 ms, so this allows half a second of delay under load.
    EXPECT_LT(windowMs, 1500) << "the window closes on time";
    EXPECT_LT(longestBlockMs, 300);
    // Equality shows both that enough datagrams came in to reach the limit and that the list
    // stopped there.
    EXPECT_EQ(rows, DiscoveryDialog::MaxAnswerRows);
    // The host name cell of the last permitted row. With a limit of 2 it would be item 4 * 2 + 1 =
    // 9, which is row 2, column 1.
    EXPECT_EQ(answerList(*dialog)->itemText(4 * DiscoveryDialog::MaxAnswerRows + 1),
              QStringLiteral("flood"));
#ifndef __SANITIZE_ADDRESS__
    // (AddressSanitizer keeps freed memory in quarantine: no figure to judge there.)
    EXPECT_LT(memoryAfter - memoryBefore, 32 * 1024) << "KiB";
#endif
}

} // namespace
