// A window attached to a service that stops, is slow or comes back: the
// window says so, takes no action meanwhile, and "Start the service" asks
// the user's systemd manager, played here by a stand-in on the test's own
// bus; a stand-in service that answers late or not yet tells a slow service
// from a stopped one (AttachedWindowFixture.h).
#include "AttachedWindowFixture.h"

using namespace talvoris::control;
using namespace talvoris::station;
using namespace talvoris::ui;

namespace {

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
