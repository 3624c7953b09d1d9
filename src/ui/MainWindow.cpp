#include "ui/MainWindow.h"

#include "app/AppPaths.h"
#include "platform/ErrorBox.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "ui/DesktopIntegration.h"
#include "ui/ElidedWidgets.h"
#include "ui/Placement.h"
#include "ui/Style.h"

#include <QFrame>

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

MainWindow::MainWindow(QWidget *parent, LocalClock clock) : QWidget(parent), Clock(std::move(clock))
{
    buildControls();
    connectHandlers();
    // After the tick's own handler, so it measures from the tick's end.
    connect(Timer_Schedulle, &QTimer::timeout, this, &MainWindow::alignScheduleTimer);
    alignScheduleTimer();

    // 1. Work mode and the runner's memory start empty.
    WorkMode = 0;
    LastScheduleDay = QDate();
    LastScheduleSlot = -1;
    // 2.-3. DataDirectory (created, result ignored) and SettingsFile.
    AppPaths::initialise();
    // 4. Numbering until a device reports its presets.
    FactoryPresetCount = 16;
    UserPresetOffset = 16;
    // 5. No timetable.
    Schedule.fill(ScheduleSlotCodes{});
    // 6. The preset-selection message and the tray callback.
    registerWindowMessages();
    // 7. The stored device address, shown even when empty.
    const QString host = Settings::readText(Settings::Section, Settings::HostIpKey);
    Label_HostIP_Value->setText(host);
    // 8. A stored device is asked for its presets one second from now.
    if (!host.isEmpty())
        Timer_LoadPrograms->setEnabled(true);
    // 9. Schedule mode is entered exactly as the operator's switch does it.
    if (Settings::readInt(Settings::Section, Settings::WorkModeKey, 0) == 2) {
        WorkMode = 2;
        SwitchSchedulle->setOn(true);
    } else {
        WorkMode = 0;
        Label_schedule->setVisible(false);
        Label_scheduleValue->setVisible(false);
    }
    // 10. Connect time-out of the device requests.
    IdHTTP1.setConnectTimeoutMs(Settings::readInt(Settings::Section, Settings::TimeOutKey,
                                                  HttpClient::DefaultConnectTimeoutMs));

    installDesktopIntegration();
    publishState();
}

QString MainWindow::DeviceAddress() const
{
    return Label_HostIP_Value->text();
}

void MainWindow::buildControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Talvoris"));
    setFixedSize(455, 253);
    Style::apply(this);

    Rectangle1 = place(new QFrame(this), "Rectangle1", QRect(8, 8, 300, 134));
    LabelApplication = makeLabel(Rectangle1, "LabelApplication", QStringLiteral("Talvoris"),
                                 QRect(16, 8, 270, 34));
    Label_HostIP =
        makeLabel(Rectangle1, "Label_HostIP", QStringLiteral("Host IP:"), QRect(16, 46, 120, 20));
    Label_HostIP_Value =
        makeLabel<ElidedLabel>(Rectangle1, "Label_HostIP_Value",
                               QStringLiteral("Label_HostIP_Value"), QRect(136, 46, 156, 20));
    Label_CurrentProgram = makeLabel(Rectangle1, "Label_CurrentProgram",
                                     QStringLiteral("Current preset:"), QRect(16, 67, 120, 20));
    LabelNumPrograma =
        makeLabel<ElidedLabel>(Rectangle1, "LabelNumPrograma",
                               QStringLiteral("Waiting the device..."), QRect(136, 67, 156, 20));
    LabelChannels = makeLabel(Rectangle1, "LabelChannels", QStringLiteral("FM Output mode:"),
                              QRect(16, 88, 120, 20));
    Label_FM_Output_Mode_Value =
        makeLabel<ElidedLabel>(Rectangle1, "Label_FM_Output_Mode_Value", QStringLiteral("Stereo"),
                               QRect(136, 88, 156, 20));
    Label_schedule = makeLabel(Rectangle1, "Label_schedule", QStringLiteral("Schedule:"),
                               QRect(16, 109, 120, 20));
    Label_scheduleValue =
        makeLabel<ElidedLabel>(Rectangle1, "Label_scheduleValue",
                               QStringLiteral("Label_scheduleValue"), QRect(136, 109, 156, 20));

    ButtonDiscover = place(new QPushButton(QStringLiteral("Discovery..."), this), "ButtonDiscover",
                           QRect(318, 12, 129, 30));
    ButtonSchedulle = place(new QPushButton(QStringLiteral("Schedule"), this), "ButtonSchedulle",
                            QRect(318, 50, 129, 30));

    Label_MonoStereo = makeLabel(this, "Label_MonoStereo", QStringLiteral("Stereo - Mono"),
                                 QRect(10, 148, 140, 18));
    SwitchMono = place(new SwitchControl(this), "SwitchMono", QRect(10, 168, 78, 26));
    Label_Switch_Value = makeLabel(this, "Label_Switch_Value", QStringLiteral("Schedule off"),
                                   QRect(162, 148, 140, 18));
    SwitchSchedulle = place(new SwitchControl(this), "SwitchSchedulle", QRect(162, 168, 78, 26));
    Label_AlwaysOnTop = makeLabel(this, "Label_AlwaysOnTop", QStringLiteral("Always on top"),
                                  QRect(318, 148, 130, 18));
    Switch_AlwaysOnTop =
        place(new SwitchControl(this), "Switch_AlwaysOnTop", QRect(318, 168, 78, 26));

    Label_Programs =
        makeLabel(this, "Label_Programs", QStringLiteral("Presets:"), QRect(10, 200, 120, 18));
    ComboBox_Programs =
        place(new ElidedPresetComboBox(this), "ComboBox_Programs", QRect(10, 219, 212, 26));
    ComboBox_Programs->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    ImageControl1 = place(new QLabel(this), "ImageControl1", QRect(232, 197, 215, 52));
    ImageControl1->setPixmap(QPixmap(QStringLiteral(":/talvoris/logo.png")));

    Timer_LoadPrograms = makeTimer(this, "Timer_LoadPrograms", false);
    Timer_UpdateStatus = makeTimer(this, "Timer_UpdateStatus", false);
    Timer_Schedulle = makeTimer(this, "Timer_Schedulle", true);
}

void MainWindow::connectHandlers()
{
    connectGuarded(ButtonDiscover, &QPushButton::clicked, this, &MainWindow::ButtonDiscoverClick);
    connectGuarded(ButtonSchedulle, &QPushButton::clicked, this, &MainWindow::ButtonSchedulleClick);
    connectGuarded(ComboBox_Programs, &PresetComboBox::selectionChanged, this,
                   &MainWindow::ComboBox_ProgramsChange);
    connectGuarded(SwitchMono, &SwitchControl::switched, this, &MainWindow::SwitchMonoSwitch);
    connectGuarded(SwitchSchedulle, &SwitchControl::switched, this,
                   &MainWindow::SwitchSchedulleSwitch);
    connectGuarded(Switch_AlwaysOnTop, &SwitchControl::switched, this,
                   &MainWindow::Switch_AlwaysOnTopSwitch);
    connectGuarded(Timer_LoadPrograms, &QTimer::timeout, this,
                   &MainWindow::Timer_LoadProgramsTimer);
    connectGuarded(Timer_UpdateStatus, &QTimer::timeout, this,
                   &MainWindow::Timer_UpdateStatusTimer);
    connectGuarded(Timer_Schedulle, &QTimer::timeout, this, &MainWindow::Timer_SchedulleTimer);
}
