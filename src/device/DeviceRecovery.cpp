/*
 * Sorts a failed device command by how far its request got, and keeps the flags that tell whether
 * the catalogue is due and the preset numbering known.
 */
#include "device/DeviceRecovery.h"

#include "platform/Failure.h"

namespace talvoris::device {

DeviceRecovery::Delivery DeviceRecovery::deliveryOf(const std::exception &failure)
{
    const auto *known = dynamic_cast<const platform::Failure *>(&failure);
    if (!known)
        return Delivery::Answered;
    switch (known->kind()) {
    case platform::Failure::Kind::Transport:
        return Delivery::Unreached;
    case platform::Failure::Kind::Unanswered:
        return Delivery::SentUnanswered;
    case platform::Failure::Kind::HttpStatus:
    case platform::Failure::Kind::Other:
        break;
    }
    return Delivery::Answered;
}

void DeviceRecovery::catalogueLoaded(bool readTheDevice)
{
    // A failed load makes the catalogue due again but leaves a numbering already learned in force.
    m_catalogueRead = readTheDevice;
    if (readTheDevice)
        m_numberingKnown = true;
}

void DeviceRecovery::deviceChanged()
{
    m_catalogueRead = false;
    m_numberingKnown = false;
}

} // namespace talvoris::device
