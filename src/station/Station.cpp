#include "station/Station.h"

#include "device/DeviceAddress.h"

QString Station::deviceAddressRefusal(const QString &address)
{
    return DeviceAddress::refusal(address);
}

int Station::deviceAddressMaxLength()
{
    return DeviceAddress::MaxLength;
}
