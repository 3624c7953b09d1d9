#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

class NotificationAreaWatcher;
class QSystemTrayIcon;
class TForm1;

// The object another program calls on the session bus to make the main window
// select a preset, the way a registered window message would on other
// desktops. Only its one scriptable slot is exported.
class PresetSelectionService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.veltrona.Talvoris")
public:
    explicit PresetSelectionService(TForm1 &form);

public slots:
    // lParam is the preset list position (read as a signed 32-bit number);
    // wParam is not used. The slot returns - and so the caller gets its
    // reply - only after the preset command has completed or failed.
    Q_SCRIPTABLE void WM_SET_PROCESOR_PROGRAM(qlonglong wParam, qlonglong lParam);

private:
    TForm1 &m_form;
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

    explicit DesktopIntegration(TForm1 &form);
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

private:
    void unregisterPresetSelection();
    void addTrayIcon();
    void waitForNotificationArea();

    TForm1 &m_form;
    PresetSelectionService m_service;
    QDBusConnection m_bus;
    bool m_objectRegistered = false;
    bool m_registered = false;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    NotificationAreaWatcher *m_areaWatcher = nullptr;
};
