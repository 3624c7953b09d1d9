#pragma once

#include "control/ControlState.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class NotificationAreaWatcher;
class QSystemTrayIcon;
class MainWindow;

// The object another program calls on the session bus to make the main window
// select a preset, the way a registered window message would on other
// desktops. Only its one scriptable slot is exported.
class PresetSelectionService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.veltrona.Talvoris")
public:
    explicit PresetSelectionService(MainWindow &form);

public slots:
    // lParam is the preset list position (read as a signed 32-bit number);
    // wParam is not used. The slot returns - and so the caller gets its
    // reply - only after the preset command has completed or failed.
    Q_SCRIPTABLE void WM_SET_PROCESOR_PROGRAM(qlonglong wParam, qlonglong lParam);

private:
    MainWindow &m_form;
};

// The second interface on the same object: the window's state as read-only
// properties, announced with PropertiesChanged when it changes, and the
// preset, mono and schedule commands. Each method replies once its command
// was sent or failed.
class ControlService : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.veltrona.Talvoris.Control")
    Q_PROPERTY(QString DeviceAddress READ deviceAddress)
    Q_PROPERTY(bool DeviceReachable READ deviceReachable)
    Q_PROPERTY(QString CurrentPreset READ currentPreset)
    Q_PROPERTY(int CurrentPresetNumber READ currentPresetNumber)
    Q_PROPERTY(QStringList Presets READ presets)
    Q_PROPERTY(QString OutputMode READ outputMode)
    Q_PROPERTY(bool ScheduleMode READ scheduleMode)
    Q_PROPERTY(QString ScheduleFile READ scheduleFile)
public:
    ControlService(PresetSelectionService &object, MainWindow &form);

    // Starts announcing on `bus`, from `initial` on.
    void announceOn(const QDBusConnection &bus, const ControlSnapshot &initial);
    void stopAnnouncing();
    // Announces what changed since the last state; nothing when unchanged.
    void publish(const ControlSnapshot &state);

    QString deviceAddress() const { return m_state.current().deviceAddress; }
    bool deviceReachable() const { return m_state.current().deviceReachable; }
    QString currentPreset() const { return m_state.current().currentPreset; }
    int currentPresetNumber() const { return m_state.current().currentPresetNumber; }
    QStringList presets() const { return m_state.current().presets; }
    QString outputMode() const { return m_state.current().outputMode; }
    bool scheduleMode() const { return m_state.current().scheduleMode; }
    QString scheduleFile() const { return m_state.current().scheduleFile; }

public slots:
    // The last argument is the call itself, which D-Bus does not see: it
    // tells the program's own command line from other programs.
    void SelectPreset(int position, const QDBusMessage &call);
    void SetMono(bool on, const QDBusMessage &call);
    void SetScheduleMode(bool on, const QDBusMessage &call);

private:
    void act(const QDBusMessage &call, const std::function<void()> &command);

    MainWindow &m_form;
    QDBusConnection m_bus;
    bool m_announcing = false;
    ControlStatePublisher m_state;
};

// The main window's ties to the desktop around it: the preset-selection
// service on the session bus and the tray icon. Both go away with it.
class DesktopIntegration : public QObject
{
    Q_OBJECT
public:
    static inline const QString ServiceName = QStringLiteral("net.veltrona.Talvoris");
    static inline const QString ObjectPath = QStringLiteral("/Talvoris");
    static inline const QString InterfaceName = QStringLiteral("net.veltrona.Talvoris");
    static inline const QString DesktopFileName = QStringLiteral("net.veltrona.Talvoris");
    static inline const QString TrayToolTip = QStringLiteral("Talvoris");

    explicit DesktopIntegration(MainWindow &form);
    ~DesktopIntegration() override;

    // Offers the preset selection on the session bus. Without a session bus,
    // or while another program holds the name, the program simply runs on
    // without it; the result says which happened.
    bool registerPresetSelection();
    bool presetSelectionRegistered() const { return m_registered; }

    // Adds the tray icon where the desktop has a notification area. Without
    // one nothing is shown until one appears; the icon is added then.
    void installTrayIcon();
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }

    // The window's state for the Control properties; announced when it changed.
    void publishState(const ControlSnapshot &state);

private:
    void unregisterPresetSelection();
    void addTrayIcon();
    void waitForNotificationArea();

    MainWindow &m_form;
    PresetSelectionService m_service;
    ControlService *m_control; // a child of m_service, as D-Bus adaptors are
    QDBusConnection m_bus;
    bool m_objectRegistered = false;
    bool m_registered = false;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    NotificationAreaWatcher *m_areaWatcher = nullptr;
};
