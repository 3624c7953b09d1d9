#pragma once

#include "control/CommandAnswer.h"
#include "control/ControlState.h"
#include "journal/JournalEvents.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class NotificationAreaWatcher;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The object another program calls on the session bus to make the main window
// select a preset, the way a registered window message would on other
// desktops. Only its one scriptable slot is exported.
//
// Every request, also those of the Control interface beside it, leaves as a
// signal naming who asked. The D-Bus caller gets its reply once the signal
// returns, so a receiver connected directly has run its command by then; it
// must catch its own errors (connectGuarded, runGuarded), as nothing may
// escape through the signal into Qt.
class PresetSelectionService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.veltrona.Talvoris")
public:
    using QObject::QObject;

public slots:
    // lParam is the preset list position, passed on whole (the window reads
    // its low 32 bits as a signed number); wParam is not used.
    Q_SCRIPTABLE void WM_SET_PROCESOR_PROGRAM(qlonglong wParam, qlonglong lParam);

signals:
    // Not exported: the object offers its scriptable slots only. A request
    // with an `answer` (the Control methods') has the receiver fill it in;
    // the older message passes none and keeps its plain reply.
    void presetSelectionRequested(qint64 position, Journal::CommandSource source,
                                  CommandAnswer *answer);
    void monoRequested(bool on, Journal::CommandSource source, CommandAnswer *answer);
    void scheduleModeRequested(bool on, Journal::CommandSource source);
};

// The second interface on the same object: the window's state as read-only
// properties, announced with PropertiesChanged when it changes, and the
// preset, mono and schedule commands, which it hands to the object it serves
// as that object's requests. SelectPreset and SetMono reply once the device
// took the command, or with an error saying why it did not
// (ControlBus::NotTakenError) or why nothing was sent (InvalidArgs).
// An adaptor's own signals would go out on the bus, so it has none.
class ControlService : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.veltrona.Talvoris.Control")
    Q_PROPERTY(QString DeviceAddress READ deviceAddress)
    Q_PROPERTY(bool DeviceReachable READ deviceReachable)
    Q_PROPERTY(QString CurrentPreset READ currentPreset)
    Q_PROPERTY(int CurrentPresetNumber READ currentPresetNumber)
    Q_PROPERTY(int CurrentPresetPosition READ currentPresetPosition)
    Q_PROPERTY(QStringList Presets READ presets)
    Q_PROPERTY(QString OutputMode READ outputMode)
    Q_PROPERTY(bool ScheduleMode READ scheduleMode)
    Q_PROPERTY(QString ScheduleFile READ scheduleFile)
    Q_PROPERTY(QString ScheduleFileState READ scheduleFileState)
public:
    explicit ControlService(PresetSelectionService &object);

    // Starts announcing on `bus`, from `initial` on.
    void announceOn(const QDBusConnection &bus, const ControlSnapshot &initial);
    void stopAnnouncing();
    // Announces what changed since the last state; nothing when unchanged.
    void publish(const ControlSnapshot &state);

    QString deviceAddress() const { return m_state.current().deviceAddress; }
    bool deviceReachable() const { return m_state.current().deviceReachable; }
    QString currentPreset() const { return m_state.current().currentPreset; }
    int currentPresetNumber() const { return m_state.current().currentPresetNumber; }
    int currentPresetPosition() const { return m_state.current().currentPresetPosition; }
    QStringList presets() const { return m_state.current().presets; }
    QString outputMode() const { return m_state.current().outputMode; }
    bool scheduleMode() const { return m_state.current().scheduleMode; }
    QString scheduleFile() const { return m_state.current().scheduleFile; }
    QString scheduleFileState() const { return m_state.current().scheduleFileState; }

public slots:
    // The last argument is the call itself, which D-Bus does not see: it
    // tells the program's own command line from other programs.
    void SelectPreset(int position, const QDBusMessage &call);
    void SetMono(bool on, const QDBusMessage &call);
    void SetScheduleMode(bool on, const QDBusMessage &call);

private:
    // Who made the call: the program's own command line or another program.
    Journal::CommandSource sourceOf(const QDBusMessage &call) const;
    // Turns `call`'s reply into the error `answer` names, unless it was taken.
    void replyWith(const QDBusMessage &call, const CommandAnswer &answer);

    PresetSelectionService &m_object;
    QDBusConnection m_bus;
    bool m_announcing = false;
    ControlStatePublisher m_state;
};

// The main window's ties to the desktop around it: the preset-selection
// service on the session bus and the tray icon. Both go away with it. What
// the desktop asks of the window arrives as signals; the window connects
// them directly (see PresetSelectionService for why) and hands in its state.
class DesktopIntegration : public QObject
{
    Q_OBJECT
public:
    static inline const QString InterfaceName = QStringLiteral("net.veltrona.Talvoris");
    static inline const QString DesktopFileName = QStringLiteral("net.veltrona.Talvoris");
    static inline const QString TrayToolTip = QStringLiteral("Talvoris");
    // The tray menu's entries, as the operator reads them.
    static inline const QString ShowActionText = QStringLiteral("Show");
    static inline const QString ScheduleActionText = QStringLiteral("Schedule mode");
    static inline const QString QuitActionText = QStringLiteral("Quit");

    // What the tray icon's tooltip says of `state`: "Talvoris — 12 User: Rock
    // — Stereo — Schedule on", or the read-out's "Device not found." alone
    // while the device does not answer.
    static QString trayToolTip(const ControlSnapshot &state);

    explicit DesktopIntegration(QObject *parent = nullptr);
    ~DesktopIntegration() override;

    // Offers the preset selection on the session bus, announcing the Control
    // properties' changes from `initial` on. Without a session bus, or while
    // another program holds the name, the program simply runs on without it;
    // the result says which happened.
    bool registerPresetSelection(const ControlSnapshot &initial);
    bool presetSelectionRegistered() const { return m_registered; }

    // Adds the tray icon where the desktop has a notification area. Without
    // one nothing is shown until one appears; the icon is added then. A
    // StatusNotifierWatcher is asked without waiting, so on such a desktop
    // the icon comes from the event loop, just after this returns.
    void installTrayIcon();
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }

    // The window's state for the Control properties (announced when it
    // changed) and for the tray icon's tooltip and menu.
    void publishState(const ControlSnapshot &state);

signals:
    // A left click on the tray icon, or Show in its menu.
    void showRequested();
    // Quit in the tray icon's menu: the program ends without asking.
    void quitRequested();
    // Another program's requests, made while the bus caller waits for its
    // reply; a non-null `answer` is the receiver's to fill in.
    void presetSelectionRequested(qint64 position, Journal::CommandSource source,
                                  CommandAnswer *answer);
    void monoRequested(bool on, Journal::CommandSource source, CommandAnswer *answer);
    void scheduleModeRequested(bool on, Journal::CommandSource source);

private:
    void unregisterPresetSelection();
    void addTrayIcon();
    void buildTrayMenu();
    void showStateInTray();
    void waitForNotificationArea();
    void notificationAreaAppeared();

    PresetSelectionService m_service;
    ControlService *m_control; // a child of m_service, as D-Bus adaptors are
    QDBusConnection m_bus;
    bool m_objectRegistered = false;
    bool m_registered = false;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    // The tray icon's menu; the icon does not own it.
    std::unique_ptr<QMenu> m_trayMenu;
    QAction *m_scheduleAction = nullptr;
    // The window's state as last handed in, for an icon that comes later.
    ControlSnapshot m_state;
    NotificationAreaWatcher *m_areaWatcher = nullptr;
};
