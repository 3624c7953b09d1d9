// The station's device control: preset catalogue, status monitor and the
// two commands. The handlers call the logic in src/device and keep what it
// found for the views; every device request blocks this thread.
#include "station/StationCore.h"

#include "device/DeviceRequestLog.h"
#include "device/DeviceWeb.h"
#include "device/PresetCatalogue.h"
#include "device/PresetNumbering.h"
#include "device/StatusMonitor.h"
#include "platform/StableTimer.h"
#include "station/AppPaths.h"

#include <exception>
#include <utility>

namespace {

Journal::CommandOutcome journalOutcome(DeviceRecovery::Delivery delivery)
{
    switch (delivery) {
    case DeviceRecovery::Delivery::Delivered:
        return Journal::CommandOutcome::Taken;
    case DeviceRecovery::Delivery::SentUnanswered:
        return Journal::CommandOutcome::SentUnanswered;
    case DeviceRecovery::Delivery::Unreached:
    case DeviceRecovery::Delivery::Answered:
        break;
    }
    return Journal::CommandOutcome::NotTaken;
}

// The names found go into the settings file's Cache section in one write:
// a load finds up to 48 presets, and every write replaces the whole file.
// ProfileFile turns control characters into blanks, so a name can never add
// or change other lines of the settings file.
void cachePresetNames(const QVector<PresetCatalogue::Entry> &entries)
{
    QList<QPair<QString, QString>> values;
    for (const PresetCatalogue::Entry &entry : entries)
        values.append({QString::number(entry.number), entry.name});
    if (!values.isEmpty())
        Settings::writeTexts(Settings::CacheSection, values);
}

} // namespace

void StationCore::loadPresetCatalogue()
{
    readPresetCatalogueFromDevice();
    publishState();
}

void StationCore::readPresetCatalogueFromDevice(bool quietIfUnchanged)
{
    const QString url = deviceUrl(deviceAddress(), DevicePaths::StatusDocument);
    const DeviceRequestLog::CatalogueRead countedAsCatalogue(m_deviceClient);
    // Until the device has handed over a document, the catalogue counts as not read.
    m_recovery.catalogueLoaded(false);
    try {
        const DeviceDocument document = fetchDeviceDocument(m_deviceClient, url);
        if (!document.hasRoot())
            return;
        m_recovery.catalogueLoaded(true);
        const PresetCatalogue catalogue = readPresetCatalogue(document);

        // A new list has no choice until the device's preset is known.
        m_selectedPosition = -1;
        const QStringList before = std::exchange(m_presetEntries, QStringList());
        for (const PresetCatalogue::Entry &entry : catalogue.entries)
            m_presetEntries << entry.text;
        if (!quietIfUnchanged || m_presetEntries != before)
            Journal::catalogueLoaded(deviceAddress(), int(catalogue.entries.size()));
        cachePresetNames(catalogue.entries);
        if (catalogue.factoryPresetCount) {
            m_factoryPresetCount = *catalogue.factoryPresetCount;
            m_userPresetOffset = PresetNumbering::userPresetOffsetFor(m_factoryPresetCount);
        }
        if (!catalogue.complete || !catalogue.currentPreset)
            return;

        const int k = PresetNumbering::presetListIndexFor(*catalogue.currentPreset,
                                                          m_factoryPresetCount, m_userPresetOffset);
        if (k >= 0 && k < m_presetEntries.size()) {
            m_currentPresetText = m_presetEntries.at(k);
            // Showing what the device already runs sends it no command.
            m_selectedPosition = k;
        } else {
            m_currentPresetText = QString::number(k);
        }
    } catch (const std::exception &) {
        // The load gives up silently; what it did before the failure stays.
    }
}

void StationCore::onCatalogueTimer()
{
    m_catalogueTimer->setEnabled(false);
    loadPresetCatalogue();
    m_statusTimer->setEnabled(true);
}

void StationCore::onStatusTick()
{
    // Read before the poll, which clears it when the device answers.
    const bool wasLost = m_presence.isLost();
    if (pollCurrentPreset())
        catchUpWithDevice(wasLost);
    if (m_outputModePollDue)
        pollOutputMode();
    m_outputModePollDue = !m_outputModePollDue;
    publishState();
}

// The status request; true when the device answered.
bool StationCore::pollCurrentPreset()
{
    const QString statusUrl = deviceUrl(deviceAddress(), DevicePaths::StatusDocument);
    try {
        const DeviceDocument document = fetchDeviceDocument(m_deviceClient, statusUrl);
        m_deviceReachable = true;
        m_presence.answered(deviceAddress());
        if (const auto preset = StatusMonitor::readCurrentPreset(document)) {
            m_statusPresetNumber = *preset;
            m_currentPresetText = PresetNumbering::currentPresetText(
                *preset, m_factoryPresetCount, m_userPresetOffset, int(m_presetEntries.size()),
                [this](int k) { return m_presetEntries.at(k); });
        }
        m_statusTimer->setIntervalMs(StatusMonitor::NormalPollInterval);
        return true;
    } catch (const std::exception &failure) {
        m_statusTimer->setIntervalMs(StatusMonitor::FailurePollInterval);
        m_currentPresetText = DeviceNotFoundText;
        m_deviceReachable = false;
        m_statusPresetNumber = -1;
        m_presence.notFound(deviceAddress(), DevicePresence::causeOf(failure));
        return false;
    }
}

// The device answers: what it is to run goes out first, so that a catalogue
// read afterwards shows what it runs after those commands. Only what it does
// not already report is sent: the preset of this answer, and the output mode
// read at once. cameBack: the answer ends a time of "Device not found.".
void StationCore::catchUpWithDevice(bool cameBack)
{
    // The timetable is asked only when something may go out.
    const bool mayCatchUp = cameBack || m_recovery.pendingPreset() || m_recovery.pendingMono();
    const DeviceRecovery::CatchUp next =
        m_recovery.statusAnswered(cameBack, mayCatchUp ? timetableInForce() : std::nullopt);
    const CommandSourceScope source(*this, Journal::CommandSource::AfterOutage);
    const std::optional<bool> deviceMono = next.mono ? pollOutputMode() : std::nullopt;
    if (next.preset && next.preset->value != m_statusPresetNumber)
        sendPresetCommand(next.preset->value, next.preset->stamp);
    if (next.mono && deviceMono != next.mono->value) {
        const bool mono = next.mono->value;
        if (sendMonoCommand(mono, next.mono->stamp).delivery == DeviceRecovery::Delivery::Delivered)
            m_monoOn = mono; // what the device now runs, without another command
    }
    if (next.loadCatalogue)
        // the status tick announces it
        readPresetCatalogueFromDevice(cameBack && m_presence.lastReturnCounted());
}

std::optional<bool> StationCore::pollOutputMode()
{
    const QString modeUrl = deviceUrl(deviceAddress(), DevicePaths::OutputModeDocument);
    try {
        const DeviceDocument document = fetchDeviceDocument(m_deviceClient, modeUrl);
        if (const auto mode = StatusMonitor::readOutputMode(document)) {
            const bool mono = *mode == StatusMonitor::OutputMode::Mono;
            m_deviceMono = mono;
            m_outputModeText = mono ? QStringLiteral("Mono") : QStringLiteral("Stereo");
            // Following the device sends it no mono command.
            m_monoOn = mono;
            return mono;
        }
    } catch (const std::exception &) {
        // A failed output-mode poll changes nothing.
    }
    return std::nullopt;
}

DeviceRecovery::Outcome StationCore::sendCommand(const QString &path)
{
    try {
        sendDeviceCommand(m_deviceClient, deviceUrl(deviceAddress(), path));
        m_lastCommand = DeviceRecovery::Outcome{};
    } catch (const std::exception &error) {
        // Nothing is shown; the status monitor shows whether the device
        // followed, and the journal keeps why it did not take the command.
        m_lastCommand = DeviceRecovery::Outcome{DeviceRecovery::deliveryOf(error),
                                                QString::fromUtf8(error.what())};
    }
    return *m_lastCommand;
}

DeviceRecovery::Stamp StationCore::commandStamp() const
{
    const auto origin = m_commandSource == Journal::CommandSource::Timetable
                            ? DeviceRecovery::Origin::Timetable
                            : DeviceRecovery::Origin::ByHand;
    return {origin, currentQuarterHour()};
}

// The list entry of a device preset number; empty when the list has none for it.
QString StationCore::presetEntryFor(int devicePresetNumber) const
{
    const int k = PresetNumbering::presetListIndexFor(devicePresetNumber, m_factoryPresetCount,
                                                      m_userPresetOffset);
    return k >= 0 && k < m_presetEntries.size() ? m_presetEntries.at(k) : QString();
}

DeviceRecovery::Outcome StationCore::sendPresetCommand(int devicePresetNumber,
                                                       std::optional<DeviceRecovery::Stamp> stamp)
{
    const DeviceRecovery::Outcome outcome = sendCommand(presetCommandPath(devicePresetNumber));
    m_recovery.presetCommandTried(devicePresetNumber, stamp.value_or(commandStamp()),
                                  outcome.delivery);
    Journal::presetSent(m_commandSource, devicePresetNumber, presetEntryFor(devicePresetNumber),
                        journalOutcome(outcome.delivery), outcome.failure);
    return outcome;
}

DeviceRecovery::Outcome StationCore::sendMonoCommand(bool mono,
                                                     std::optional<DeviceRecovery::Stamp> stamp)
{
    const DeviceRecovery::Outcome outcome = sendCommand(monoCommandPath(mono));
    m_recovery.monoCommandTried(mono, stamp.value_or(commandStamp()), outcome.delivery);
    Journal::monoSent(m_commandSource, mono, journalOutcome(outcome.delivery), outcome.failure);
    return outcome;
}

void StationCore::changeDevice(const QString &address)
{
    if (address == deviceAddress())
        return;
    m_deviceAddress = address;
    // A command belongs to the device it was meant for, in that device's
    // numbering; the new device's catalogue is read before the timetable
    // sends it anything, and its first answer is no "found again".
    noteDropped(m_recovery.dropPending(), QStringLiteral("device changed to ") + address);
    m_recovery.deviceChanged();
    m_presence.forget();
    m_deviceReachable = false;
    m_statusPresetNumber = -1;
    // The timetable's slot in force goes to the new device once its
    // numbering is known.
    m_lastScheduleSlot = -1;
    m_lastScheduleSlotStartMs = -1;
    m_scheduleHeldBack = false;
}

void StationCore::noteDropped(const DeviceRecovery::Dropped &dropped, const QString &reason)
{
    if (dropped.preset)
        Journal::pendingPresetDropped(*dropped.preset, presetEntryFor(*dropped.preset), reason);
    if (dropped.mono)
        Journal::pendingMonoDropped(*dropped.mono, reason);
}

void StationCore::switchMono(bool on)
{
    if (on == m_monoOn)
        return;
    m_monoOn = on;
    notifyViews();
    if (!deviceAddress().isEmpty()) {
        sendMonoCommand(on);
        m_statusTimer->setIntervalMs(StatusMonitor::NormalPollInterval);
    }
    emit monoChosen(on);
}
