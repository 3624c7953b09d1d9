#include "station/StationCore.h"

#include "control/ControlBusService.h"
#include "device/DeviceAddress.h"
#include "device/PresetNumbering.h"
#include "platform/Guarded.h"
#include "platform/StableTimer.h"
#include "station/AppPaths.h"
#include "station/StationBusRequests.h"
#include "station/StationMonitoring.h"

namespace talvoris::station {

namespace {

platform::StableTimer *makeTimer(QObject *parent, const char *name, bool enabled)
{
    auto *timer = new platform::StableTimer(parent, 1000, enabled);
    timer->setObjectName(QString::fromLatin1(name));
    return timer;
}

} // namespace

StationCore::StationCore(QObject *parent, const platform::Clock &clock)
    : Station(parent), m_clock(clock)
{
    setObjectName(QStringLiteral("station"));
    m_catalogueTimer = makeTimer(this, "catalogueTimer", false);
    m_statusTimer = makeTimer(this, "statusTimer", false);
    m_scheduleTimer = makeTimer(this, "scheduleTimer", true);
    platform::connectGuarded(m_catalogueTimer, &QTimer::timeout, this,
                             &StationCore::onCatalogueTimer);
    platform::connectGuarded(m_statusTimer, &QTimer::timeout, this, &StationCore::onStatusTick);
    platform::connectGuarded(m_scheduleTimer, &QTimer::timeout, this, &StationCore::onScheduleTick);
    alignScheduleTimer(m_clock.readLocalTime());

    // 1. Work mode and the runner's memory start empty.
    m_mode = WorkMode::Manual;
    m_lastScheduleDay = QDate();
    m_lastScheduleSlot = -1;
    m_lastScheduleSlotStartMs = -1;
    // 2.-3. DataDirectory (created, result ignored) and SettingsFile.
    AppPaths::initialise(m_clock);
    // 4. Numbering until a device reports its presets.
    m_factoryPresetCount = 16;
    m_userPresetOffset = 16;
    // 5. No timetable.
    m_schedule.fill(schedule::ScheduleSlotCodes{});
    // 6. The preset-selection message and the Control interface on the
    // session bus; without a bus, or with the name held by another
    // instance, the station runs on without them. The bus service stays on
    // the thread that built it; its methods call the station through
    // m_busRequests, which runs each request on the station's thread and
    // answers the caller's delayed reply from there.
    m_busRequests = std::make_unique<StationBusRequests>(*this);
    m_bus = std::make_unique<control::ControlBusService>(*m_busRequests);
    m_bus->registerOnSessionBus(state());
    m_monitoring = std::make_unique<StationMonitoring>(*this, m_deviceClient, m_clock);
    // 7. The stored device address, kept even when empty.
    m_deviceAddress = Settings::readDeviceAddress();
    // 8. A stored device is asked for its presets one second from now.
    if (!m_deviceAddress.isEmpty())
        m_catalogueTimer->setEnabled(true);
    // 9. Schedule mode is entered exactly as the operator's switch does it.
    if (Settings::readInt(Settings::Section, Settings::WorkModeKey, 0) ==
        static_cast<int>(WorkMode::Schedule)) {
        const CommandSourceScope source(*this, journal::CommandSource::StartUp);
        switchScheduleMode(true);
    }
    // 10. Connect time-out of the device requests.
    m_deviceClient.setConnectTimeoutMs(Settings::readInt(
        Settings::Section, Settings::TimeOutKey, platform::HttpClient::DefaultConnectTimeoutMs));
    // 11. A choice by hand made shortly before a restart still holds.
    if (const std::optional<QDateTime> now = m_clock.readLocalTime())
        restoreIntentState(*now);
    publishState();
}

StationCore::~StationCore()
{
    // The metrics server stops before the state it reads goes.
    m_monitoring.reset();
    // The bus service goes first, while the state a late call would reach
    // still exists.
    m_bus.reset();
}

bool StationCore::isOnSessionBus() const
{
    return m_bus && m_bus->isRegistered();
}

control::ControlSnapshot StationCore::state() const
{
    control::ControlSnapshot state;
    state.deviceAddress = m_deviceAddress;
    state.deviceReachable = m_deviceReachable;
    state.reachability = m_deviceReachable       ? control::Reachability::Answering
                         : m_readOutSaysNotFound ? control::Reachability::NotFound
                                                 : control::Reachability::Waiting;
    state.currentPreset = m_currentPresetText;
    if (m_statusPresetNumber >= 0) {
        state.currentPresetNumber = m_statusPresetNumber;
        const int position = device::PresetNumbering::presetListIndexFor(
            m_statusPresetNumber, m_factoryPresetCount, m_userPresetOffset);
        if (position >= 0 && position < m_presetCatalogue.size())
            state.currentPresetPosition = position;
    }
    state.presets.reserve(m_presetCatalogue.size());
    for (const device::PresetCatalogue::Entry &entry : m_presetCatalogue)
        state.presets << entry.text;
    state.output = m_outputMode;
    state.scheduleMode = m_mode == WorkMode::Schedule;
    state.scheduleFile = m_scheduleFileText;
    state.timetableState = timetableState();
    if (m_monitoring)
        state.metrics = m_monitoring->metricsState();
    state.chosenPresetPosition = m_selectedPosition;
    if (m_intendedPreset && m_intendedPreset->value >= 0)
        state.intendedPresetNumber = m_intendedPreset->value;
    if (m_intendedMono)
        state.intendedOutput =
            m_intendedMono->value ? control::OutputMode::Mono : control::OutputMode::Stereo;
    if (m_intendedPreset && m_intendedMono && m_intendedPreset->by != m_intendedMono->by)
        state.intendedBy = m_intendedPreset->by + QStringLiteral(", ") + m_intendedMono->by;
    else if (m_intendedPreset || m_intendedMono)
        state.intendedBy = m_intendedPreset ? m_intendedPreset->by : m_intendedMono->by;
    state.onAirAsIntended = onAirAsIntended();
    return state;
}

void StationCore::publishState()
{
    notifyViews();
    if (!m_bus)
        return;
    // Announced from the bus service's thread.
    control::ControlBusService *bus = m_bus.get();
    QMetaObject::invokeMethod(
        bus, [bus, state = publishedView().state] { bus->control().publish(state); });
}

void StationCore::notifyViews()
{
    {
        const std::lock_guard<std::mutex> lock(m_viewMutex);
        m_view = View{state(), m_selectedPosition, m_monoOn, m_presetCatalogue};
    }
    emit changed();
}

StationCore::View StationCore::publishedView() const
{
    const std::lock_guard<std::mutex> lock(m_viewMutex);
    return m_view;
}

void StationCore::onStationThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, [work = std::move(work)] { platform::runGuarded(work); });
}

void StationCore::abortDeviceRequests()
{
    m_deviceClient.abort();
}

void StationCore::stopTimers()
{
    m_catalogueTimer->setEnabled(false);
    m_statusTimer->setEnabled(false);
    m_scheduleTimer->setEnabled(false);
}

void StationCore::runRequest(journal::CommandSource source, const std::function<void()> &command)
{
    const CommandSourceScope scope(*this, source);
    platform::runGuarded(command);
}

void StationCore::selectPreset(int position)
{
    choosePreset(position);
}

void StationCore::setMono(bool on)
{
    switchMono(on);
}

void StationCore::setScheduleMode(bool on)
{
    switchScheduleMode(on);
}

void StationCore::setScheduleModeOnRequest(bool on, journal::CommandSource source)
{
    runRequest(source, [&] { switchScheduleMode(on); });
}

void StationCore::selectPresetFromMessage(qint64 lParam, journal::CommandSource source)
{
    // Only the low 32 bits count, read as a signed number, as a 32-bit
    // sender's message parameter would be. A changed position sends the
    // preset command before this returns.
    const auto index = static_cast<qint32>(static_cast<quint32>(lParam));
    runRequest(source, [&] { choosePreset(index); });
}

void StationCore::choosePreset(int position)
{
    if (position < 0) {
        // Clears the choice and sends nothing; the device's next report stands.
        if (m_selectedPosition == -1)
            return;
        m_selectedPosition = -1;
        if (m_intendedPreset && m_intendedPreset->origin == IntentOrigin::ByHand)
            forgetPresetIntent(QStringLiteral("choice cleared by ") +
                               journal::sourceName(m_commandSource));
        notifyViews();
        emit presetChosen(-1);
        return;
    }
    const int number = device::PresetNumbering::devicePresetNumberFor(
        position, m_factoryPresetCount, m_userPresetOffset);
    // The entry already chosen sends nothing while the device runs it or a
    // command for it waits; picked again while the device runs another
    // preset, it goes out again.
    const int running = m_presetTakenSinceReport.value_or(m_statusPresetNumber);
    if (position == m_selectedPosition && m_intendedPreset && m_intendedPreset->value == number &&
        (m_intendedPreset->waiting || (m_deviceReachable && running == number)))
        return;
    m_selectedPosition = position;
    intendByHand(PresetChoice{PresetChoice::Kind::ListPosition, position}, std::nullopt);
    notifyViews();
    reconcilePreset(false);
    emit presetChosen(position);
}

void StationCore::setDeviceAddress(const QString &address)
{
    // Every way in checks the address first; this keeps any other caller
    // from storing what would break the requests or the settings file.
    if (const QString refusal = device::DeviceAddress::refusal(address); !refusal.isEmpty()) {
        journal::deviceAddressRefused(journal::sourceName(m_commandSource), refusal);
        return;
    }
    if (address != m_deviceAddress)
        journal::deviceChanged(address, m_deviceAddress, m_commandSource);
    // Stored for the next start, here only: the discovery dialog hands its
    // choice over and writes nothing. A device chosen again leaves the file as it is.
    if (Settings::readText(Settings::Section, Settings::HostIpKey) != address)
        Settings::writeText(Settings::Section, Settings::HostIpKey, address);
    changeDevice(address);
    readPresetCatalogueFromDevice(); // announced below with the rest
    // Its numbering known, the device gets what it should run.
    reconcile();
    // Replaces a slowed-down interval at once; a monitor already at 1000 ms goes on.
    m_statusTimer->setIntervalMs(1000);
    m_statusTimer->setEnabled(true);
    publishState();
}

void StationCore::reloadTimetable()
{
    loadTodaysSchedule();
}

} // namespace talvoris::station
