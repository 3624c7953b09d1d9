#include "device/DeviceRecovery.h"

#include "platform/Failure.h"

#include <utility>

namespace {

using Origin = DeviceRecovery::Origin;

// What one kind of command the device is to get when it answers.
template <typename T>
std::optional<DeviceRecovery::Pending<T>>
wantedAfterAnswer(const std::optional<DeviceRecovery::Pending<T>> &pending, bool cameBack,
                  const std::optional<DeviceRecovery::InForce> &timetable,
                  const std::optional<T> &inForce)
{
    const bool byHand = pending && pending->stamp.origin == Origin::ByHand;
    if (!timetable)
        return byHand ? pending : std::nullopt;
    // A choice by hand holds until the next quarter hour, and wherever the
    // timetable says nothing of its kind.
    if (byHand &&
        ((pending->stamp.period != -1 && pending->stamp.period == timetable->period) || !inForce))
        return pending;
    if ((cameBack || pending) && inForce)
        return DeviceRecovery::Pending<T>{*inForce, {Origin::Timetable, timetable->period}};
    return std::nullopt;
}

} // namespace

DeviceRecovery::Delivery DeviceRecovery::deliveryOf(const std::exception &failure)
{
    const auto *known = dynamic_cast<const Failure *>(&failure);
    if (!known)
        return Delivery::Answered;
    switch (known->kind()) {
    case Failure::Kind::Transport:
        return Delivery::Unreached;
    case Failure::Kind::Unanswered:
        return Delivery::SentUnanswered;
    case Failure::Kind::HttpStatus:
    case Failure::Kind::Other:
        break;
    }
    return Delivery::Answered;
}

void DeviceRecovery::presetCommandTried(int devicePresetNumber, Stamp stamp, Delivery delivery)
{
    m_pendingPreset.reset();
    if (delivery == Delivery::Unreached)
        m_pendingPreset = Pending<int>{devicePresetNumber, stamp};
}

void DeviceRecovery::monoCommandTried(bool mono, Stamp stamp, Delivery delivery)
{
    m_pendingMono.reset();
    if (delivery == Delivery::Unreached)
        m_pendingMono = Pending<bool>{mono, stamp};
}

DeviceRecovery::Dropped DeviceRecovery::dropPending()
{
    Dropped dropped;
    if (m_pendingPreset)
        dropped.preset = std::exchange(m_pendingPreset, std::nullopt)->value;
    if (m_pendingMono)
        dropped.mono = std::exchange(m_pendingMono, std::nullopt)->value;
    return dropped;
}

DeviceRecovery::Dropped DeviceRecovery::dropPendingOf(Origin origin)
{
    Dropped dropped;
    if (m_pendingPreset && m_pendingPreset->stamp.origin == origin)
        dropped.preset = std::exchange(m_pendingPreset, std::nullopt)->value;
    if (m_pendingMono && m_pendingMono->stamp.origin == origin)
        dropped.mono = std::exchange(m_pendingMono, std::nullopt)->value;
    return dropped;
}

DeviceRecovery::Dropped DeviceRecovery::replacePendingWithTimetable(std::optional<int> preset,
                                                                    std::optional<bool> mono,
                                                                    qint64 period)
{
    const Stamp timetable{Origin::Timetable, period};
    Dropped dropped;
    if (m_pendingPreset) {
        if (m_pendingPreset->value != preset)
            dropped.preset = m_pendingPreset->value;
        m_pendingPreset.reset();
        if (preset)
            m_pendingPreset = Pending<int>{*preset, timetable};
    }
    if (m_pendingMono) {
        if (m_pendingMono->value != mono)
            dropped.mono = m_pendingMono->value;
        m_pendingMono.reset();
        if (mono)
            m_pendingMono = Pending<bool>{*mono, timetable};
    }
    return dropped;
}

DeviceRecovery::CatchUp DeviceRecovery::statusAnswered(bool cameBack,
                                                       const std::optional<InForce> &timetable)
{
    CatchUp next;
    next.preset = wantedAfterAnswer<int>(m_pendingPreset, cameBack, timetable,
                                         timetable ? timetable->preset : std::nullopt);
    next.mono = wantedAfterAnswer<bool>(m_pendingMono, cameBack, timetable,
                                        timetable ? timetable->mono : std::nullopt);
    m_pendingPreset.reset();
    m_pendingMono.reset();
    next.loadCatalogue = cameBack || !m_catalogueRead;
    return next;
}

void DeviceRecovery::catalogueLoaded(bool readTheDevice)
{
    m_catalogueRead = readTheDevice;
    if (readTheDevice)
        m_numberingKnown = true;
}

void DeviceRecovery::deviceChanged()
{
    m_catalogueRead = false;
    m_numberingKnown = false;
}
