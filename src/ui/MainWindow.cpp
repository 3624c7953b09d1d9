#include "ui/MainWindow.h"

#include "station/AppPaths.h"
#include "platform/ErrorBox.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "ui/DesktopIntegration.h"
#include "ui/ElidedWidgets.h"
#include "ui/Placement.h"
#include "ui/StatusPanel.h"
#include "ui/Style.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

template <typename Label = QLabel>
Label *makeLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *label = new Label(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // Texts from the device or from files are never interpreted as markup.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

StableTimer *makeTimer(QObject *parent, const char *name, bool enabled)
{
    auto *timer = new StableTimer(parent, 1000, enabled);
    timer->setObjectName(QString::fromLatin1(name));
    return timer;
}

} // namespace

MainWindow::MainWindow(QWidget *parent, LocalClock clock)
    : QWidget(parent), m_clock(std::move(clock))
{
    buildControls();
    connectHandlers();
    alignScheduleTimer(readLocalClock(m_clock));

    // 1. Work mode and the runner's memory start empty.
    m_workMode = 0;
    m_lastScheduleDay = QDate();
    m_lastScheduleSlot = -1;
    // 2.-3. DataDirectory (created, result ignored) and SettingsFile.
    AppPaths::initialise();
    // 4. Numbering until a device reports its presets.
    m_factoryPresetCount = 16;
    m_userPresetOffset = 16;
    // 5. No timetable.
    m_schedule.fill(ScheduleSlotCodes{});
    // 6. The preset-selection message and the tray callback.
    registerWindowMessages();
    // 7. The stored device address, shown even when empty.
    const QString host = Settings::readText(Settings::Section, Settings::HostIpKey);
    m_deviceAddressLabel->setText(host);
    // 8. A stored device is asked for its presets one second from now.
    if (!host.isEmpty())
        m_catalogueTimer->setEnabled(true);
    // 9. Schedule mode is entered exactly as the operator's switch does it.
    if (Settings::readInt(Settings::Section, Settings::WorkModeKey, 0) == 2) {
        m_workMode = 2;
        const CommandSourceScope source(*this, Journal::CommandSource::StartUp);
        m_scheduleSwitch->setOn(true);
    } else {
        m_workMode = 0;
        m_scheduleFileCaption->setVisible(false);
        m_scheduleFileLabel->setVisible(false);
    }
    // 10. Connect time-out of the device requests.
    m_deviceClient.setConnectTimeoutMs(Settings::readInt(Settings::Section, Settings::TimeOutKey,
                                                         HttpClient::DefaultConnectTimeoutMs));

    // The desktop's abilities first: a stored always-on-top choice is
    // restored only where the desktop can honour it.
    adaptToDesktop(QGuiApplication::platformName());
    restorePlacement();
    if (host.isEmpty())
        guideFirstStart();
    // Sees the application asked to quit from outside before the windows are closed.
    qApp->installEventFilter(this);

    installDesktopIntegration();
    publishState();
}

QString MainWindow::deviceAddress() const
{
    return m_deviceAddressLabel->text();
}

void MainWindow::buildControls()
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Talvoris"));
    setFixedSize(455, 253);
    Style::apply(this);

    m_deviceFrame = place(new StatusPanel(this), "deviceFrame", QRect(8, 8, 300, 134));
    m_applicationLabel = makeLabel(m_deviceFrame, "applicationLabel", QStringLiteral("Talvoris"),
                                   QRect(16, 8, 270, 34));
    m_deviceAddressCaption = makeLabel(m_deviceFrame, "deviceAddressCaption",
                                       QStringLiteral("Host IP:"), QRect(16, 46, 120, 20));
    m_deviceAddressLabel =
        makeLabel<ElidedLabel>(m_deviceFrame, "deviceAddressLabel",
                               QStringLiteral("Label_HostIP_Value"), QRect(136, 46, 156, 20));
    m_currentPresetCaption = makeLabel(m_deviceFrame, "currentPresetCaption",
                                       QStringLiteral("Current preset:"), QRect(16, 67, 120, 20));
    m_currentPresetLabel =
        makeLabel<ElidedLabel>(m_deviceFrame, "currentPresetLabel",
                               QStringLiteral("Waiting the device..."), QRect(136, 67, 156, 20));
    m_outputModeCaption = makeLabel(m_deviceFrame, "outputModeCaption",
                                    QStringLiteral("FM Output mode:"), QRect(16, 88, 120, 20));
    m_outputModeLabel = makeLabel<ElidedLabel>(m_deviceFrame, "outputModeLabel",
                                               QStringLiteral("Stereo"), QRect(136, 88, 156, 20));
    m_scheduleFileCaption = makeLabel(m_deviceFrame, "scheduleFileCaption",
                                      QStringLiteral("Schedule:"), QRect(16, 109, 120, 20));
    // No timetable is loaded yet, and the label says so rather than showing
    // a placeholder an operator could take for a file's name.
    m_scheduleFileLabel = makeLabel<ElidedLabel>(m_deviceFrame, "scheduleFileLabel",
                                                 NoTimetableText, QRect(136, 109, 156, 20));

    m_discoveryButton = place(new QPushButton(QStringLiteral("Discovery..."), this),
                              "discoveryButton", QRect(318, 12, 129, 30));
    m_scheduleButton = place(new QPushButton(QStringLiteral("Schedule"), this), "scheduleButton",
                             QRect(318, 50, 129, 30));

    m_monoSwitchCaption = makeLabel(this, "monoSwitchCaption", QStringLiteral("Stereo - Mono"),
                                    QRect(10, 148, 140, 18));
    m_monoSwitch = place(new SwitchControl(this), "monoSwitch", QRect(10, 168, 78, 26));
    m_scheduleModeLabel = makeLabel(this, "scheduleModeLabel", QStringLiteral("Schedule off"),
                                    QRect(162, 148, 140, 18));
    m_scheduleSwitch = place(new SwitchControl(this), "scheduleSwitch", QRect(162, 168, 78, 26));
    m_alwaysOnTopCaption = makeLabel(this, "alwaysOnTopCaption", QStringLiteral("Always on top"),
                                     QRect(318, 148, 130, 18));
    m_alwaysOnTopSwitch =
        place(new SwitchControl(this), "alwaysOnTopSwitch", QRect(318, 168, 78, 26));

    m_presetListCaption =
        makeLabel(this, "presetListCaption", QStringLiteral("Presets:"), QRect(10, 200, 120, 18));
    m_presetList = place(new ElidedPresetComboBox(this), "presetList", QRect(10, 219, 212, 26));
    m_presetList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    m_logoImage = place(new QLabel(this), "logoImage", QRect(232, 197, 215, 52));
    m_logoImage->setPixmap(QPixmap(QStringLiteral(":/talvoris/logo.png")));

    // For the keyboard and screen readers: each caption names its control
    // (the schedule switch's caption shows the mode, so its name is set
    // apart), and Tab walks the controls in reading order.
    m_monoSwitchCaption->setBuddy(m_monoSwitch);
    m_monoSwitch->setAccessibleName(QStringLiteral("Stereo - Mono"));
    m_scheduleModeLabel->setBuddy(m_scheduleSwitch);
    m_scheduleSwitch->setAccessibleName(QStringLiteral("Schedule"));
    m_alwaysOnTopCaption->setBuddy(m_alwaysOnTopSwitch);
    m_alwaysOnTopSwitch->setAccessibleName(QStringLiteral("Always on top"));
    m_presetListCaption->setBuddy(m_presetList);
    m_presetList->setAccessibleName(QStringLiteral("Presets"));
    // A scroll over the list neither changes it nor takes the focus to it.
    m_presetList->setFocusPolicy(Qt::StrongFocus);
    QWidget::setTabOrder(m_discoveryButton, m_scheduleButton);
    QWidget::setTabOrder(m_scheduleButton, m_monoSwitch);
    QWidget::setTabOrder(m_monoSwitch, m_scheduleSwitch);
    QWidget::setTabOrder(m_scheduleSwitch, m_alwaysOnTopSwitch);
    QWidget::setTabOrder(m_alwaysOnTopSwitch, m_presetList);

    m_catalogueTimer = makeTimer(this, "catalogueTimer", false);
    m_statusTimer = makeTimer(this, "statusTimer", false);
    m_scheduleTimer = makeTimer(this, "scheduleTimer", true);
}

void MainWindow::connectHandlers()
{
    connectGuarded(m_discoveryButton, &QPushButton::clicked, this, &MainWindow::onDiscoveryClicked);
    connectGuarded(m_scheduleButton, &QPushButton::clicked, this, &MainWindow::onScheduleClicked);
    connectGuarded(m_presetList, &PresetComboBox::selectionChanged, this,
                   &MainWindow::onPresetListChanged);
    connectGuarded(m_monoSwitch, &SwitchControl::switched, this, &MainWindow::onMonoSwitched);
    connectGuarded(m_scheduleSwitch, &SwitchControl::switched, this,
                   &MainWindow::onScheduleSwitched);
    connectGuarded(m_alwaysOnTopSwitch, &SwitchControl::switched, this,
                   &MainWindow::onAlwaysOnTopSwitched);
    connectGuarded(m_catalogueTimer, &QTimer::timeout, this, &MainWindow::onCatalogueTimer);
    connectGuarded(m_statusTimer, &QTimer::timeout, this, &MainWindow::onStatusTick);
    connectGuarded(m_scheduleTimer, &QTimer::timeout, this, &MainWindow::onScheduleTick);
}
