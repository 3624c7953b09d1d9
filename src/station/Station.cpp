/*
 * Passes the address check and its length limit through from DeviceAddress, keeping that header
 * out of Station.h.
 */
#include "station/Station.h"

#include "device/DeviceAddress.h"

namespace talvoris::station {

QString Station::deviceAddressRefusal(const QString &address)
{
    return device::DeviceAddress::refusal(address);
}

int Station::deviceAddressMaxLength()
{
    return device::DeviceAddress::MaxLength;
}

} // namespace talvoris::station
