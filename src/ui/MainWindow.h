#pragma once

#include "control/ControlState.h"
#include "discovery/DiscoveryEnvironment.h"
#include "journal/JournalEvents.h"
#include "platform/Clock.h"

#include <QWidget>

#include <memory>

namespace talvoris::platform_widgets {
class PresetComboBox;
}
namespace talvoris::station {
class Station;
}
namespace talvoris::platform_widgets {
class SwitchControl;
}
class QFrame;
class QLabel;
class QPushButton;

// The tests' access to the private parts.
class MainWindowTestSeam;

namespace talvoris::ui {

namespace WindowSettings {
struct Written;
}
class DesktopIntegration;

// The main window: the program's only permanent window, a view of a
// station. It shows what the station reports and hands the operator's actions
// to it; showing what the device runs never sends a command. It does not
// know whether the station runs in this process or in a service.
//
// Every control carries its member's name without the "m_" as its object
// name, which is how tests and accessibility tools find it.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    // A window showing `station`, which must outlive it. The programs build
    // the station (src/app); so do tests. The window reads the time (today's
    // date for the editor, the device's silence for the desktop) on `clock`,
    // its station's when that runs in this process; it must outlive the window.
    explicit MainWindow(station::Station &station, QWidget *parent = nullptr,
                        const platform::Clock &clock = platform::Clock::system());
    ~MainWindow() override;

    // The device address the station follows, as the address label shows it.
    QString deviceAddress() const;

    // Sets the preset list's chosen position as another program asks it to:
    // the low 32 bits of lParam, signed.
    void selectPresetFromMessage(qint64 lParam);
    void showFromTray();
    // A later start or a launcher asked for the window; `activationToken` is
    // its launcher's token (empty: none), which a Wayland desktop wants
    // before it lets the window take the focus.
    void showForActivation(const QString &activationToken);

    // Why the program is ending, as far as the window knows: closed by the
    // operator, Quit in the tray menu, the session's end; Unknown otherwise.
    journal::EndReason endReason() const;
    // Stores the window's position for the next start (not on desktops where
    // a program cannot place its window).
    void rememberPlacement();

    // The text of the question asked when the window is closed in schedule mode.
    static inline const QString CloseInScheduleModeQuestion =
        QStringLiteral("Schedule mode is on. Closing Talvoris stops the timetable. Close anyway?");
    // Whether a desktop run on this Qt platform keeps a window above others
    // when asked to.
    static bool canKeepWindowOnTop(const QString &platformName);

    // What the station shows (the Control properties on the session bus).
    control::ControlSnapshot controlSnapshot() const;

    // What the timetable label shows while no timetable file could be opened.
    static inline const QString NoTimetableText = QStringLiteral("none found");
    // What the address label shows while the station cannot be reached: it
    // is gone, or it runs but has not answered yet.
    static inline const QString StationGoneText = QStringLiteral("Service stopped");
    static inline const QString StationSlowText = QStringLiteral("Service not answering");
    // The button that asks the user's systemd manager for a service that stopped.
    static inline const QString StartServiceText = QStringLiteral("Start the service");

signals:
    // Quit in the tray menu: the program is to end now, without closing
    // the window first.
    void quitRequested();
    // The window's own settings file could not be written: `values` (as
    // "Window/left, Window/top") of `file` are lost, and the window goes on
    // as if written. One made while the window is being built (restoring
    // always-on-top writes) comes once the event loop runs, so that the
    // receiver connected right after the window was built hears it.
    void settingsNotWritten(const QString &file, const QString &values);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Tests reach what no control shows of the window through it.
    friend class ::MainWindowTestSeam;

    void startShowing();
    // --- handlers ---
    void onDiscoveryClicked();
    void onScheduleClicked();
    void onPresetListChanged();
    void onMonoSwitched();
    void onScheduleSwitched();
    void onAlwaysOnTopSwitched();
    // Hands a failed write of the window's settings on (settingsNotWritten).
    void reportSettingsWrite(const WindowSettings::Written &written);

    // Shows what the station reports now; the controls change silently.
    void showStation();
    // Draws "Device not found." in the warning colour and the output mode
    // dimmed while the device does not answer; while the station cannot be
    // reached, its address label's word in the warning colour and every
    // read-out, out of date, dimmed.
    void showDeviceReachability(const control::ControlSnapshot &state, bool stationAvailable);
    // "Start the service" while the service stopped, and why a start failed.
    void showServiceStart();

    void buildControls();
    void connectHandlers();
    // Creates the desktop integration and connects its requests to the window.
    void createDesktopIntegration();
    // Window-level behaviour on the desktop (MainWindowDesktop.cpp).
    void adaptToDesktop(const QString &platformName);
    void restorePlacement();
    bool confirmCloseInScheduleMode();
    void quitFromTray();
    void guideFirstStart();

    // --- controls ---
    QFrame *m_deviceFrame = nullptr;
    QLabel *m_applicationLabel = nullptr;
    QLabel *m_deviceAddressCaption = nullptr;
    QLabel *m_deviceAddressLabel = nullptr;
    QLabel *m_currentPresetCaption = nullptr;
    QLabel *m_currentPresetLabel = nullptr;
    QLabel *m_outputModeCaption = nullptr;
    QLabel *m_outputModeLabel = nullptr;
    QLabel *m_scheduleFileCaption = nullptr;
    QLabel *m_scheduleFileLabel = nullptr;
    QPushButton *m_discoveryButton = nullptr;
    QPushButton *m_scheduleButton = nullptr;
    QPushButton *m_startServiceButton = nullptr;
    QLabel *m_monoSwitchCaption = nullptr;
    platform_widgets::SwitchControl *m_monoSwitch = nullptr;
    QLabel *m_scheduleModeLabel = nullptr;
    platform_widgets::SwitchControl *m_scheduleSwitch = nullptr;
    QLabel *m_alwaysOnTopCaption = nullptr;
    platform_widgets::SwitchControl *m_alwaysOnTopSwitch = nullptr;
    QLabel *m_presetListCaption = nullptr;
    platform_widgets::PresetComboBox *m_presetList = nullptr;
    QLabel *m_logoImage = nullptr;

    // The station shown; it outlives the window.
    station::Station *m_station = nullptr;

    const platform::Clock &m_clock;
    // The tray icon.
    std::unique_ptr<DesktopIntegration> m_desktop;
    // Why the window closed or the program is ending; Unknown until then.
    journal::EndReason m_endReason = journal::EndReason::Unknown;
    // The application was asked to quit from outside (the session ends): the
    // window closes without asking.
    bool m_applicationQuitting = false;
    // The platform lets a program place its own window.
    bool m_placesItsWindow = true;
    // The constructor has returned: a report goes out at once.
    bool m_built = false;
    // Where the discovery dialog sends its request and which interfaces it
    // offers; only tests change it (to keep the request on loopback).
    discovery::DiscoveryEnvironment m_discoverySetup;
};

} // namespace talvoris::ui
