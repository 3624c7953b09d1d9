/*
 * Mirrors a station that another process runs, by turning D-Bus property readings and
 * announcements into a local snapshot and the view's actions into asynchronous method calls. A
 * full reading fills the snapshot and makes the station available; announcements then update
 * single fields of it. Preset, mono and schedule choices are shown at once, before the service
 * answers, and fall back to the snapshot when the call fails. Changes of the name's owner decide
 * whether the mirror counts as running, and a generation counter discards readings that such a
 * change has overtaken. The view hears of all this through the changed signal and then asks the
 * getters again.
 */
#include "station/StationProxy.h"

#include "platform/Guarded.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace talvoris::station {

namespace {

// A property's value as it came off the bus: a string list inside a
// variant may still be in its wire form.
QStringList stringListOf(const QVariant &value)
{
    // A value still in wire form has to be demarshalled by qdbus_cast, because QVariant's own
    // toStringList would give an empty list for it.
    if (value.canConvert<QDBusArgument>() && value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QStringList>(value.value<QDBusArgument>());
    return value.toStringList();
}

QVariantMap propertyMapOf(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

} // namespace

// The subscriptions are in place before askForOwner and readAll send their calls, so a change that
// happens while those are under way is still heard. Nothing waits here: the object starts
// unavailable and becomes available when the first reading is answered.
StationProxy::StationProxy(const QDBusConnection &bus, QObject *parent, StationReadingBounds bounds)
    : Station(parent), m_bus(bus), m_bounds(bounds)
{
    setObjectName(QStringLiteral("station"));
    m_readAgain = new QTimer(this);
    m_readAgain->setSingleShot(true);
    connect(m_readAgain, &QTimer::timeout, this,
            [this] { platform::runGuarded([this] { readAll(); }); });
    // The watcher first: a service that appears while the first reading is
    // on its way is read again.
    m_watcher = new QDBusServiceWatcher(control::ControlBus::ServiceName, m_bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                platform::runGuarded([&] { onOwnerChanged(newOwner); });
            });
    // Qt's bus library follows the name's owner for this match, across the
    // service's restarts.
    m_bus.connect(control::ControlBus::ServiceName, control::ControlBus::ObjectPath,
                  control::ControlBus::PropertiesInterface, QStringLiteral("PropertiesChanged"),
                  this, SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    m_bus.connect(control::ControlBus::ServiceName, control::ControlBus::ObjectPath,
                  control::ControlBus::InterfaceName, control::ControlBus::CommandNotTakenSignal,
                  this, SLOT(onCommandNotTaken(QString, QString)));
    m_starter = new control::ServiceStarter(m_bus, this, m_bounds.startMs);
    connect(m_starter, &control::ServiceStarter::finished, this,
            [this] { platform::runGuarded([this] { onStartAnswered(); }); });
    m_startWait = new QTimer(this);
    m_startWait->setSingleShot(true);
    // Fires only when the manager accepted the start but the name got no owner in time; both
    // places that learn of an owner stop this timer. The first arg fills both %1 places and the
    // second fills %2, so a startMs of 2500 reads as "2.5 s".
    connect(m_startWait, &QTimer::timeout, this, [this] {
        platform::runGuarded([this] {
            m_startRefusal = QStringLiteral("%1 was started but did not come up within %2 s; "
                                            "systemctl --user status %1 tells why")
                                 .arg(control::ServiceStarter::UnitName)
                                 .arg(m_bounds.startMs / 1000.0);
            emit changed();
        });
    });
    // Two separate questions: the bus can tell at once that the name is owned, while the service
    // itself may take up to timeoutMs to answer the reading.
    askForOwner();
    readAll();
}

StationProxy::~StationProxy()
{
    m_bus.disconnect(control::ControlBus::ServiceName, control::ControlBus::ObjectPath,
                     control::ControlBus::PropertiesInterface, QStringLiteral("PropertiesChanged"),
                     this, SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    m_bus.disconnect(control::ControlBus::ServiceName, control::ControlBus::ObjectPath,
                     control::ControlBus::InterfaceName, control::ControlBus::CommandNotTakenSignal,
                     this, SLOT(onCommandNotTaken(QString, QString)));
}

// The pending schedule choice is laid over a copy, so m_state keeps what the service reported and
// dropping the choice is enough to go back to it.
control::ControlSnapshot StationProxy::state() const
{
    control::ControlSnapshot shown = m_state;
    if (m_scheduleChoice)
        shown.scheduleMode = *m_scheduleChoice;
    return shown;
}

// Runs when the name gains, loses or changes its owner. Raising the generation makes replies to
// earlier readings void: one sent at generation 3 is ignored once this has made it 4. The retry
// delay returns to zero so that a new owner's first failure is followed by the short wait again.
void StationProxy::onOwnerChanged(const QString &newOwner)
{
    ++m_generation; // whatever was on its way came from the owner before
    m_readAgain->stop();
    m_retryDelayMs = 0;
    m_nameOwned = !newOwner.isEmpty();
    if (m_nameOwned) {
        // Back, whoever started it.
        m_startWait->stop();
        m_startRefusal.clear();
    }
    // Only availability and the pending schedule choice are dropped; m_state stays for the view to
    // show. No retry is started, since the next owner brings its own call here.
    if (newOwner.isEmpty()) {
        m_available = false;
        m_scheduleChoice.reset();
        emit changed();
        return;
    }
    readAll();
}

void StationProxy::askForOwner()
{
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << control::ControlBus::ServiceName;
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(hasOwner), this);
    // The bus sends its answer and the watcher's announcements in the order
    // it saw them: whichever comes last is the owner as it is.
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                platform::runGuarded([&] {
                    const QDBusMessage reply = finished->reply();
                    // An error reply says nothing about the owner, so m_nameOwned then keeps its
                    // value.
                    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                        setNameOwned(reply.arguments().constFirst().toBool());
                });
            });
}

// Records ownership alone: it neither starts a reading nor touches m_available. The early return
// matters because each failed reading comes through here, and the view should not be told to
// redraw on every retry. An owner found this way also ends the wait for a start and clears its
// refusal.
void StationProxy::setNameOwned(bool owned)
{
    if (owned == m_nameOwned)
        return;
    m_nameOwned = owned;
    if (owned) {
        m_startWait->stop();
        m_startRefusal.clear();
    }
    emit changed();
}

void StationProxy::readAll()
{
    QDBusMessage getAll = QDBusMessage::createMethodCall(
        control::ControlBus::ServiceName, control::ControlBus::ObjectPath,
        control::ControlBus::PropertiesInterface, QStringLiteral("GetAll"));
    getAll << control::ControlBus::InterfaceName;
    // A service that is not running stays so: the bus must not start one.
    getAll.setAutoStartService(false);
    // Copied into the callback below, which compares it with the counter as it stands when the
    // reply arrives.
    const quint64 generation = m_generation;
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(getAll, m_bounds.timeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                platform::runGuarded([&] {
                    // Checked before the reply's type, so that an outdated failure cannot set the
                    // retry timer or the ownership for the present owner either.
                    if (generation != m_generation)
                        return;
                    const QDBusMessage reply = finished->reply();
                    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                        onReadingFailed(reply);
                        return;
                    }
                    // A reading that succeeded ends the series of retries; a later failure begins
                    // again at firstRetryMs.
                    m_retryDelayMs = 0;
                    apply(propertyMapOf(reply.arguments().constFirst()));
                    // After a full reading the local choices are overwritten outright, even where
                    // the reply lacked the property, while apply only touches those it finds in
                    // the map.
                    m_selectedPosition = m_state.chosenPresetPosition;
                    m_monoOn = m_state.output == control::OutputMode::Mono;
                    m_scheduleChoice.reset();
                    m_available = true;
                    emit changed();
                });
            });
}

// Sorts failures into two cases: nobody owns the name, where retrying is pointless, and anything
// else, which is taken as a service that exists but cannot answer yet.
void StationProxy::onReadingFailed(const QDBusMessage &reply)
{
    // No owner of the name: the service is away, and the watcher says when
    // it is back.
    const QString error = reply.errorName();
    if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        setNameOwned(false);
        return;
    }
    setNameOwned(true);
    // It holds the name but did not answer in time (busy for longer than
    // the bound), or does not offer its object yet (the name is taken just
    // before): the same reading later, less often the longer it lasts.
    m_retryDelayMs = m_retryDelayMs == 0 ? m_bounds.firstRetryMs
                                         : std::min(m_retryDelayMs * 2, m_bounds.maxRetryMs);
    // With the default bounds the waits are 500, 1000, 2000, 4000, 8000 and 16000 ms, then 30000
    // ms from there on, as the doubled 32000 is cut to maxRetryMs. The timer is single-shot, so
    // each failure has to start it anew.
    m_readAgain->start(m_retryDelayMs);
}

void StationProxy::onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                       const QStringList &invalidated)
{
    Q_UNUSED(invalidated); // the service announces values, never invalidations
    // One Properties signal serves all interfaces of an object, so announcements for others are
    // passed over.
    if (interface != control::ControlBus::InterfaceName)
        return;
    platform::runGuarded([&] {
        apply(changed);
        // The parameter named changed hides the signal of the same name, hence the explicit this.
        emit this->changed();
    });
}

// Passes the news on without altering any state here; the first signal argument is true for mono
// and false for preset. Other kinds are ignored.
void StationProxy::onCommandNotTaken(const QString &kind, const QString &source)
{
    if (kind != QLatin1String("preset") && kind != QLatin1String("mono"))
        return;
    platform::runGuarded([&] {
        emit commandNotTaken(kind == QLatin1String("mono"),
                             control::ControlBus::commandSourceFromName(source));
    });
}

void StationProxy::readBusProperties(const QVariantMap &properties, control::ControlSnapshot &state)
{
    // A number the bus carries as -1 when there is none.
    const auto number = [](const QVariant &value) -> std::optional<int> {
        // Zero is a valid number and is kept; only negative values become "none".
        const int n = value.toInt();
        return n >= 0 ? std::optional<int>(n) : std::nullopt;
    };
    // Names that match no branch are skipped, so a property unknown here does no harm.
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        const QString &name = it.key();
        const QVariant value = it.value();
        if (name == control::ControlProperty::DeviceAddress) {
            state.deviceAddress = value.toString();
        } else if (name == control::ControlProperty::DeviceReachable) {
            state.deviceReachable = value.toBool();
        } else if (name == control::ControlProperty::CurrentPreset) {
            state.currentPreset = value.toString();
        } else if (name == control::ControlProperty::CurrentPresetNumber) {
            state.currentPresetNumber = number(value);
        } else if (name == control::ControlProperty::CurrentPresetPosition) {
            state.currentPresetPosition = number(value);
        } else if (name == control::ControlProperty::ChosenPresetPosition) {
            // Stays a plain int, unlike the two positions and numbers above: -1 is itself the
            // value for "nothing chosen".
            state.chosenPresetPosition = value.toInt();
        } else if (name == control::ControlProperty::Presets) {
            state.presets = stringListOf(value);
        } else if (name == control::ControlProperty::OutputMode) {
            state.output = control::ControlBus::outputModeOfText(value.toString());
        } else if (name == control::ControlProperty::ScheduleMode) {
            state.scheduleMode = value.toBool();
        } else if (name == control::ControlProperty::ScheduleFile) {
            state.scheduleFile = value.toString();
        } else if (name == control::ControlProperty::ScheduleFileState) {
            state.timetableState = control::ControlBus::timetableStateOfText(value.toString());
        } else if (name == control::ControlProperty::IntendedPresetNumber) {
            state.intendedPresetNumber = number(value);
        } else if (name == control::ControlProperty::IntendedOutputMode) {
            const control::OutputMode intended =
                control::ControlBus::outputModeOfText(value.toString());
            // Unknown stands for "no intention" here, so it becomes an empty optional and not a
            // mode of its own.
            state.intendedOutput = intended == control::OutputMode::Unknown
                                       ? std::nullopt
                                       : std::optional<control::OutputMode>(intended);
        } else if (name == control::ControlProperty::IntendedBy) {
            state.intendedBy = value.toString();
        } else if (name == control::ControlProperty::OnAirAsIntended) {
            state.onAirAsIntended = value.toBool();
        } else if (name == control::ControlProperty::Metrics) {
            state.metrics = value.toString();
        }
    }
    // Worked out after the loop because it depends on two fields. When an announcement carries
    // just one of them, the other comes from what the state already held.
    state.reachability =
        control::ControlBus::reachabilityOf(state.deviceReachable, state.currentPreset);
}

// Shared by full readings and announcements. The snapshot is updated first, and the values derived
// from it follow only for properties present in the map; otherwise an unrelated announcement, say
// of the metrics text, would undo a preset or mono choice still waiting for its answer. Emitting
// changed is left to the callers.
void StationProxy::apply(const QVariantMap &properties)
{
    readBusProperties(properties, m_state);
    // The list shows the station's choice, not only what the device runs.
    if (properties.contains(control::ControlProperty::ChosenPresetPosition))
        m_selectedPosition = m_state.chosenPresetPosition;
    if (properties.contains(control::ControlProperty::Presets))
        m_presetCatalogue = device::presetEntriesOfTexts(m_state.presets);
    if (properties.contains(control::ControlProperty::OutputMode))
        m_monoOn = m_state.output == control::OutputMode::Mono;
    if (properties.contains(control::ControlProperty::ScheduleMode))
        m_scheduleChoice.reset();
}

void StationProxy::selectPreset(int position)
{
    // Every negative position is folded into -1, so that -5 and -1 compare as the same empty
    // choice.
    if (position < 0)
        position = -1;
    // A negative position only clears the choice, here as in the service;
    // the entry chosen already goes out only while the device runs another.
    if (!m_available || (position == m_selectedPosition &&
                         (position < 0 || position == m_state.currentPresetPosition))) {
        // Emitted although nothing changed, so that a view whose control has already moved reads
        // the old value back. With entry 3 chosen, picking 3 again ends here if the device runs 3,
        // but is sent once more if it runs 1.
        emit changed();
        return;
    }
    m_selectedPosition = position;
    // The failure callback reads m_state when the refusal arrives, not when the command leaves, so
    // an announcement in between is taken into account. Clearing the choice sends no call.
    if (position >= 0)
        callService(QStringLiteral("SelectPreset"), position, [this] {
            // Refused: the list goes back to the station's choice.
            m_selectedPosition = m_state.chosenPresetPosition;
        });
    emit changed();
}

void StationProxy::setMono(bool on)
{
    // Compared with the switch as shown, which may be ahead of the service: a second press in the
    // same direction sends no second call, while a press back does.
    if (!m_available || on == m_monoOn) {
        emit changed();
        return;
    }
    m_monoOn = on;
    callService(QStringLiteral("SetMono"), on,
                [this] { m_monoOn = m_state.output == control::OutputMode::Mono; });
    emit changed();
}

void StationProxy::setScheduleMode(bool on)
{
    // Uses state() and not m_state so that a pending choice counts. If the service last said off
    // and "on" is still under way, switching off differs from the shown "on" and is sent; against
    // m_state it would be dropped as no change.
    if (!m_available || on == state().scheduleMode) {
        emit changed();
        return;
    }
    m_scheduleChoice = on;
    // A schedule mode the service did not take is not shown as taken.
    callService(QStringLiteral("SetScheduleMode"), on, [this] { m_scheduleChoice.reset(); });
    emit changed();
}

// Nothing is set locally: the address shown changes only when the service announces it. Without an
// available service the call is dropped.
void StationProxy::setDeviceAddress(const QString &address)
{
    if (m_available)
        callService(QStringLiteral("SetDeviceAddress"), address);
}

void StationProxy::reloadTimetable()
{
    if (m_available)
        callService(QStringLiteral("ReloadTimetable"));
}

// A start has two stages, the manager's answer and then the wait for the name; either one counts,
// so start() cannot be run twice over.
bool StationProxy::isStarting() const
{
    return m_starter->isStarting() || m_startWait->isActive();
}

void StationProxy::start()
{
    if (!canBeStarted() || isStarting())
        return;
    // Cleared before the new attempt, so that the reason for an earlier failure is not shown
    // beside it.
    m_startRefusal.clear();
    m_starter->start();
    emit changed();
}

// Three outcomes: the name is owned already and nothing is left to do, the manager refused and its
// reason is shown, or it accepted and the wait for the name begins.
void StationProxy::onStartAnswered()
{
    // Back meanwhile, whoever started it: nothing was refused, whatever the
    // manager said.
    m_startRefusal = m_nameOwned ? QString() : m_starter->refusal();
    // Queued by the manager: the service is on its way.
    if (m_startRefusal.isEmpty() && !m_nameOwned)
        m_startWait->start(m_bounds.startMs);
    emit changed();
}

void StationProxy::saveTimetable(const QString &fileName, const QByteArray &content,
                                 QObject *receiver, TimetableSaved saved)
{
    // The answer may come after the receiver is gone. QPointer turns null when its object is
    // deleted, and the callback is then not called.
    const QPointer<QObject> guard(receiver);
    const auto tell = [guard, saved](const QString &error) {
        if (guard && saved)
            saved(error);
    };
    if (!m_available) {
        // Told before this method returns, unlike the answers from the bus, so a caller must be
        // ready for its callback during the call.
        tell(QStringLiteral("the service is not running"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        control::ControlBus::ServiceName, control::ControlBus::ObjectPath,
        control::ControlBus::InterfaceName, control::ControlBus::SaveTimetableMethod);
    // The service reads the text back as UTF-8.
    call << fileName << QString::fromUtf8(content);
    call.setAutoStartService(false);
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [tell](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                platform::runGuarded([&] {
                    if (!finished->isError()) {
                        tell(QString());
                        return;
                    }
                    const QDBusError error = finished->error();
                    // An empty text is how success is told, so an error without a message is
                    // reported by its name instead.
                    tell(error.message().isEmpty() ? error.name() : error.message());
                });
            });
}

// Sends one command without waiting and handles its answer, which may also be a timeout from the
// bus library. The watcher is a child of this object and the connection has it as context, so no
// callback runs once the proxy is destroyed.
void StationProxy::callService(const QString &method, const QVariant &argument,
                               const std::function<void()> &onFailure)
{
    QDBusMessage call = QDBusMessage::createMethodCall(control::ControlBus::ServiceName,
                                                       control::ControlBus::ObjectPath,
                                                       control::ControlBus::InterfaceName, method);
    // The default argument is an invalid QVariant and means a method without parameters; appending
    // it would change the call's signature.
    if (argument.isValid())
        call << argument;
    call.setAutoStartService(false);
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, onFailure](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                platform::runGuarded([&] {
                    if (!finished->isError()) {
                        // The view is told only if there was a refusal to take away; what the
                        // command itself changed arrives as a property announcement.
                        if (!m_refusal.isEmpty()) {
                            m_refusal.clear();
                            emit changed();
                        }
                        return;
                    }
                    // The station's reason, shown where the operator looks.
                    m_refusal = finished->error().message();
                    // Rolls the local choice back before changed is emitted, so that the view
                    // reads the restored value together with the reason.
                    if (onFailure)
                        onFailure();
                    emit changed();
                });
            });
}

} // namespace talvoris::station
