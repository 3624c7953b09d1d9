// The main window's device control: preset catalogue, status monitor and the
// two commands. The handlers read their controls, call the logic in
// src/device and show the result; every device request blocks this thread.
#include "ui/MainWindow.h"

#include "app/AppPaths.h"
#include "device/DeviceWeb.h"
#include "device/PresetCatalogue.h"
#include "device/PresetNumbering.h"
#include "device/StatusMonitor.h"
#include "platform/PresetComboBox.h"
#include "platform/SilentUpdate.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"

#include <QLabel>

#include <exception>

namespace {

const QString DeviceNotFoundText = QStringLiteral("Device not found.");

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

void MainWindow::loadPresetCatalogue()
{
    readPresetCatalogueFromDevice();
    publishState();
}

void MainWindow::readPresetCatalogueFromDevice()
{
    const QString url = deviceUrl(deviceAddress(), DevicePaths::StatusDocument);
    // Until the device has handed over a document, the catalogue counts as not read.
    m_recovery.catalogueLoaded(false);
    try {
        const DeviceDocument document = fetchDeviceDocument(m_deviceClient, url);
        if (!document.hasRoot())
            return;
        m_recovery.catalogueLoaded(true);
        const PresetCatalogue catalogue = readPresetCatalogue(document);

        m_presetList->clearEntries();
        m_presetEntries.clear();
        for (const PresetCatalogue::Entry &entry : catalogue.entries) {
            m_presetList->addItem(entry.text);
            m_presetEntries << entry.text;
        }
        Journal::catalogueLoaded(deviceAddress(), int(catalogue.entries.size()));
        cachePresetNames(catalogue.entries);
        // QComboBox shows its first entry once it has one; show "no selection"
        // again until the device's preset is known.
        silentUpdate(m_presetList,
                     [](PresetComboBox *list) { list->setSelectedIndex(list->selectedIndex()); });
        if (catalogue.factoryPresetCount) {
            m_factoryPresetCount = *catalogue.factoryPresetCount;
            m_userPresetOffset = PresetNumbering::userPresetOffsetFor(m_factoryPresetCount);
        }
        if (!catalogue.complete || !catalogue.currentPreset)
            return;

        const int k = PresetNumbering::presetListIndexFor(*catalogue.currentPreset,
                                                          m_factoryPresetCount, m_userPresetOffset);
        if (k >= 0 && k < m_presetList->count()) {
            m_currentPresetLabel->setText(m_presetList->itemText(k));
            // Showing what the device already runs must not send it a command.
            silentUpdate(m_presetList, [k](PresetComboBox *list) { list->setSelectedIndex(k); });
        } else {
            m_currentPresetLabel->setText(QString::number(k));
        }
    } catch (const std::exception &) {
        // The load gives up silently; what it did before the failure stays.
    }
}

void MainWindow::onCatalogueTimer()
{
    m_catalogueTimer->setEnabled(false);
    loadPresetCatalogue();
    m_statusTimer->setEnabled(true);
}

void MainWindow::onStatusTick()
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
bool MainWindow::pollCurrentPreset()
{
    const QString statusUrl = deviceUrl(deviceAddress(), DevicePaths::StatusDocument);
    try {
        const DeviceDocument document = fetchDeviceDocument(m_deviceClient, statusUrl);
        m_deviceReachable = true;
        m_presence.answered(deviceAddress());
        if (const auto preset = StatusMonitor::readCurrentPreset(document)) {
            m_statusPresetNumber = *preset;
            m_currentPresetLabel->setText(PresetNumbering::currentPresetText(
                *preset, m_factoryPresetCount, m_userPresetOffset, m_presetList->count(),
                [this](int k) { return m_presetList->itemText(k); }));
        }
        m_statusTimer->setIntervalMs(StatusMonitor::NormalPollInterval);
        return true;
    } catch (const std::exception &) {
        m_statusTimer->setIntervalMs(StatusMonitor::FailurePollInterval);
        m_currentPresetLabel->setText(DeviceNotFoundText);
        m_deviceReachable = false;
        m_statusPresetNumber = -1;
        m_presence.notFound(deviceAddress());
        return false;
    }
}

// The device answers: what it missed while it was away goes out first, so
// that a catalogue read afterwards shows what it runs after those commands.
// cameBack: the answer ends a time of "Device not found.".
void MainWindow::catchUpWithDevice(bool cameBack)
{
    const DeviceRecovery::CatchUp next = m_recovery.statusAnswered(cameBack);
    const CommandSourceScope source(*this, Journal::CommandSource::AfterOutage);
    if (next.preset)
        sendPresetCommand(*next.preset);
    if (next.mono)
        sendMonoCommand(*next.mono);
    if (next.loadCatalogue)
        readPresetCatalogueFromDevice(); // the status tick announces it
}

void MainWindow::pollOutputMode()
{
    const QString modeUrl = deviceUrl(deviceAddress(), DevicePaths::OutputModeDocument);
    try {
        const DeviceDocument document = fetchDeviceDocument(m_deviceClient, modeUrl);
        if (const auto mode = StatusMonitor::readOutputMode(document)) {
            const bool mono = *mode == StatusMonitor::OutputMode::Mono;
            m_deviceMono = mono;
            m_outputModeLabel->setText(mono ? QStringLiteral("Mono") : QStringLiteral("Stereo"));
            // Following the device must not send it the mono command.
            if (m_monoSwitch->isOn() != mono)
                silentUpdate(m_monoSwitch, [mono](SwitchControl *s) { s->setOn(mono); });
        }
    } catch (const std::exception &) {
        // A failed output-mode poll changes nothing.
    }
}

DeviceRecovery::Delivery MainWindow::sendCommand(const QString &path, QString *failure)
{
    try {
        sendDeviceCommand(m_deviceClient, deviceUrl(deviceAddress(), path));
        m_lastCommand = SentCommand{DeviceRecovery::Delivery::Delivered, QString()};
        return DeviceRecovery::Delivery::Delivered;
    } catch (const std::exception &error) {
        // Nothing is shown; the status monitor shows whether the device
        // followed, and the journal keeps why it did not take the command.
        *failure = QString::fromUtf8(error.what());
        m_lastCommand = SentCommand{DeviceRecovery::deliveryOf(error), *failure};
        return m_lastCommand->delivery;
    }
}

// The list entry of a device preset number; empty when the list has none for it.
QString MainWindow::presetEntryFor(int devicePresetNumber) const
{
    const int k = PresetNumbering::presetListIndexFor(devicePresetNumber, m_factoryPresetCount,
                                                      m_userPresetOffset);
    return k >= 0 && k < m_presetList->count() ? m_presetList->itemText(k) : QString();
}

void MainWindow::sendPresetCommand(int devicePresetNumber)
{
    QString failure;
    const DeviceRecovery::Delivery delivery =
        sendCommand(presetCommandPath(devicePresetNumber), &failure);
    m_recovery.presetCommandTried(devicePresetNumber, delivery);
    Journal::presetSent(m_commandSource, devicePresetNumber, presetEntryFor(devicePresetNumber),
                        delivery == DeviceRecovery::Delivery::Delivered, failure);
}

void MainWindow::sendMonoCommand(bool mono)
{
    QString failure;
    const DeviceRecovery::Delivery delivery = sendCommand(monoCommandPath(mono), &failure);
    m_recovery.monoCommandTried(mono, delivery);
    Journal::monoSent(m_commandSource, mono, delivery == DeviceRecovery::Delivery::Delivered,
                      failure);
}

void MainWindow::onPresetListChanged()
{
    const int index = m_presetList->selectedIndex();
    if (index < 0)
        return;
    sendPresetCommand(
        PresetNumbering::devicePresetNumberFor(index, m_factoryPresetCount, m_userPresetOffset));
}

void MainWindow::onMonoSwitched()
{
    if (deviceAddress().isEmpty())
        return;
    sendMonoCommand(m_monoSwitch->isOn());
    m_statusTimer->setIntervalMs(StatusMonitor::NormalPollInterval);
}
