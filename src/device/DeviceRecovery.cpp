#include "device/DeviceRecovery.h"

#include "platform/Failure.h"

#include <utility>

DeviceRecovery::Delivery DeviceRecovery::deliveryOf(const std::exception &failure)
{
    const auto *known = dynamic_cast<const Failure *>(&failure);
    if (known && known->kind() == Failure::Kind::Transport)
        return Delivery::Unreached;
    return Delivery::Answered;
}

void DeviceRecovery::presetCommandTried(int devicePresetNumber, Delivery delivery)
{
    m_pendingPreset.reset();
    if (delivery == Delivery::Unreached)
        m_pendingPreset = devicePresetNumber;
}

void DeviceRecovery::monoCommandTried(bool mono, Delivery delivery)
{
    m_pendingMono.reset();
    if (delivery == Delivery::Unreached)
        m_pendingMono = mono;
}

DeviceRecovery::CatchUp DeviceRecovery::statusAnswered(bool cameBack)
{
    CatchUp next;
    next.preset = std::exchange(m_pendingPreset, std::nullopt);
    next.mono = std::exchange(m_pendingMono, std::nullopt);
    next.loadCatalogue = cameBack || !m_catalogueRead;
    return next;
}

void DeviceRecovery::catalogueLoaded(bool readTheDevice)
{
    m_catalogueRead = readTheDevice;
}
