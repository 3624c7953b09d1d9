#include "device/DeviceRecovery.h"

#include "platform/Failure.h"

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
