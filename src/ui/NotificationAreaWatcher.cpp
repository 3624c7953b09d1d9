#include "ui/NotificationAreaWatcher.h"

#include "control/ControlState.h"
#include "control/SessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <memory>
#include <utility>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace talvoris::ui {

namespace {

// The watcher answers from another process; an answer later than this counts
// as "no" (it is asked again at its next signal).
constexpr int WatcherCallTimeoutMs = 2000;

#if QT_CONFIG(xcb)
xcb_connection_t *xConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The screen named by DISPLAY (":0.1" is screen 1), where Qt puts its windows.
int displayScreen()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    return dot < 0 ? 0 : std::atoi(display.constData() + dot + 1);
}

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, false, name.size(), name.constData()), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_atom_t traySelectionAtom(xcb_connection_t *connection)
{
    return internAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(displayScreen()));
}

bool xTraySelectionOwned()
{
    xcb_connection_t *connection = xConnection();
    if (!connection)
        return false;
    const xcb_atom_t selection = traySelectionAtom(connection);
    if (selection == XCB_ATOM_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                      nullptr),
        &std::free);
    return reply && reply->owner != XCB_WINDOW_NONE;
}
#else
bool xTraySelectionOwned()
{
    return false;
}
#endif

} // namespace

NotificationAreaWatcher::NotificationAreaWatcher(QObject *parent) : QObject(parent)
{
    watchSessionBus();
    watchXTraySelection();
    // From the event loop, so that whoever made it can connect appeared() first.
    QMetaObject::invokeMethod(this, &NotificationAreaWatcher::checkAgain, Qt::QueuedConnection);
}

NotificationAreaWatcher::~NotificationAreaWatcher()
{
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool NotificationAreaWatcher::xTrayAvailable()
{
    return xTraySelectionOwned();
}

void NotificationAreaWatcher::watchSessionBus()
{
    QDBusConnection bus = control::SessionBus::connection();
    if (!bus.isConnected())
        return;
    m_serviceWatcher = new QDBusServiceWatcher(WatcherService, bus,
                                               QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this,
            &NotificationAreaWatcher::checkAgain);
    // A watcher may come up before the panel registers as its host.
    bus.connect(WatcherService, WatcherPath, WatcherService,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(checkAgain()));
}

void NotificationAreaWatcher::watchXTraySelection()
{
#if QT_CONFIG(xcb)
    xcb_connection_t *connection = xConnection();
    if (!connection)
        return;
    // A tray that takes the selection announces it with a MANAGER message to
    // the root window, whose structure events Qt already receives.
    m_managerAtom = internAtom(connection, "MANAGER");
    m_traySelectionAtom = traySelectionAtom(connection);
    if (m_managerAtom == XCB_ATOM_NONE || m_traySelectionAtom == XCB_ATOM_NONE)
        return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filterInstalled = true;
#endif
}

bool NotificationAreaWatcher::nativeEventFilter(const QByteArray &eventType, void *message,
                                                qintptr *)
{
#if QT_CONFIG(xcb)
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *clientMessage = static_cast<const xcb_client_message_event_t *>(message);
    if (clientMessage->type == m_managerAtom && clientMessage->format == 32 &&
        clientMessage->data.data32[1] == m_traySelectionAtom) {
        // Later, outside the event dispatch, and after Qt has seen the
        // message too (it tracks the tray window from it).
        QMetaObject::invokeMethod(this, &NotificationAreaWatcher::checkAgain, Qt::QueuedConnection);
    }
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false;
}

void NotificationAreaWatcher::checkAgain()
{
    if (xTraySelectionOwned()) {
        emit appeared();
        return;
    }
    askStatusNotifierWatcher();
}

void NotificationAreaWatcher::askStatusNotifierWatcher()
{
    if (m_question) {
        m_askAgain = true;
        return;
    }
    QDBusConnection bus = control::SessionBus::connection();
    if (!bus.isConnected())
        return;
    // No question to the bus daemon first: a name without an owner gets its
    // error reply from the daemon at once.
    QDBusMessage get = QDBusMessage::createMethodCall(WatcherService, WatcherPath,
                                                      control::ControlBus::PropertiesInterface,
                                                      QStringLiteral("Get"));
    get << WatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    m_question = new QDBusPendingCallWatcher(bus.asyncCall(get, WatcherCallTimeoutMs), this);
    connect(m_question, &QDBusPendingCallWatcher::finished, this,
            &NotificationAreaWatcher::statusNotifierAnswered);
}

void NotificationAreaWatcher::statusNotifierAnswered(QDBusPendingCallWatcher *call)
{
    const QDBusMessage reply = call->reply();
    call->deleteLater();
    m_question = nullptr;
    const bool hostRegistered = reply.type() == QDBusMessage::ReplyMessage &&
                                !reply.arguments().isEmpty() &&
                                reply.arguments().at(0).value<QDBusVariant>().variant().toBool();
    if (hostRegistered) {
        m_askAgain = false;
        emit appeared();
        return;
    }
    if (std::exchange(m_askAgain, false))
        askStatusNotifierWatcher();
}

} // namespace talvoris::ui
