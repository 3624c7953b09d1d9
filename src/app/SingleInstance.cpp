#include "app/SingleInstance.h"

#include "control/ControlState.h"
#include "control/SessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoris::app {

namespace {

// The running program answers between two events; a device request in
// progress (connect and read time-outs) may keep it busy for a few seconds.
constexpr int ActivateTimeoutMs = 15000;
// An attached window does no device requests: it answers at once or never.
constexpr int AttachedWindowTimeoutMs = 5000;
// A program that is ending may give up the name between our claim and our
// call; the name is then claimed again.
constexpr int ClaimAttempts = 3;

bool ownerVanished(const QDBusMessage &reply)
{
    const QString error = reply.errorName();
    return error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

QDBusMessage activateRunningProgram(QDBusConnection &bus, const QString &name, int timeoutMs)
{
    QDBusMessage activate = QDBusMessage::createMethodCall(name, SingleInstance::ActivationPath,
                                                           SingleInstance::ActivationInterface,
                                                           QStringLiteral("Activate"));
    // The launcher's token goes along: a Wayland compositor raises only a
    // window that shows one, and this start's token is the operator's click.
    QVariantMap platformData;
    const QString token = ApplicationActivation::launcherToken();
    if (!token.isEmpty())
        platformData.insert(ApplicationActivation::ActivationTokenKey, token);
    activate << platformData;
    return bus.call(activate, QDBus::Block, timeoutMs);
}

// A program that is ending gives up its bus name a moment before its lock;
// a start in that moment waits for the lock rather than refuse.
constexpr std::chrono::milliseconds LockPatience{1000};
constexpr std::chrono::milliseconds LockRetry{50};

// flock() without blocking, tried again while another process holds the lock
// until `patience` has passed; errno tells why when it fails.
bool lockWithin(int fd, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(LockRetry);
    }
}

std::optional<QString> &keptLauncherToken()
{
    static std::optional<QString> token;
    return token;
}

// The lock file holds the running program's process id, for the message of a
// later start.
void writeHolder(int fd)
{
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0)
        return;
    // Without the number only a later start's message is the poorer.
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
}

// The lock file, opened without following a link and only when it is a
// plain file of its own: the process id written into it would otherwise
// replace whatever a link or a second name points at. -1, with a warning,
// when it cannot be had; the program then runs without the check.
int openLockFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        qWarning("talvoris: cannot open %s (%s); not checking for another running Talvoris",
                 qPrintable(path), error == ELOOP ? "it is a symbolic link" : std::strerror(error));
        return -1;
    }
    struct stat status = {};
    const char *problem = nullptr;
    if (::fstat(fd, &status) != 0)
        problem = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        problem = "not a regular file";
    else if (status.st_nlink != 1)
        problem = "the file has another name as well";
    if (problem) {
        ::close(fd);
        qWarning("talvoris: cannot use %s as lock file (%s); not checking for another running "
                 "Talvoris",
                 qPrintable(path), problem);
        return -1;
    }
    return fd;
}

QString readHolder(int fd)
{
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    return n > 0 ? QString::fromLatin1(buffer, n).trimmed() : QString();
}

} // namespace

void ApplicationActivation::keepLauncherToken()
{
    QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (token.isEmpty())
        token = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    keptLauncherToken() = token;
}

QString ApplicationActivation::launcherToken()
{
    if (!keptLauncherToken())
        keepLauncherToken();
    return *keptLauncherToken();
}

void ApplicationActivation::Activate(const QVariantMap &platformData)
{
    QString token = platformData.value(ActivationTokenKey).toString();
    if (token.isEmpty())
        token = platformData.value(StartupIdKey).toString();
    emit showRequested(token);
}

void ApplicationActivation::Open(const QStringList &uris, const QVariantMap &platformData)
{
    Q_UNUSED(uris);
    Q_UNUSED(platformData);
    sendErrorReply(QDBusError::NotSupported, QStringLiteral("Talvoris opens no files"));
}

void ApplicationActivation::ActivateAction(const QString &actionName, const QVariantList &parameter,
                                           const QVariantMap &platformData)
{
    Q_UNUSED(parameter);
    Q_UNUSED(platformData);
    sendErrorReply(QDBusError::NotSupported,
                   QStringLiteral("Talvoris has no action \"%1\"").arg(actionName));
}

SingleInstance::SingleInstance(Role role) : m_role(role), m_bus(QString())
{
    connect(&m_activation, &ApplicationActivation::showRequested, this,
            &SingleInstance::showRequested, Qt::DirectConnection);
}

SingleInstance::~SingleInstance()
{
    release();
}

SingleInstance::Outcome SingleInstance::claim()
{
    QDBusConnection bus = control::SessionBus::connection();
    if (bus.isConnected() && bus.interface())
        return claimThroughBus(bus);
    // An attached window without a bus has no service to show.
    if (m_role == Role::AttachedWindow)
        return Outcome::Run;
    return claimLockFile(LockHolderReach::NoBus);
}

QString SingleInstance::nameToClaim() const
{
    return m_role == Role::AttachedWindow ? control::ControlBus::AttachedWindowName
                                          : control::ControlBus::ServiceName;
}

SingleInstance::Outcome SingleInstance::claimThroughBus(QDBusConnection bus)
{
    m_bus = bus;
    // A service takes the name that tells later starts and --status that the
    // station runs without a window before the program's own name, so that
    // nobody ever sees the one without the other.
    if (m_role == Role::Service) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            m_bus.interface()->registerService(control::ControlBus::StationServiceName,
                                               QDBusConnectionInterface::DontQueueService,
                                               QDBusConnectionInterface::DontAllowReplacement);
        m_ownsServiceName =
            reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
        // Held by someone else: another service, or a process posing as one.
        // Running anyway would make every window start attach to that holder.
        if (reply.isValid() && !m_ownsServiceName) {
            release();
            m_refusal = QStringLiteral("talvoris: another Talvoris already runs the station in "
                                       "this session (it holds the name %1). The service does "
                                       "not start a second one.")
                            .arg(control::ControlBus::StationServiceName);
            return Outcome::Refused;
        }
    }
    for (int attempt = 0; attempt < ClaimAttempts; ++attempt) {
        switch (claimName(m_bus)) {
        case NameClaim::Owned:
            if (m_role == Role::AttachedWindow)
                return Outcome::Run;
            return claimLockFileBesideName();
        case NameClaim::Unavailable:
            if (m_role == Role::AttachedWindow)
                return Outcome::Run;
            return claimLockFile(LockHolderReach::NoBus);
        case NameClaim::HeldElsewhere:
            break;
        }
        if (m_role == Role::Service) {
            // A window program (started at login, say) runs the station: a
            // second station for the one device is out of the question, and
            // failing would only have systemd start the service again and
            // again. It waits, holding nothing, and takes over later.
            const QDBusReply<uint> pid =
                m_bus.interface()->servicePid(control::ControlBus::ServiceName);
            release();
            m_holderPid = pid.isValid() ? qint64(pid.value()) : 0;
            return Outcome::WaitForProgram;
        }
        const bool window = m_role == Role::AttachedWindow;
        const QDBusMessage reply = activateRunningProgram(
            m_bus, nameToClaim(), window ? AttachedWindowTimeoutMs : ActivateTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return Outcome::HandedOver;
        if (window && !ownerVanished(reply)) {
            // Whoever holds the window's name is no window of ours: it
            // would make every start end here. This window runs without it.
            const QDBusReply<uint> pid = m_bus.interface()->servicePid(nameToClaim());
            qWarning("talvoris: the name %s is held by process %u, which did not answer the "
                     "request to show its window (%s); opening a window all the same",
                     qPrintable(nameToClaim()), pid.isValid() ? pid.value() : 0u,
                     qPrintable(reply.errorMessage()));
            return Outcome::Run;
        }
        if (!ownerVanished(reply)) {
            m_refusal = QStringLiteral("talvoris: already running in this session, but it did not "
                                       "answer the request to show its window (%1). This start "
                                       "ends.")
                            .arg(reply.errorMessage());
            return Outcome::Refused;
        }
    }
    m_refusal = QStringLiteral("talvoris: another start in this session keeps taking and leaving "
                               "the name %1. This start ends.")
                    .arg(nameToClaim());
    return Outcome::Refused;
}

SingleInstance::Outcome SingleInstance::claimLockFileBesideName()
{
    // The name is only this bus's: a program of the same user in another
    // session (a remote desktop beside the local one) has a bus of its own,
    // and the lock file is what the two share.
    const Outcome outcome = claimLockFile(LockHolderReach::OtherBus);
    if (outcome == Outcome::Refused) {
        release();
        return outcome;
    }
    return outcome;
}

SingleInstance::NameClaim SingleInstance::claimName(QDBusConnection &bus)
{
    // The activation object first, so that a start that finds the name taken
    // can call it at once.
    if (!m_objectRegistered)
        m_objectRegistered = bus.registerObject(ActivationPath, &m_activation,
                                                QDBusConnection::ExportScriptableSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(nameToClaim(), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return NameClaim::Unavailable;
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return NameClaim::HeldElsewhere;
    m_ownsName = true;
    return NameClaim::Owned;
}

QString SingleInstance::lockFilePath()
{
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return directory.isEmpty() ? QString() : directory + u'/' + LockFileName;
}

SingleInstance::Outcome SingleInstance::claimLockFile(LockHolderReach reach)
{
    // Where no lock can be had, a second program is the lesser harm than none.
    const QString path = lockFilePath();
    if (path.isEmpty())
        return Outcome::Run;
    const int fd = openLockFile(path);
    if (fd < 0)
        return Outcome::Run;
    if (!lockWithin(fd, LockPatience)) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            ::close(fd);
            qWarning("talvoris: cannot lock %s (%s); not checking for another running Talvoris",
                     qPrintable(path), std::strerror(error));
            return Outcome::Run;
        }
        const QString holder = readHolder(fd);
        ::close(fd);
        const QString process =
            holder.isEmpty() ? QString() : QStringLiteral("process %1, ").arg(holder);
        m_refusal =
            reach == LockHolderReach::NoBus
                ? QStringLiteral("talvoris: already running in this session (%1lock file %2). "
                                 "Without a session bus its window cannot be brought up from "
                                 "here, so this start ends.")
                      .arg(process, path)
                : QStringLiteral("talvoris: already running for this user in another session "
                                 "(%1lock file %2), whose window cannot be brought up from this "
                                 "session's bus. Only one program may control the device, so "
                                 "this start ends.")
                      .arg(process, path);
        return Outcome::Refused;
    }
    writeHolder(fd);
    m_lockFd = fd;
    return Outcome::Run;
}

void SingleInstance::release()
{
    if (m_ownsServiceName && m_bus.isConnected())
        m_bus.unregisterService(control::ControlBus::StationServiceName);
    m_ownsServiceName = false;
    if (m_ownsName && m_bus.isConnected())
        m_bus.unregisterService(nameToClaim());
    m_ownsName = false;
    if (m_objectRegistered && m_bus.isConnected())
        m_bus.unregisterObject(ActivationPath);
    m_objectRegistered = false;
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

} // namespace talvoris::app
