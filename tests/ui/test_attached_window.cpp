// A window attached to a service: the service's station (a StationCore on
// this process's session-bus connection, as `talvoris --service` runs it)
// follows the device simulator; the window shows it through a StationProxy
// on a second connection to the same bus, as a window started beside the
// service does. A stand-in service that answers late or not yet shows the
// window telling a slow service from a stopped one; a stand-in for the
// user's systemd manager is asked to start a stopped one. CTest runs this
// binary under a private dbus-run-session.
#include "control/ControlState.h"
#include "control/ServiceStarter.h"
#include "device/DeviceWeb.h"
#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "platform/ErrorBox.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "schedule/ScheduleFile.h"
#include "station/AppPaths.h"
#include "station/StationCore.h"
#include "station/StationProxy.h"
#include "support/DiscoveryDialogTestSeam.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/ScheduleEditorTestSeam.h"
#include "support/StationCoreTestSeam.h"
#include "support/TestSupport.h"
#include "ui/DesktopIntegration.h"
#include "ui/DiscoveryDialog.h"
#include "ui/MainWindow.h"
#include "ui/ScheduleEditor.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The status and output-mode polls: what the station asks, not what it sends.
const std::set<std::string> Polls = {DevicePaths::StatusDocument.toStdString(),
                                     DevicePaths::OutputModeDocument.toStdString()};

// Well past the time a call and its announcement take on a local bus: a
// duplicate or a stray request would have arrived meanwhile.
constexpr int SettleMs = 500;

void settle()
{
    waitUntil([] { return false; }, SettleMs);
}

// The colour a read-out is drawn in, "#rrggbb".
std::string colourOf(const QLabel *label)
{
    return label->palette().color(label->foregroundRole()).name().toStdString();
}

// The controls of the window the tests look at and use.
struct AttachedControls
{
    explicit AttachedControls(MainWindow &window)
        : deviceAddressLabel(findMainWindowControl<QLabel>(window, "deviceAddressLabel")),
          currentPresetLabel(findMainWindowControl<QLabel>(window, "currentPresetLabel")),
          outputModeLabel(findMainWindowControl<QLabel>(window, "outputModeLabel")),
          scheduleFileLabel(findMainWindowControl<QLabel>(window, "scheduleFileLabel")),
          scheduleModeLabel(findMainWindowControl<QLabel>(window, "scheduleModeLabel")),
          discoveryButton(findMainWindowControl<QPushButton>(window, "discoveryButton")),
          scheduleButton(findMainWindowControl<QPushButton>(window, "scheduleButton")),
          monoSwitch(findMainWindowControl<SwitchControl>(window, "monoSwitch")),
          scheduleSwitch(findMainWindowControl<SwitchControl>(window, "scheduleSwitch")),
          presetList(findMainWindowControl<PresetComboBox>(window, "presetList")),
          startServiceButton(findMainWindowControl<QPushButton>(window, "startServiceButton"))
    {
    }

    // The read-outs that show what the station reported.
    std::vector<QLabel *> readOuts() const
    {
        return {currentPresetLabel, outputModeLabel, scheduleFileLabel};
    }

    QStringList presetEntries() const
    {
        QStringList entries;
        for (int i = 0; i < presetList->count(); ++i)
            entries << presetList->itemText(i);
        return entries;
    }

    // Every control the operator changes the station with.
    std::vector<QWidget *> stationControls() const
    {
        return {discoveryButton, scheduleButton, monoSwitch, scheduleSwitch, presetList};
    }

    QLabel *deviceAddressLabel;
    QLabel *currentPresetLabel;
    QLabel *outputModeLabel;
    QLabel *scheduleFileLabel;
    QLabel *scheduleModeLabel;
    QPushButton *discoveryButton;
    QPushButton *scheduleButton;
    SwitchControl *monoSwitch;
    SwitchControl *scheduleSwitch;
    PresetComboBox *presetList;
    QPushButton *startServiceButton;
};

class AttachedWindowTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QTemporaryDir state;
    DeviceSimulator device;
    std::unique_ptr<StationCore> service; // the service's station
    QDBusConnection windowBus = QDBusConnection(QString());
    std::unique_ptr<StationProxy> proxy;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<AttachedControls> ui;
    QStringList errorBoxes;
    // How long a start of the service may take, short so that one that
    // fails fails soon.
    static constexpr int StartBoundMs = 1500;

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        Journal::open(Journal::pathIn(state.path()));
        ErrorBox::setPresenter([this](const QString &text) { errorBoxes << text; });
        // The data folder is worked out once per process: what an earlier
        // test stored there (a device address, a timetable) goes.
        AppPaths::initialise();
        QDir data(AppPaths::dataDirectory());
        for (const QString &name : data.entryList(QDir::Files))
            data.remove(name);
        ASSERT_TRUE(device.start());

        startService();
        windowBus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("attached"));
        ASSERT_TRUE(windowBus.isConnected());
        // As the program's attached window does, which the service tells by it.
        ASSERT_TRUE(windowBus.registerService(ControlBus::AttachedWindowName));
        StationReadingBounds bounds;
        bounds.startMs = StartBoundMs;
        proxy = std::make_unique<StationProxy>(windowBus, nullptr, bounds);
        window = std::make_unique<MainWindow>(*proxy);
        ui = std::make_unique<AttachedControls>(*window);
        ASSERT_TRUE(waitUntil([&] { return ui->presetList->count() == 32; }))
            << "the window never showed the service's presets";
        device.clearRequests();
    }

    void TearDown() override
    {
        ui.reset();
        window.reset();
        proxy.reset();
        service.reset();
        windowBus.unregisterService(ControlBus::AttachedWindowName);
        windowBus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("attached"));
        Journal::close();
        ErrorBox::setPresenter({});
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();
    }

    // The service starts, offers its station on the bus and reads the
    // simulator: its presets and one status answer.
    void startService()
    {
        service = std::make_unique<StationCore>();
        ASSERT_TRUE(service->isOnSessionBus());
        StationCoreTestSeam::stopScheduleTicks(*service);
        StationCoreTestSeam::setDeviceAddress(*service, qs(device.address()));
        StationCoreTestSeam::loadPresetCatalogue(*service);
        StationCoreTestSeam::statusTick(*service);
    }

    // What reached the device besides the station's polls.
    std::vector<std::string> commands() const { return device.targets(Polls); }
};

// The window shows the service's station as the service announces it, and
// showing what the device runs never sends a command.
TEST_F(AttachedWindowTest, FollowsTheServiceWithoutSendingAnything)
{
    EXPECT_TRUE(proxy->isAvailable());
    EXPECT_EQ(ui->deviceAddressLabel->text(), qs(device.address()));
    EXPECT_EQ(ui->presetEntries(), service->state().presets);
    EXPECT_EQ(ui->presetList->itemText(16), "1 User: My preset 1");
    EXPECT_EQ(ui->currentPresetLabel->text(), "1 Factory: Rock");
    EXPECT_EQ(ui->presetList->selectedIndex(), 0);
    EXPECT_EQ(ui->outputModeLabel->text(), "Stereo");
    for (QWidget *control : ui->stationControls())
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();

    // The device changes what it runs; the service's status ticks read it
    // (the output mode every second tick).
    device.setCurrentPreset(33);
    device.setMono(true);
    StationCoreTestSeam::statusTick(*service);
    StationCoreTestSeam::statusTick(*service);
    ASSERT_TRUE(waitUntil([&] { return ui->outputModeLabel->text() == "Mono"; }))
        << ui->outputModeLabel->text().toStdString();
    EXPECT_EQ(ui->currentPresetLabel->text(), "2 User: My preset 2");
    EXPECT_EQ(ui->presetList->selectedIndex(), 17);
    EXPECT_TRUE(ui->monoSwitch->isOn());
    settle();
    EXPECT_EQ(commands(), std::vector<std::string>{});
    // The device's own change is the station's choice now, and it is the
    // device's, not the window's: no choice came back from the window.
    EXPECT_EQ(service->selectedPosition(), 17);
    EXPECT_TRUE(service->state().intendedBy.startsWith("device "))
        << service->state().intendedBy.toStdString();
}

// The service's device stops answering: the window learns it from the bus's
// texts alone and draws the read-outs as no longer current, and no longer
// once the device answers again.
TEST_F(AttachedWindowTest, DrawsTheServicesLostDeviceAsLost)
{
    EXPECT_FALSE(ui->currentPresetLabel->property("deviceLost").toBool());
    ASSERT_TRUE(device.setDown(true));
    StationCoreTestSeam::statusTick(*service);
    ASSERT_TRUE(waitUntil([&] { return ui->currentPresetLabel->text() == "Device not found."; }));
    EXPECT_EQ(proxy->state().reachability, Reachability::NotFound);
    EXPECT_TRUE(ui->currentPresetLabel->property("deviceLost").toBool());
    EXPECT_TRUE(ui->outputModeLabel->property("deviceLost").toBool());

    ASSERT_TRUE(device.setDown(false));
    StationCoreTestSeam::statusTick(*service);
    ASSERT_TRUE(waitUntil([&] { return ui->currentPresetLabel->text() == "1 Factory: Rock"; }));
    EXPECT_EQ(proxy->state().reachability, Reachability::Answering);
    EXPECT_FALSE(ui->currentPresetLabel->property("deviceLost").toBool());
    EXPECT_FALSE(ui->outputModeLabel->property("deviceLost").toBool());
}

// The operator's list choice and mono switch reach the device once each,
// through the service; the window does not wait for them.
TEST_F(AttachedWindowTest, ListChoiceAndMonoSwitchSendOnce)
{
    ui->presetList->setSelectedIndex(16); // device preset 32
    // The call is on its way: nothing has reached the device as the
    // window's handler returns.
    EXPECT_EQ(commands(), std::vector<std::string>{});
    EXPECT_EQ(ui->presetList->selectedIndex(), 16) << "the choice stays shown meanwhile";
    ASSERT_TRUE(waitUntil([&] { return !commands().empty(); }));
    settle();
    EXPECT_EQ(commands(), (std::vector<std::string>{"/syscmd.cgi?curPST=20"}));
    EXPECT_EQ(service->selectedPosition(), 16);

    device.clearRequests();
    ui->monoSwitch->setOn(true);
    ASSERT_TRUE(waitUntil([&] { return !commands().empty(); }));
    settle();
    EXPECT_EQ(commands(), std::vector<std::string>{monoCommandPath(true).toStdString()});
    EXPECT_TRUE(service->monoSwitchOn());
    EXPECT_TRUE(ui->monoSwitch->isOn());
    // The service journals both as the operator's, as the window's own station would.
    const QString journal = readFile(Journal::pathIn(state.path()));
    EXPECT_EQ(journal.count(" sent: operator: taken"), 2) << journal.toStdString();

    // The device reports both; the window goes on showing them and sends nothing.
    device.clearRequests();
    StationCoreTestSeam::statusTick(*service);
    StationCoreTestSeam::statusTick(*service);
    ASSERT_TRUE(waitUntil([&] { return ui->outputModeLabel->text() == "Mono"; }));
    ASSERT_TRUE(waitUntil([&] { return ui->currentPresetLabel->text() == "1 User: My preset 1"; }));
    settle();
    EXPECT_EQ(commands(), std::vector<std::string>{});
    EXPECT_EQ(ui->presetList->selectedIndex(), 16);
    EXPECT_TRUE(ui->monoSwitch->isOn());
}

// The schedule switch, the discovery dialog's address and the editor's
// reload act on the service's station, and the window shows what follows.
TEST_F(AttachedWindowTest, ScheduleSwitchAddressAndReloadReachTheService)
{
    ui->scheduleSwitch->setOn(true);
    ASSERT_TRUE(waitUntil([&] { return service->state().scheduleMode; }));
    ASSERT_TRUE(waitUntil([&] { return ui->scheduleFileLabel->isVisibleTo(window.get()); }));
    EXPECT_EQ(ui->scheduleModeLabel->text(), "Schedule on");
    EXPECT_EQ(ui->scheduleFileLabel->text(), "none found");

    // A timetable saved in the editor: the service reads it when told to.
    QByteArray week = "SCH.01\r\n0000000000\r\n";
    for (int slot = 0; slot < ScheduleSlotCount; ++slot)
        week += "-1 | -1\r\n"; // changes nothing on air
    writeFile(AppPaths::dataFile("Week.sch"), week);
    proxy->reloadTimetable();
    ASSERT_TRUE(
        waitUntil([&] { return service->state().timetableState == TimetableState::Loaded; }));
    EXPECT_EQ(service->state().scheduleFile, "Week.sch");
    ASSERT_TRUE(waitUntil([&] { return ui->scheduleFileLabel->text() == "Week.sch"; }));
    writeFile(AppPaths::dataFile("Week.sch"), "not a timetable\r\n");
    proxy->reloadTimetable();
    ASSERT_TRUE(
        waitUntil([&] { return service->state().timetableState == TimetableState::Rejected; }));

    ui->scheduleSwitch->setOn(false);
    ASSERT_TRUE(waitUntil([&] { return !service->state().scheduleMode; }));
    ASSERT_TRUE(waitUntil([&] { return ui->scheduleModeLabel->text() == "Schedule off"; }));

    // Another device chosen in the discovery dialog: the dialog writes
    // nothing, the window hands the address over the bus, and the service
    // stores it and follows it from now on.
    DeviceSimulator other;
    ASSERT_TRUE(other.start());
    other.setPresetName(0, "Jazz");
    DiscoveryEnvironment loopback;
    loopback.requestDestination = QStringLiteral("127.0.0.1");
    loopback.listInterfaces = [] { return QStringList{"0.0.0.0", "127.0.0.1"}; };
    loopback.localIP = [] { return QStringLiteral("192.0.2.250"); };
    MainWindowTestSeam::setDiscoveryEnvironment(*window, loopback);
    QTimer chooseOnceShown;
    chooseOnceShown.setInterval(10);
    QObject::connect(&chooseOnceShown, &QTimer::timeout, [&] {
        auto *dialog = window->findChild<DiscoveryDialog *>();
        if (!dialog || !dialog->isVisible())
            return;
        chooseOnceShown.stop();
        // Nothing is to be found on loopback; the answer comes from the test.
        dialog->findChild<StableTimer *>("autoDiscoveryTimer")->setEnabled(false);
        DiscoveryDialogTestSeam::receiveAnswer(*dialog, "SIMULATOR\r\n00-04-A3-12-34-56\r\n",
                                               qs(other.address()));
        dialog->findChild<DiscoveryListBox *>("answerList")->setSelectedIndex(4);
        dialog->findChild<QPushButton *>("selectButton")->click();
    });
    chooseOnceShown.start();
    ui->discoveryButton->click();
    ASSERT_TRUE(waitUntil([&] { return service->deviceAddress() == qs(other.address()); }));
    StationCoreTestSeam::stopStatusMonitor(*service);
    EXPECT_EQ(Settings::readText(Settings::Section, Settings::HostIpKey), qs(other.address()));
    ASSERT_TRUE(waitUntil([&] { return ui->deviceAddressLabel->text() == qs(other.address()); }));
    ASSERT_TRUE(waitUntil([&] { return ui->presetList->itemText(0) == "1 Factory: Jazz"; }));
    EXPECT_EQ(commands(), std::vector<std::string>{});
}

// The journal's events, without their time stamps.
QStringList journalLines()
{
    QFile file(Journal::pathIn(qEnvironmentVariable("XDG_STATE_HOME")));
    QStringList lines;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.size() > 24)
                lines << QString::fromUtf8(line.mid(24)); // after the time stamp
    }
    return lines;
}

// The editor of a window attached to the service lists the service's presets
// and saves through it: the service writes the file, journals it and reads
// today's timetable again; a file it cannot write is the editor's "Save
// error", and a name that is no timetable's is refused.
TEST_F(AttachedWindowTest, EditorSavesThroughTheService)
{
    ScheduleEditor editor(window.get(), *proxy);
    auto *dayList = editor.findChild<QComboBox *>("dayList");
    auto *presetList = editor.findChild<QListWidget *>("presetList");
    auto *grid = editor.findChild<QTableWidget *>("scheduleGrid");
    auto *save = editor.findChild<QPushButton *>("saveButton");
    ASSERT_TRUE(dayList && presetList && grid && save);

    ScheduleEditorTestSeam::loadPresetList(editor);
    ASSERT_EQ(presetList->count(), 32);
    EXPECT_EQ(presetList->item(0)->text(), "01 Factory: Rock");
    EXPECT_EQ(presetList->item(17)->text(), "02 User: My preset 2");
    EXPECT_EQ(device.requestCount(), 0u) << "the editor asks the device nothing";

    // Week.sch with user preset 2 (device number 33) at 10:00 and mono at 00:45.
    dayList->setCurrentIndex(dayList->findText("Week.sch"));
    presetList->setCurrentRow(17);
    grid->selectRow(40);
    editor.findChild<QPushButton *>("setPresetButton")->click();
    grid->selectRow(3);
    editor.findChild<QPushButton *>("setMonoButton")->click();
    save->click();

    QByteArray expected = "SCH.01\r\n0000000000\r\n";
    for (int slot = 0; slot < ScheduleSlotCount; ++slot)
        expected += slot == 40 ? "33 | -1\r\n" : slot == 3 ? "-1 | 1\r\n" : "-1 | -1\r\n";
    const QString week = AppPaths::dataFile("Week.sch");
    ASSERT_TRUE(waitUntil([&] { return readBytes(week) == expected; })) << readBytes(week).data();
    ASSERT_TRUE(waitUntil([&] { return journalLines().contains("timetable saved: " + week); }))
        << journalLines().join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return service->state().scheduleFile == "Week.sch"; }))
        << "the service reads today's timetable again";

    // A file the service cannot write: journaled there, the box here.
    ASSERT_TRUE(QDir(AppPaths::dataDirectory()).mkdir("Saturday.sch"));
    dayList->setCurrentIndex(dayList->findText("Saturday.sch"));
    save->click();
    ASSERT_TRUE(waitUntil([&] { return !errorBoxes.isEmpty(); }));
    EXPECT_EQ(std::exchange(errorBoxes, {}), QStringList{"Save error"});
    EXPECT_TRUE(journalLines().constLast().startsWith(
        "timetable save failed: " + AppPaths::dataFile("Saturday.sch") + " ("));
    QDir(AppPaths::dataDirectory()).rmdir("Saturday.sch");

    // Refused by the service before anything is written or journaled.
    const qsizetype lines = journalLines().size();
    std::optional<QString> answer;
    QObject caller;
    proxy->saveTimetable("../Week.sch", expected, &caller,
                         [&](const QString &error) { answer = error; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->contains("no timetable's name")) << answer->toStdString();
    EXPECT_FALSE(QFile::exists(QFileInfo(AppPaths::dataDirectory()).path() + "/Week.sch"));
    settle();
    EXPECT_EQ(journalLines().size(), lines);
}

// The service stops: the window says so, keeps what it showed, takes no
// action and asks the device nothing. The service back, it attaches again.
TEST_F(AttachedWindowTest, ServiceStoppedAndBack)
{
    const DesktopIntegration *desktop = MainWindowTestSeam::desktop(*window);
    ASSERT_NE(desktop, nullptr);
    EXPECT_FALSE(desktop->trayMarked()) << "the device answers as intended";
    const std::string normal = colourOf(ui->currentPresetLabel);
    ASSERT_NE(normal, Style::DimmedColour);
    ASSERT_NE(normal, Style::WarningColour);
    EXPECT_EQ(colourOf(ui->deviceAddressLabel), normal);
    EXPECT_FALSE(ui->startServiceButton->isVisibleTo(window.get()));
    EXPECT_EQ(desktop->currentTrayToolTip().toStdString(),
              "Talvoris \u2014 1 Factory: Rock \u2014 Stereo \u2014 Schedule off");

    service.reset();
    ASSERT_TRUE(waitUntil([&] { return ui->deviceAddressLabel->text() == "Service stopped"; }));
    EXPECT_FALSE(proxy->isAvailable());
    EXPECT_TRUE(desktop->trayMarked()) << "the tray icon looks as if all were well";
    // Nothing of what the service last told: no preset, mode or schedule.
    EXPECT_EQ(desktop->currentTrayToolTip().toStdString(), "Talvoris \u2014 Service stopped");
    for (QWidget *control : ui->stationControls())
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_EQ(ui->presetList->count(), 32) << "what was known stays shown";
    EXPECT_EQ(ui->currentPresetLabel->text(), "1 Factory: Rock");
    // ... drawn as out of date, under the word in the warning colour.
    EXPECT_EQ(colourOf(ui->deviceAddressLabel), Style::WarningColour);
    for (QLabel *label : ui->readOuts())
        EXPECT_EQ(colourOf(label), Style::DimmedColour) << label->objectName().toStdString();
    EXPECT_TRUE(ui->startServiceButton->isVisibleTo(window.get()));
    EXPECT_TRUE(ui->startServiceButton->isEnabled());
    EXPECT_EQ(ui->startServiceButton->text().toStdString(), "Start the service");
    EXPECT_EQ(ui->startServiceButton->toolTip().toStdString(), "") << "nothing refused yet";

    // Whatever reaches the station now goes nowhere, and nothing in this
    // process starts following the device in the service's place.
    device.clearRequests();
    proxy->selectPreset(5);
    proxy->setMono(true);
    proxy->setScheduleMode(true);
    waitUntil([&] { return device.requestCount() > 0; }, 2500); // past a status tick's second
    EXPECT_EQ(device.requestCount(), 0u);
    EXPECT_EQ(proxy->selectedPosition(), 0);
    EXPECT_FALSE(proxy->monoSwitchOn());
    proxy->setScheduleMode(true);
    EXPECT_FALSE(proxy->state().scheduleMode);

    // The service is back, its device now on another preset.
    device.setCurrentPreset(2);
    startService();
    ASSERT_TRUE(waitUntil([&] { return proxy->isAvailable(); }));
    ASSERT_TRUE(waitUntil([&] { return ui->deviceAddressLabel->text() == qs(device.address()); }));
    EXPECT_FALSE(desktop->trayMarked());
    EXPECT_EQ(desktop->currentTrayToolTip().toStdString(),
              "Talvoris \u2014 3 Factory: Talk \u2014 Stereo \u2014 Schedule off");
    EXPECT_EQ(colourOf(ui->deviceAddressLabel), normal);
    for (QLabel *label : ui->readOuts())
        EXPECT_EQ(colourOf(label), normal) << label->objectName().toStdString();
    EXPECT_FALSE(ui->startServiceButton->isVisibleTo(window.get()));
    for (QWidget *control : ui->stationControls())
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_EQ(ui->presetEntries(), service->state().presets);
    EXPECT_EQ(ui->currentPresetLabel->text(), "3 Factory: Talk");
    EXPECT_EQ(ui->presetList->selectedIndex(), 2);

    // And it is followed again.
    device.setCurrentPreset(1);
    StationCoreTestSeam::statusTick(*service);
    ASSERT_TRUE(waitUntil([&] { return ui->presetList->selectedIndex() == 1; }));
    settle();
    EXPECT_EQ(commands(), std::vector<std::string>{});
}

// A stand-in for the user's systemd manager on a connection of its own:
// it records each StartUnit call and answers it as told. Starting, it
// answers with a job and then runs `onStart` (the service comes up), as the
// manager does; Queueing answers with a job and starts nothing (a service
// that fails as it starts); Refusing answers with the manager's error; Silent
// never answers.
class FakeSystemdManager : public QDBusVirtualObject
{
public:
    enum class Answer { Starting, Queueing, Refusing, Silent };
    struct Call
    {
        QString interface;
        QString member;
        QVariantList arguments;
    };
    static inline const QString RefusalText = QStringLiteral("Unit talvoris.service not found.");

    FakeSystemdManager(Answer answer, std::function<void()> onStart)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("fake-systemd"))),
          m_answer(answer), m_onStart(std::move(onStart))
    {
    }
    ~FakeSystemdManager() override
    {
        m_bus.unregisterObject(ServiceStarter::ManagerPath);
        m_bus.unregisterService(ServiceStarter::ManagerService);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-systemd"));
    }

    bool start()
    {
        return m_bus.registerVirtualObject(ServiceStarter::ManagerPath, this) &&
               m_bus.registerService(ServiceStarter::ManagerService);
    }
    const std::vector<Call> &calls() const { return m_calls; }

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        m_calls.push_back({message.interface(), message.member(), message.arguments()});
        QDBusConnection bus = connection;
        const QDBusObjectPath job(QStringLiteral("/org/freedesktop/systemd1/job/42"));
        switch (m_answer) {
        case Answer::Starting:
            bus.send(message.createReply(QVariant::fromValue(job)));
            QTimer::singleShot(100, m_onStart);
            break;
        case Answer::Queueing:
            bus.send(message.createReply(QVariant::fromValue(job)));
            break;
        case Answer::Refusing:
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.systemd1.NoSuchUnit"),
                                              RefusalText));
            break;
        case Answer::Silent:
            break;
        }
        return true;
    }

private:
    QDBusConnection m_bus;
    const Answer m_answer;
    std::function<void()> m_onStart;
    std::vector<Call> m_calls;
};

// "Start the service" asks the user's systemd manager for the unit and never
// keeps the window waiting for its answer. A start the manager took brings
// the station back; a refusal, a manager that is not there or does not
// answer, and a service that does not come up are told on the button, and
// it can be asked again.
TEST_F(AttachedWindowTest, StartTheServiceAsksTheUserManager)
{
    using Answer = FakeSystemdManager::Answer;
    struct Case
    {
        const char *name;
        std::optional<Answer> manager; // none: no manager on the bus
        QString refusal;               // empty: the station comes back
    };
    const QString bound = QString::number(StartBoundMs / 1000.0);
    const Case cases[] = {
        {"refused by the manager", Answer::Refusing, FakeSystemdManager::RefusalText},
        {"no manager on the bus", std::nullopt, "No systemd user manager on the session bus"},
        {"a manager that does not answer", Answer::Silent,
         "The systemd user manager did not answer within " + bound + " s"},
        {"queued, but the service never comes up", Answer::Queueing,
         "talvoris.service was started but did not come up within " + bound +
             " s; systemctl --user status talvoris.service tells why"},
        {"started", Answer::Starting, QString()},
    };
    service.reset();
    ASSERT_TRUE(waitUntil([&] { return ui->deviceAddressLabel->text() == "Service stopped"; }));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakeSystemdManager> manager;
        if (c.manager) {
            manager = std::make_unique<FakeSystemdManager>(*c.manager, [this] { startService(); });
            ASSERT_TRUE(manager->start());
        }
        ASSERT_TRUE(ui->startServiceButton->isVisibleTo(window.get()));
        ASSERT_TRUE(ui->startServiceButton->isEnabled());

        QElapsedTimer clicked;
        clicked.start();
        ui->startServiceButton->click();
        // Far less than the bound a blocking call would wait for the answer.
        EXPECT_LT(clicked.elapsed(), StartBoundMs / 2) << "the window waited for the manager";
        if (c.manager) {
            // Asked once, not again while it is on its way.
            EXPECT_FALSE(ui->startServiceButton->isEnabled());
            ui->startServiceButton->click();
            ASSERT_TRUE(waitUntil([&] { return !manager->calls().empty(); }));
        }

        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return proxy->isAvailable(); }));
            ASSERT_TRUE(
                waitUntil([&] { return ui->deviceAddressLabel->text() == qs(device.address()); }));
            EXPECT_EQ(ui->currentPresetLabel->text().toStdString(), "1 Factory: Rock");
            EXPECT_FALSE(ui->startServiceButton->isVisibleTo(window.get()));
            for (QWidget *control : ui->stationControls())
                EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        } else {
            // The window goes on meanwhile: its event loop turns, and the
            // answer shows where the operator asked.
            ASSERT_TRUE(waitUntil([&] { return ui->startServiceButton->isEnabled(); },
                                  3 * StartBoundMs + 1000));
            EXPECT_EQ(ui->startServiceButton->toolTip().toStdString(), c.refusal.toStdString());
            EXPECT_EQ(proxy->startRefusal().toStdString(), c.refusal.toStdString());
            EXPECT_TRUE(ui->startServiceButton->isVisibleTo(window.get()));
            EXPECT_EQ(ui->deviceAddressLabel->text().toStdString(), "Service stopped");
        }
        if (manager) {
            ASSERT_EQ(manager->calls().size(), 1u);
            const FakeSystemdManager::Call &call = manager->calls().front();
            EXPECT_EQ(call.interface.toStdString(), "org.freedesktop.systemd1.Manager");
            EXPECT_EQ(call.member.toStdString(), "StartUnit");
            EXPECT_EQ(call.arguments, (QVariantList{QStringLiteral("talvoris.service"),
                                                    QStringLiteral("replace")}));
        }
    }
    EXPECT_EQ(ui->startServiceButton->toolTip().toStdString(), "") << "the last refusal is over";
    settle();
    EXPECT_EQ(commands(), std::vector<std::string>{});
}

// A stand-in for the service that holds the program's name on a connection
// of its own and answers the window's reading of all properties as told:
// late (the service busy for longer than the window waits), with an error
// (the name is held, the object not offered yet), or at once.
class StandInService : public QDBusVirtualObject
{
public:
    enum class Answer { Late, Refused, AtOnce };
    static constexpr int LateMs = 1500;

    StandInService()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("stand-in")))
    {
    }
    ~StandInService() override
    {
        m_bus.unregisterObject(ControlBus::ObjectPath);
        m_bus.unregisterService(ControlBus::ServiceName);
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
    }

    bool start() { return m_bus.registerVirtualObject(ControlBus::ObjectPath, this) && takeName(); }
    bool takeName() { return m_bus.registerService(ControlBus::ServiceName); }
    bool leaveName() { return m_bus.unregisterService(ControlBus::ServiceName); }

    // How the next readings are answered, in turn; any after those at once.
    void plan(std::vector<Answer> answers)
    {
        m_plan = std::move(answers);
        m_readings = 0;
    }
    int readings() const { return m_readings; }

    // What the stand-in's station shows.
    static QVariantMap properties()
    {
        return {{ControlProperty::DeviceAddress, QStringLiteral("192.0.2.7")},
                {ControlProperty::DeviceReachable, true},
                {ControlProperty::CurrentPreset, QStringLiteral("2 Factory: Pop")},
                {ControlProperty::CurrentPresetPosition, 1},
                {ControlProperty::ChosenPresetPosition, 1},
                {ControlProperty::Presets,
                 QStringList{"1 Factory: Rock", "2 Factory: Pop", "3 Factory: Talk"}},
                {ControlProperty::OutputMode, QStringLiteral("Stereo")},
                {ControlProperty::ScheduleMode, false}};
    }

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != ControlBus::PropertiesInterface ||
            message.member() != QLatin1String("GetAll"))
            return false;
        const size_t turn = size_t(m_readings++);
        const Answer answer = turn < m_plan.size() ? m_plan[turn] : Answer::AtOnce;
        QDBusConnection bus = connection;
        switch (answer) {
        case Answer::Late: {
            const QDBusMessage reply = message.createReply(QVariant(properties()));
            QTimer::singleShot(LateMs, [bus, reply]() mutable { bus.send(reply); });
            break;
        }
        case Answer::Refused:
            bus.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                         QStringLiteral("no object at /Talvoris yet")));
            break;
        case Answer::AtOnce:
            bus.send(message.createReply(QVariant(properties())));
            break;
        }
        return true;
    }

private:
    QDBusConnection m_bus;
    std::vector<Answer> m_plan;
    int m_readings = 0;
};

// The window attached to a service that answers its first reading late or
// not at all while it holds its name: a slow service, not a stopped one.
class SlowServiceTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    StandInService service;
    QDBusConnection windowBus = QDBusConnection(QString());
    // Far shorter than the program's, so that a late answer is late by
    // more than a second.
    const StationReadingBounds bounds{300, 100, 400};

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        AppPaths::initialise();
        ASSERT_TRUE(service.start());
        windowBus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("attached"));
        ASSERT_TRUE(windowBus.isConnected());
    }
    void TearDown() override
    {
        windowBus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("attached"));
    }
};

TEST_F(SlowServiceTest, AFirstReadingThatFailsIsMadeAgain)
{
    using Answer = StandInService::Answer;
    struct Case
    {
        const char *name;
        std::vector<Answer> answers;
    };
    const Case cases[] = {
        {"late once", {Answer::Late}},
        {"late twice", {Answer::Late, Answer::Late}},
        {"object not offered yet", {Answer::Refused, Answer::Refused}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.plan(c.answers);
        StationProxy proxy(windowBus, nullptr, bounds);
        MainWindow window(proxy);
        const AttachedControls ui(window);
        // The first reading failed: the service is slow, not stopped, and
        // the window takes no action until it answers.
        ASSERT_TRUE(waitUntil([&] { return service.readings() >= 2; }, 5000));
        if (!proxy.isAvailable()) {
            EXPECT_EQ(ui.deviceAddressLabel->text().toStdString(), "Service not answering");
            EXPECT_FALSE(ui.presetList->isEnabled());
            EXPECT_EQ(colourOf(ui.deviceAddressLabel), Style::WarningColour);
            EXPECT_EQ(colourOf(ui.outputModeLabel), Style::DimmedColour);
            // It runs: there is nothing to start.
            EXPECT_FALSE(ui.startServiceButton->isVisibleTo(&window));
        }
        ASSERT_TRUE(waitUntil([&] { return proxy.isAvailable(); }, 10000))
            << service.readings() << " readings; the window shows "
            << ui.deviceAddressLabel->text().toStdString();
        EXPECT_EQ(service.readings(), int(c.answers.size()) + 1);
        EXPECT_EQ(ui.deviceAddressLabel->text().toStdString(), "192.0.2.7");
        EXPECT_EQ(ui.currentPresetLabel->text().toStdString(), "2 Factory: Pop");
        EXPECT_EQ(ui.presetEntries().size(), 3);
        EXPECT_EQ(ui.presetList->selectedIndex(), 1);
        for (QWidget *control : ui.stationControls())
            EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        // Read once it answered: no reading more, late answers come to nothing.
        settle();
        waitUntil([] { return false; }, StandInService::LateMs);
        EXPECT_EQ(service.readings(), int(c.answers.size()) + 1);
        EXPECT_TRUE(proxy.isAvailable());
    }
}

// The name left while the service was slow: the service stopped, and the
// window says so; no reading still on its way brings it back. The name taken
// again, the window attaches at once.
TEST_F(SlowServiceTest, ANameWithoutOwnerIsAStoppedService)
{
    using Answer = StandInService::Answer;
    service.plan(std::vector<Answer>(8, Answer::Late));
    StationProxy proxy(windowBus, nullptr, bounds);
    MainWindow window(proxy);
    const AttachedControls ui(window);
    ASSERT_TRUE(waitUntil([&] { return service.readings() >= 2; }, 5000));
    ASSERT_TRUE(service.leaveName());
    // Past the late answers to every reading made so far.
    waitUntil([] { return false; }, StandInService::LateMs + SettleMs);
    EXPECT_FALSE(proxy.isAvailable());
    EXPECT_EQ(ui.deviceAddressLabel->text().toStdString(), "Service stopped");
    for (QWidget *control : ui.stationControls())
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(ui.startServiceButton->isVisibleTo(&window));

    // Back, and answering at once.
    service.plan({});
    ASSERT_TRUE(service.takeName());
    ASSERT_TRUE(waitUntil([&] { return proxy.isAvailable(); }, 5000));
    EXPECT_EQ(service.readings(), 1);
    EXPECT_EQ(ui.deviceAddressLabel->text().toStdString(), "192.0.2.7");
    EXPECT_FALSE(ui.startServiceButton->isVisibleTo(&window));
}

} // namespace
