// The station's device control: preset catalogue, status monitor and the
// two commands. The handlers call the logic in src/device and keep what it
// found for the views; every device request blocks this thread.
#include "station/StationCore.h"

#include "control/ControlBusService.h"
#include "device/DeviceRequestLog.h"
#include "device/DeviceWeb.h"
#include "device/PresetCatalogue.h"
#include "device/PresetNumbering.h"
#include "device/StatusMonitor.h"
#include "platform/StableTimer.h"
#include "station/AppPaths.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace talvoris::station {

namespace {

journal::CommandOutcome journalOutcome(device::DeviceRecovery::Delivery delivery)
{
    switch (delivery) {
    case device::DeviceRecovery::Delivery::Delivered:
        return journal::CommandOutcome::Taken;
    case device::DeviceRecovery::Delivery::SentUnanswered:
        return journal::CommandOutcome::SentUnanswered;
    case device::DeviceRecovery::Delivery::Unreached:
    case device::DeviceRecovery::Delivery::Answered:
        break;
    }
    return journal::CommandOutcome::NotTaken;
}

// Whether two readings give the same preset list.
bool sameEntryTexts(const QVector<device::PresetCatalogue::Entry> &a,
                    const QVector<device::PresetCatalogue::Entry> &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const device::PresetCatalogue::Entry &x,
                         const device::PresetCatalogue::Entry &y) { return x.text == y.text; });
}

// The names found go into the settings file's Cache section in one write:
// a load finds up to 48 presets, and every write replaces the whole file.
// ProfileFile turns control characters into blanks, so a name can never add
// or change other lines of the settings file.
void cachePresetNames(const QVector<device::PresetCatalogue::Entry> &entries)
{
    QList<QPair<QString, QString>> values;
    for (const device::PresetCatalogue::Entry &entry : entries)
        values.append({QString::number(entry.number), entry.name});
    if (!values.isEmpty())
        Settings::writeTexts(Settings::CacheSection, values);
}

// An intent meets a device that has heard nothing of it yet.
template <typename T> void startAfresh(Intended<T> &intended)
{
    intended.waiting = false;
    intended.sent = false;
    intended.sentAgainst.reset();
    intended.seenOnAir = false;
}

} // namespace

void StationCore::loadPresetCatalogue()
{
    readPresetCatalogueFromDevice();
    publishState();
}

void StationCore::readPresetCatalogueFromDevice(bool quietIfUnchanged)
{
    const QString url = device::deviceUrl(deviceAddress(), device::DevicePaths::StatusDocument);
    const device::DeviceRequestLog::CatalogueRead countedAsCatalogue(m_deviceClient);
    // Until the device has handed over a document, the catalogue counts as not read.
    m_recovery.catalogueLoaded(false);
    try {
        const platform::DeviceDocument document = device::fetchDeviceDocument(m_deviceClient, url);
        if (!document.hasRoot())
            return;
        m_recovery.catalogueLoaded(true);
        const device::PresetCatalogue catalogue = device::readPresetCatalogue(document);

        // A new list has no choice until the device's preset is known.
        m_selectedPosition = -1;
        const QVector<device::PresetCatalogue::Entry> before =
            std::exchange(m_presetCatalogue, catalogue.entries);
        if (!quietIfUnchanged || !sameEntryTexts(m_presetCatalogue, before))
            journal::catalogueLoaded(deviceAddress(), int(catalogue.entries.size()));
        cachePresetNames(catalogue.entries);
        if (catalogue.factoryPresetCount) {
            m_factoryPresetCount = *catalogue.factoryPresetCount;
            m_userPresetOffset = device::PresetNumbering::userPresetOffsetFor(m_factoryPresetCount);
        }
        // The numbering is known now: what was chosen by list position or
        // timetable code stands for this device's preset.
        resolvePresetIntent();
        if (!catalogue.complete || !catalogue.currentPreset)
            return;

        const int k = device::PresetNumbering::presetListIndexFor(
            *catalogue.currentPreset, m_factoryPresetCount, m_userPresetOffset);
        if (k >= 0 && k < m_presetCatalogue.size()) {
            m_currentPresetText = m_presetCatalogue.at(k).text;
            // Showing what the device already runs sends it no command.
            m_selectedPosition = k;
        } else {
            m_currentPresetText = QString::number(k);
        }
        m_readOutSaysNotFound = false;
        // The catalogue is a status document too: it says what the device runs.
        const int previous = m_deviceReachable && m_reportsUnbroken ? m_statusPresetNumber : -1;
        m_deviceReachable = true;
        m_reportsUnbroken = true;
        m_presetTakenSinceReport.reset();
        m_statusPresetNumber = *catalogue.currentPreset;
        m_lastReportedPreset = m_statusPresetNumber;
        observePresetReport(m_statusPresetNumber,
                            previous >= 0 && previous != m_statusPresetNumber);
        // The list shows the station's choice where it has one.
        if (m_intendedPreset && m_intendedPreset->origin != IntentOrigin::Device)
            m_selectedPosition = intendedPosition();
    } catch (const std::exception &) {
        // The load gives up silently; what it did before the failure stays.
    }
}

void StationCore::onCatalogueTimer()
{
    m_catalogueTimer->setEnabled(false);
    readPresetCatalogueFromDevice();
    // Its numbering known, the device gets what it should run.
    reconcile();
    publishState();
    m_statusTimer->setEnabled(true);
}

void StationCore::onStatusTick()
{
    // Read before the poll, which clears it when the device answers.
    const bool cameBack = m_presence.isLost();
    const bool numberingKnown = m_recovery.numberingKnown();
    if (pollCurrentPreset()) {
        // What the device runs of both kinds is known before anything is
        // sent after a break.
        if (numberingKnown && m_intendedMono && !m_monoReportFresh)
            pollOutputMode();
        // A device whose numbering is not known yet is read first: nothing
        // goes to it before. One that came back gets what it should run
        // first, so that the catalogue read afterwards shows it running that.
        if (!numberingKnown)
            readPresetCatalogueFromDevice();
        reconcile(cameBack);
        if (numberingKnown && m_recovery.catalogueDueAtAnswer(cameBack))
            // the status tick announces it
            readPresetCatalogueFromDevice(cameBack && m_presence.lastReturnCounted());
    }
    if (m_outputModePollDue) {
        pollOutputMode();
        if (m_deviceReachable)
            reconcileMono(false);
    }
    m_outputModePollDue = !m_outputModePollDue;
    publishState();
}

// The status request; true when the device answered.
bool StationCore::pollCurrentPreset()
{
    const QString statusUrl =
        device::deviceUrl(deviceAddress(), device::DevicePaths::StatusDocument);
    try {
        const platform::DeviceDocument document =
            device::fetchDeviceDocument(m_deviceClient, statusUrl);
        // A report is a change watched on the device only when the one
        // before it came from an answer without a break in between.
        // (A preset it took since is what it ran last.)
        const int previous = m_deviceReachable && m_reportsUnbroken
                                 ? m_presetTakenSinceReport.value_or(m_statusPresetNumber)
                                 : -1;
        m_deviceReachable = true;
        m_reportsUnbroken = true;
        m_presetTakenSinceReport.reset();
        m_presence.answered(deviceAddress());
        if (const auto preset = device::StatusMonitor::readCurrentPreset(document)) {
            m_statusPresetNumber = *preset;
            m_lastReportedPreset = *preset;
            m_currentPresetText = device::PresetNumbering::currentPresetText(
                *preset, m_factoryPresetCount, m_userPresetOffset, int(m_presetCatalogue.size()),
                [this](int k) { return m_presetCatalogue.at(k).text; });
            m_readOutSaysNotFound = false;
            observePresetReport(*preset, previous >= 0 && previous != *preset);
        }
        m_statusTimer->setIntervalMs(device::StatusMonitor::NormalPollInterval);
        return true;
    } catch (const std::exception &failure) {
        m_statusTimer->setIntervalMs(device::StatusMonitor::FailurePollInterval);
        m_currentPresetText = control::ControlBus::DeviceNotFoundText;
        m_readOutSaysNotFound = true;
        m_deviceReachable = false;
        m_statusPresetNumber = -1;
        m_presetTakenSinceReport.reset();
        m_monoTakenSinceReport.reset();
        // Whatever the device reports after this may have changed unseen.
        m_monoReportFresh = false;
        lostSightOfTheDevice();
        m_presence.notFound(deviceAddress(), device::DevicePresence::causeOf(failure));
        return false;
    }
}

std::optional<bool> StationCore::pollOutputMode()
{
    const QString modeUrl =
        device::deviceUrl(deviceAddress(), device::DevicePaths::OutputModeDocument);
    try {
        const platform::DeviceDocument document =
            device::fetchDeviceDocument(m_deviceClient, modeUrl);
        if (const auto mode = device::StatusMonitor::readOutputMode(document)) {
            const bool mono = *mode == device::StatusMonitor::OutputMode::Mono;
            const bool watched = m_monoReportFresh && m_deviceMono && *m_deviceMono != mono;
            m_deviceMono = mono;
            m_lastReportedMono = mono;
            m_monoTakenSinceReport.reset();
            m_monoReportFresh = m_deviceReachable;
            observeMonoReport(mono, watched);
            m_outputMode = mono ? control::OutputMode::Mono : control::OutputMode::Stereo;
            // Following the device sends it no mono command.
            m_monoOn = mono;
            return mono;
        }
    } catch (const std::exception &) {
        // A failed output-mode poll changes nothing.
    }
    return std::nullopt;
}

device::DeviceRecovery::Outcome StationCore::sendCommand(const QString &path)
{
    try {
        device::sendDeviceCommand(m_deviceClient, device::deviceUrl(deviceAddress(), path));
        m_lastCommand = device::DeviceRecovery::Outcome{};
    } catch (const std::exception &error) {
        // Nothing is shown; the status monitor shows whether the device
        // followed, and the journal keeps why it did not take the command.
        m_lastCommand = device::DeviceRecovery::Outcome{device::DeviceRecovery::deliveryOf(error),
                                                        QString::fromUtf8(error.what())};
    }
    return *m_lastCommand;
}

// The list entry of a device preset number; empty when the list has none for it.
QString StationCore::presetEntryFor(int devicePresetNumber) const
{
    const int k = device::PresetNumbering::presetListIndexFor(
        devicePresetNumber, m_factoryPresetCount, m_userPresetOffset);
    return k >= 0 && k < m_presetCatalogue.size() ? m_presetCatalogue.at(k).text : QString();
}

device::DeviceRecovery::Outcome StationCore::sendPresetCommand(int devicePresetNumber,
                                                               journal::CommandSource source,
                                                               const QString &why)
{
    const device::DeviceRecovery::Outcome outcome =
        sendCommand(device::presetCommandPath(devicePresetNumber));
    if (outcome.delivery == device::DeviceRecovery::Delivery::Unreached)
        m_reportsUnbroken = false; // it may change unseen until it answers again
    if (outcome.delivery != device::DeviceRecovery::Delivery::Unreached)
        noteCommandSentWhole(false, devicePresetNumber);
    journal::presetSent(source, why, devicePresetNumber, presetEntryFor(devicePresetNumber),
                        journalOutcome(outcome.delivery), outcome.failure);
    if (journalOutcome(outcome.delivery) == journal::CommandOutcome::NotTaken)
        tellCommandNotTaken(false, source);
    return outcome;
}

device::DeviceRecovery::Outcome
StationCore::sendMonoCommand(bool mono, journal::CommandSource source, const QString &why)
{
    const device::DeviceRecovery::Outcome outcome = sendCommand(device::monoCommandPath(mono));
    if (outcome.delivery == device::DeviceRecovery::Delivery::Unreached) {
        m_reportsUnbroken = false;
        m_monoReportFresh = false;
    }
    if (outcome.delivery != device::DeviceRecovery::Delivery::Unreached)
        noteCommandSentWhole(true, mono ? 1 : 0);
    journal::monoSent(source, why, mono, journalOutcome(outcome.delivery), outcome.failure);
    if (journalOutcome(outcome.delivery) == journal::CommandOutcome::NotTaken)
        tellCommandNotTaken(true, source);
    // The status monitor shows soon whether the device followed.
    m_statusTimer->setIntervalMs(device::StatusMonitor::NormalPollInterval);
    return outcome;
}

void StationCore::tellCommandNotTaken(bool mono, journal::CommandSource source)
{
    // The views of this process and those attached over the bus.
    emit commandNotTaken(mono, source);
    if (control::ControlBusService *bus = m_bus.get())
        QMetaObject::invokeMethod(
            bus, [bus, mono, source] { bus->control().announceCommandNotTaken(mono, source); });
}

void StationCore::changeDevice(const QString &address)
{
    if (address == deviceAddress())
        return;
    m_deviceAddress = address;
    // A command belongs to the device it was meant for, in that device's
    // numbering; the new device's catalogue is read before anything is sent
    // to it, and its first answer is no "found again".
    const QString reason = QStringLiteral("device changed to ") + address;
    m_recovery.deviceChanged();
    m_presence.forget();
    m_deviceReachable = false;
    m_statusPresetNumber = -1;
    m_lastReportedPreset = -1;
    m_lastReportedMono.reset();
    m_monoReportFresh = false;
    m_deviceMono.reset();
    m_recentCommands.clear();
    m_presetTakenSinceReport.reset();
    m_monoTakenSinceReport.reset();
    if (m_mode == WorkMode::Schedule) {
        // What should be on air stays, and goes to the new device once its
        // numbering is known; what waited for the old one is dropped.
        if (m_intendedPreset) {
            if (m_intendedPreset->waiting)
                journal::pendingPresetDropped(m_intendedPreset->value,
                                              presetEntryFor(m_intendedPreset->value), reason);
            startAfresh(*m_intendedPreset);
        }
        if (m_intendedMono) {
            if (m_intendedMono->waiting)
                journal::pendingMonoDropped(m_intendedMono->value, reason);
            startAfresh(*m_intendedMono);
        }
    } else {
        // In manual mode the new device's own state is what it should run.
        forgetPresetIntent(reason);
        forgetMonoIntent(reason);
    }
}

void StationCore::switchMono(bool on)
{
    if (on == m_monoOn && (!m_deviceReachable || m_deviceMono == on))
        return;
    m_monoOn = on;
    notifyViews();
    intendByHand(std::nullopt, on);
    reconcileMono(false);
    emit monoChosen(on);
}

} // namespace talvoris::station
