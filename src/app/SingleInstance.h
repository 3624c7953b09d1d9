#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace talvoris::app {

// The freedesktop application interface, where launchers and a second start
// of the program look for it: activating asks for the running program's
// window to come up. The program has no documents and no actions, so Open and
// ActivateAction answer that they are not supported.
class ApplicationActivation : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // The keys of Activate's platform data that carry the launcher's token:
    // Wayland's xdg-activation token, and the X11 startup notification id
    // under its older name.
    static inline const QString ActivationTokenKey = QStringLiteral("activation-token");
    static inline const QString StartupIdKey = QStringLiteral("desktop-startup-id");

    // Keeps the token the launcher gave this start (XDG_ACTIVATION_TOKEN, else
    // DESKTOP_STARTUP_ID), for a hand-over to the running program. Call
    // before the application object exists: Qt's X11 platform takes
    // DESKTOP_STARTUP_ID out of the environment when it starts.
    static void keepLauncherToken();
    static QString launcherToken();

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);
    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platformData);
    Q_SCRIPTABLE void ActivateAction(const QString &actionName, const QVariantList &parameter,
                                     const QVariantMap &platformData);

signals:
    // Not exported: the object offers its scriptable slots only. Activate
    // replies once the receivers have returned. `activationToken` is the
    // caller's launcher token, empty when it sent none.
    void showRequested(const QString &activationToken);
};

// One program per user. A second start hands over to the running program
// (its window comes up) and ends, before it builds a window of its own, so it
// never talks to the device or writes the settings.
//
// A lock file in the user's runtime directory is always taken, with or
// without a session bus. With a bus the program's well-known name comes
// first: whoever holds it on this bus runs, and a later start calls Activate
// on it. A start that gets the name but finds the lock held has met a program
// of the same user in another session with a bus of its own (a remote desktop
// beside the local one): it gives the name back and ends, saying which
// process holds the lock. Without a bus the running program's window cannot
// be reached, so a second start only says why it ends. The lock is an
// flock(), which the system drops with the process: a crashed program's lock
// file is no obstacle.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static inline const QString ActivationPath = QStringLiteral("/net/veltrona/Talvoris");
    static inline const QString ActivationInterface = QStringLiteral("org.freedesktop.Application");
    static inline const QString LockFileName = QStringLiteral("talvoris.lock");

    enum class Outcome {
        Run,        // this start is the program
        HandedOver, // the running program was activated; this start ends
        Refused,    // another program runs and could not be activated; refusal() says why
        // A service only: a window program runs the station (it holds the
        // program's name); the service holds nothing and claims again once
        // that program has ended. holderPid() names it.
        WaitForProgram,
    };

    // What this start is to become.
    enum class Role {
        // The program with its window and a station of its own.
        Program,
        // The station without a window (--service): it takes the same name
        // and lock, and net.veltrona.Talvoris.Service beside them (without
        // that name it does not run); it never hands over to a running
        // program: beside another service it refuses, beside a window
        // program it waits for that program to end.
        Service,
        // A window attached to a running service: not a station, so it takes
        // no lock, only net.veltrona.Talvoris.Window, and a later start
        // raises it.
        AttachedWindow,
    };

    explicit SingleInstance(Role role = Role::Program);
    ~SingleInstance() override;

    Outcome claim();
    QString refusal() const { return m_refusal; }
    // The process holding the program's name when claim() said WaitForProgram; 0: unknown.
    qint64 holderPid() const { return m_holderPid; }

    // Where the lock file is looked for: the user's runtime directory
    // ($XDG_RUNTIME_DIR, or the fallback Qt chooses when it is not set).
    static QString lockFilePath();

signals:
    // A later start, or a launcher, asked for the window through Activate;
    // before a window is connected, Activate only replies. A receiver catches
    // its own errors, as nothing may escape through the signal into Qt. The
    // token lets the window take the focus where the desktop asks for one.
    void showRequested(const QString &activationToken);

private:
    enum class NameClaim { Owned, HeldElsewhere, Unavailable };
    // Why the lock's holder cannot be asked to show its window, for the refusal.
    enum class LockHolderReach { NoBus, OtherBus };

    Outcome claimThroughBus(QDBusConnection bus);
    // The well-known name this role claims.
    QString nameToClaim() const;
    NameClaim claimName(QDBusConnection &bus);
    Outcome claimLockFileBesideName();
    Outcome claimLockFile(LockHolderReach reach);
    void release();

    Role m_role;
    ApplicationActivation m_activation;
    QDBusConnection m_bus;
    bool m_objectRegistered = false;
    bool m_ownsName = false;
    bool m_ownsServiceName = false;
    int m_lockFd = -1;
    QString m_refusal;
    qint64 m_holderPid = 0;
};

} // namespace talvoris::app
