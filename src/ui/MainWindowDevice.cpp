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

void MainWindow::LoadPresetCatalogue()
{
    loadPresetCatalogue();
    publishState();
}

void MainWindow::loadPresetCatalogue()
{
    const QString url = deviceUrl(DeviceAddress(), DevicePaths::StatusDocument);
    // Until the device has handed over a document, the catalogue counts as not read.
    Recovery.catalogueLoaded(false);
    try {
        const DeviceDocument document = fetchDeviceDocument(IdHTTP1, url);
        if (!document.hasRoot())
            return;
        Recovery.catalogueLoaded(true);
        const PresetCatalogue catalogue = readPresetCatalogue(document);

        ComboBox_Programs->clearEntries();
        m_presetEntries.clear();
        for (const PresetCatalogue::Entry &entry : catalogue.entries) {
            ComboBox_Programs->addItem(entry.text);
            m_presetEntries << entry.text;
        }
        Journal::catalogueLoaded(DeviceAddress(), int(catalogue.entries.size()));
        cachePresetNames(catalogue.entries);
        // QComboBox shows its first entry once it has one; show "no selection"
        // again until the device's preset is known.
        silentUpdate(ComboBox_Programs,
                     [](PresetComboBox *list) { list->setSelectedIndex(list->selectedIndex()); });
        if (catalogue.factoryPresetCount) {
            FactoryPresetCount = *catalogue.factoryPresetCount;
            UserPresetOffset = PresetNumbering::userPresetOffsetFor(FactoryPresetCount);
        }
        if (!catalogue.complete || !catalogue.currentPreset)
            return;

        const int k = PresetNumbering::presetListIndexFor(*catalogue.currentPreset,
                                                          FactoryPresetCount, UserPresetOffset);
        if (k >= 0 && k < ComboBox_Programs->count()) {
            LabelNumPrograma->setText(ComboBox_Programs->itemText(k));
            // Showing what the device already runs must not send it a command.
            silentUpdate(ComboBox_Programs,
                         [k](PresetComboBox *list) { list->setSelectedIndex(k); });
        } else {
            LabelNumPrograma->setText(QString::number(k));
        }
    } catch (const std::exception &) {
        // The load gives up silently; what it did before the failure stays.
    }
}

void MainWindow::Timer_LoadProgramsTimer()
{
    Timer_LoadPrograms->setEnabled(false);
    LoadPresetCatalogue();
    Timer_UpdateStatus->setEnabled(true);
}

void MainWindow::Timer_UpdateStatusTimer()
{
    if (pollCurrentPreset())
        catchUpWithDevice();
    if (OutputModePollDue)
        pollOutputMode();
    OutputModePollDue = !OutputModePollDue;
    publishState();
}

// The status request; true when the device answered.
bool MainWindow::pollCurrentPreset()
{
    const QString statusUrl = deviceUrl(DeviceAddress(), DevicePaths::StatusDocument);
    try {
        const DeviceDocument document = fetchDeviceDocument(IdHTTP1, statusUrl);
        m_deviceReachable = true;
        Presence.answered(DeviceAddress());
        if (const auto preset = StatusMonitor::readCurrentPreset(document)) {
            m_statusPresetNumber = *preset;
            LabelNumPrograma->setText(PresetNumbering::currentPresetText(
                *preset, FactoryPresetCount, UserPresetOffset, ComboBox_Programs->count(),
                [this](int k) { return ComboBox_Programs->itemText(k); }));
        }
        Timer_UpdateStatus->setIntervalMs(StatusMonitor::NormalPollInterval);
        return true;
    } catch (const std::exception &) {
        Timer_UpdateStatus->setIntervalMs(StatusMonitor::FailurePollInterval);
        LabelNumPrograma->setText(DeviceNotFoundText);
        m_deviceReachable = false;
        m_statusPresetNumber = -1;
        Presence.notFound(DeviceAddress());
        Recovery.statusFailed();
        return false;
    }
}

// The device answers: what it missed while it was away goes out first, so
// that a catalogue read afterwards shows what it runs after those commands.
void MainWindow::catchUpWithDevice()
{
    const DeviceRecovery::CatchUp next = Recovery.statusAnswered();
    const CommandSourceScope source(*this, Journal::CommandSource::AfterOutage);
    if (next.preset)
        sendPresetCommand(*next.preset);
    if (next.mono)
        sendMonoCommand(*next.mono);
    if (next.loadCatalogue)
        LoadPresetCatalogue();
}

void MainWindow::pollOutputMode()
{
    const QString modeUrl = deviceUrl(DeviceAddress(), DevicePaths::OutputModeDocument);
    try {
        const DeviceDocument document = fetchDeviceDocument(IdHTTP1, modeUrl);
        if (const auto mode = StatusMonitor::readOutputMode(document)) {
            const bool mono = *mode == StatusMonitor::OutputMode::Mono;
            Label_FM_Output_Mode_Value->setText(mono ? QStringLiteral("Mono")
                                                     : QStringLiteral("Stereo"));
            // Following the device must not send it the mono command.
            if (SwitchMono->isOn() != mono)
                silentUpdate(SwitchMono, [mono](SwitchControl *s) { s->setOn(mono); });
        }
    } catch (const std::exception &) {
        // A failed output-mode poll changes nothing.
    }
}

DeviceRecovery::Delivery MainWindow::sendCommand(const QString &path, QString *failure)
{
    try {
        sendDeviceCommand(IdHTTP1, deviceUrl(DeviceAddress(), path));
        return DeviceRecovery::Delivery::Delivered;
    } catch (const std::exception &error) {
        // Nothing is shown; the status monitor shows whether the device
        // followed, and the journal keeps why it did not take the command.
        *failure = QString::fromUtf8(error.what());
        return DeviceRecovery::deliveryOf(error);
    }
}

// The list entry of a device preset number; empty when the list has none for it.
QString MainWindow::presetEntryFor(int devicePresetNumber) const
{
    const int k = PresetNumbering::presetListIndexFor(devicePresetNumber, FactoryPresetCount,
                                                      UserPresetOffset);
    return k >= 0 && k < ComboBox_Programs->count() ? ComboBox_Programs->itemText(k) : QString();
}

void MainWindow::sendPresetCommand(int devicePresetNumber)
{
    QString failure;
    const DeviceRecovery::Delivery delivery =
        sendCommand(presetCommandPath(devicePresetNumber), &failure);
    Recovery.presetCommandTried(devicePresetNumber, delivery);
    Journal::presetSent(CommandSource, devicePresetNumber, presetEntryFor(devicePresetNumber),
                        delivery == DeviceRecovery::Delivery::Delivered, failure);
}

void MainWindow::sendMonoCommand(bool mono)
{
    QString failure;
    const DeviceRecovery::Delivery delivery = sendCommand(monoCommandPath(mono), &failure);
    Recovery.monoCommandTried(mono, delivery);
    Journal::monoSent(CommandSource, mono, delivery == DeviceRecovery::Delivery::Delivered,
                      failure);
}

void MainWindow::ComboBox_ProgramsChange()
{
    const int index = ComboBox_Programs->selectedIndex();
    if (index < 0)
        return;
    sendPresetCommand(
        PresetNumbering::devicePresetNumberFor(index, FactoryPresetCount, UserPresetOffset));
}

void MainWindow::SwitchMonoSwitch()
{
    if (DeviceAddress().isEmpty())
        return;
    sendMonoCommand(SwitchMono->isOn());
    Timer_UpdateStatus->setIntervalMs(StatusMonitor::NormalPollInterval);
}
