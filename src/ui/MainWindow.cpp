#include "ui/MainWindow.h"

#include "platform/ErrorBox.h"
#include "platform/PresetComboBox.h"
#include "platform/SilentUpdate.h"
#include "platform/SwitchControl.h"
#include "station/AppPaths.h"
#include "station/Station.h"
#include "ui/DesktopIntegration.h"
#include "ui/ElidedWidgets.h"
#include "ui/Placement.h"
#include "ui/StatusPanel.h"
#include "ui/Style.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

namespace talvoris::ui {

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

// The read-outs' dynamic property the style sheet draws them by while the
// device does not answer.
const char *const DeviceLostProperty = "deviceLost";
// And while the station itself cannot be reached (a service that stopped).
const char *const StationLostProperty = "stationLost";

void setDrawnAsLost(QWidget *widget, bool lost, const char *property = DeviceLostProperty)
{
    if (widget->property(property).toBool() == lost)
        return;
    widget->setProperty(property, lost);
    // A style sheet reads dynamic properties only when it polishes the widget.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

MainWindow::MainWindow(station::Station &station, QWidget *parent, const platform::Clock &clock)
    : QWidget(parent), m_station(&station), m_clock(clock)
{
    startShowing();
    m_built = true;
}

void MainWindow::startShowing()
{
    buildControls();
    connectHandlers();
    // Until the station reports, the timetable's caption and name are hidden
    // as in manual mode.
    m_scheduleFileCaption->setVisible(false);
    m_scheduleFileLabel->setVisible(false);
    showStation();
    connect(m_station, &station::Station::changed, this, &MainWindow::showStation);

    // The desktop's abilities first: a stored always-on-top choice is
    // restored only where the desktop can honour it.
    adaptToDesktop(QGuiApplication::platformName());
    restorePlacement();
    if (m_station->isAvailable() && m_station->state().deviceAddress.isEmpty())
        guideFirstStart();
    // Sees the application asked to quit from outside before the windows are closed.
    qApp->installEventFilter(this);

    // Asking the desktop for its notification area and building the icon and
    // its menu take a few milliseconds of X and bus calls that the window
    // need not wait for: the icon is asked for from the event loop, after the
    // program has handed its window to the window system.
    createDesktopIntegration();
    QTimer::singleShot(0, this,
                       [this] { platform::runGuarded([this] { m_desktop->installTrayIcon(); }); });
    showStation();
}

QString MainWindow::deviceAddress() const
{
    return m_station->state().deviceAddress;
}

control::ControlSnapshot MainWindow::controlSnapshot() const
{
    return m_station->state();
}

void MainWindow::showStation()
{
    const control::ControlSnapshot state = m_station->state();
    const bool available = m_station->isAvailable();
    const bool stopped = m_station->isStopped();
    m_deviceAddressLabel->setText(available ? state.deviceAddress
                                  : stopped ? StationGoneText
                                            : StationSlowText);
    // The first start's hint has done its work once a device is chosen.
    if (!state.deviceAddress.isEmpty() && !m_currentPresetLabel->toolTip().isEmpty())
        m_currentPresetLabel->setToolTip(QString());
    m_currentPresetLabel->setText(state.currentPreset);
    m_outputModeLabel->setText(station::Station::outputModeText(state.output));
    m_scheduleFileLabel->setText(state.scheduleFile);
    if (m_scheduleFileLabel->isVisibleTo(this) != state.scheduleMode) {
        m_scheduleFileCaption->setVisible(state.scheduleMode);
        m_scheduleFileLabel->setVisible(state.scheduleMode);
    }
    m_scheduleModeLabel->setText(state.scheduleMode ? QStringLiteral("Schedule on")
                                                    : QStringLiteral("Schedule off"));

    // Showing what the station reports sends nothing: the controls change
    // without running their handlers.
    QStringList shown;
    shown.reserve(m_presetList->count());
    for (int i = 0; i < m_presetList->count(); ++i)
        shown << m_presetList->itemText(i);
    if (shown != state.presets) {
        platform_widgets::silentUpdate(m_presetList,
                                       [&state](platform_widgets::PresetComboBox *list) {
                                           list->clearEntries();
                                           list->addItems(state.presets);
                                       });
    }
    // A choice the station refused says why where the operator made it.
    if (m_presetList->toolTip() != m_station->refusal())
        m_presetList->setToolTip(m_station->refusal());
    const int position = m_station->selectedPosition();
    platform_widgets::silentUpdate(
        m_presetList,
        [position](platform_widgets::PresetComboBox *list) { list->setSelectedIndex(position); });
    const bool mono = m_station->monoSwitchOn();
    if (m_monoSwitch->isOn() != mono)
        platform_widgets::silentUpdate(
            m_monoSwitch, [mono](platform_widgets::SwitchControl *s) { s->setOn(mono); });
    if (m_scheduleSwitch->isOn() != state.scheduleMode)
        platform_widgets::silentUpdate(
            m_scheduleSwitch,
            [&state](platform_widgets::SwitchControl *s) { s->setOn(state.scheduleMode); });

    for (QWidget *control :
         {static_cast<QWidget *>(m_discoveryButton), static_cast<QWidget *>(m_scheduleButton),
          static_cast<QWidget *>(m_monoSwitch), static_cast<QWidget *>(m_scheduleSwitch),
          static_cast<QWidget *>(m_presetList)}) {
        if (control->isEnabled() != available)
            control->setEnabled(available);
    }
    showDeviceReachability(state, available);
    showServiceStart();
    if (m_desktop)
        m_desktop->publishState(state, available, stopped);
}

void MainWindow::showDeviceReachability(const control::ControlSnapshot &state,
                                        bool stationAvailable)
{
    const bool lost = state.reachability == control::Reachability::NotFound;
    setDrawnAsLost(m_currentPresetLabel, lost);
    // Its text stays what the device last reported, drawn as no longer current.
    setDrawnAsLost(m_outputModeLabel, lost);
    // What the station reported last stays shown, drawn as no longer current.
    for (QWidget *label :
         {m_deviceAddressLabel, m_currentPresetLabel, m_outputModeLabel, m_scheduleFileLabel})
        setDrawnAsLost(label, !stationAvailable, StationLostProperty);
}

void MainWindow::showServiceStart()
{
    const bool offered = m_station->canBeStarted();
    if (m_startServiceButton->isVisibleTo(this) != offered)
        m_startServiceButton->setVisible(offered);
    m_startServiceButton->setEnabled(!m_station->isStarting());
    const QString refusal = m_station->startRefusal();
    if (m_startServiceButton->toolTip() == refusal)
        return;
    m_startServiceButton->setToolTip(refusal);
    // The operator just asked: the answer shows where they look.
    if (!refusal.isEmpty() && m_startServiceButton->isVisible())
        QToolTip::showText(
            m_startServiceButton->mapToGlobal(m_startServiceButton->rect().bottomLeft()), refusal,
            m_startServiceButton);
}

void MainWindow::onPresetListChanged()
{
    m_station->selectPreset(m_presetList->selectedIndex());
    showStation();
}

void MainWindow::onMonoSwitched()
{
    m_station->setMono(m_monoSwitch->isOn());
    showStation();
}

void MainWindow::onScheduleSwitched()
{
    m_station->setScheduleMode(m_scheduleSwitch->isOn());
    showStation();
}

void MainWindow::selectPresetFromMessage(qint64 lParam)
{
    // Only the low 32 bits count, read as a signed number, as a 32-bit
    // sender's message parameter would be. A changed position sends the
    // preset command through onPresetListChanged before this returns.
    const auto index = static_cast<qint32>(static_cast<quint32>(lParam));
    m_presetList->setSelectedIndex(index);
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
        makeLabel<ElidedLabel>(m_deviceFrame, "currentPresetLabel", station::Station::WaitingText,
                               QRect(136, 67, 156, 20));
    m_outputModeCaption = makeLabel(m_deviceFrame, "outputModeCaption",
                                    QStringLiteral("FM Output mode:"), QRect(16, 88, 120, 20));
    m_outputModeLabel = makeLabel<ElidedLabel>(
        m_deviceFrame, "outputModeLabel",
        station::Station::outputModeText(control::OutputMode::Stereo), QRect(136, 88, 156, 20));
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
    // Shown only while the window's service stopped.
    m_startServiceButton = place(new QPushButton(StartServiceText, this), "startServiceButton",
                                 QRect(318, 88, 129, 30));
    m_startServiceButton->setVisible(false);

    m_monoSwitchCaption = makeLabel(this, "monoSwitchCaption", QStringLiteral("Stereo - Mono"),
                                    QRect(10, 148, 140, 18));
    m_monoSwitch =
        place(new platform_widgets::SwitchControl(this), "monoSwitch", QRect(10, 168, 78, 26));
    m_scheduleModeLabel = makeLabel(this, "scheduleModeLabel", QStringLiteral("Schedule off"),
                                    QRect(162, 148, 140, 18));
    m_scheduleSwitch =
        place(new platform_widgets::SwitchControl(this), "scheduleSwitch", QRect(162, 168, 78, 26));
    m_alwaysOnTopCaption = makeLabel(this, "alwaysOnTopCaption", QStringLiteral("Always on top"),
                                     QRect(318, 148, 130, 18));
    m_alwaysOnTopSwitch = place(new platform_widgets::SwitchControl(this), "alwaysOnTopSwitch",
                                QRect(318, 168, 78, 26));

    m_presetListCaption =
        makeLabel(this, "presetListCaption", QStringLiteral("Presets:"), QRect(10, 200, 120, 18));
    m_presetList = place(new ElidedPresetComboBox(this), "presetList", QRect(10, 219, 212, 26));
    m_presetList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    m_logoImage = place(new QLabel(this), "logoImage", QRect(232, 197, 215, 52));
    m_logoImage->setPixmap(Style::image(QStringLiteral("logo")));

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
    QWidget::setTabOrder(m_scheduleButton, m_startServiceButton);
    QWidget::setTabOrder(m_startServiceButton, m_monoSwitch);
    QWidget::setTabOrder(m_monoSwitch, m_scheduleSwitch);
    QWidget::setTabOrder(m_scheduleSwitch, m_alwaysOnTopSwitch);
    QWidget::setTabOrder(m_alwaysOnTopSwitch, m_presetList);
}

void MainWindow::connectHandlers()
{
    platform::connectGuarded(m_discoveryButton, &QPushButton::clicked, this,
                             &MainWindow::onDiscoveryClicked);
    platform::connectGuarded(m_scheduleButton, &QPushButton::clicked, this,
                             &MainWindow::onScheduleClicked);
    connect(m_startServiceButton, &QPushButton::clicked, this, [this] {
        platform::runGuarded([this] {
            m_station->start();
            showStation();
        });
    });
    platform::connectGuarded(m_presetList, &platform_widgets::PresetComboBox::selectionChanged,
                             this, &MainWindow::onPresetListChanged);
    platform::connectGuarded(m_monoSwitch, &platform_widgets::SwitchControl::switched, this,
                             &MainWindow::onMonoSwitched);
    platform::connectGuarded(m_scheduleSwitch, &platform_widgets::SwitchControl::switched, this,
                             &MainWindow::onScheduleSwitched);
    platform::connectGuarded(m_alwaysOnTopSwitch, &platform_widgets::SwitchControl::switched, this,
                             &MainWindow::onAlwaysOnTopSwitched);
}

} // namespace talvoris::ui
