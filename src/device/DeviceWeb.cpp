#include "device/DeviceWeb.h"

#include "platform/HttpClient.h"

QString deviceBaseUrl(const QString &deviceAddress)
{
    if (deviceAddress.left(5) == QLatin1String("http:"))
        return deviceAddress;
    return QStringLiteral("http://") + deviceAddress;
}

QString deviceUrl(const QString &deviceAddress, const QString &path)
{
    return deviceBaseUrl(deviceAddress) + path;
}

QString presetCommandPath(int devicePresetNumber)
{
    const QString digits =
        QString::number(static_cast<quint32>(devicePresetNumber), 16).rightJustified(2, u'0');
    return QStringLiteral("/syscmd.cgi?curPST=") + digits;
}

QString monoCommandPath(bool mono)
{
    return mono ? QStringLiteral("/dspcmd.cgi?STG_MONO=01")
                : QStringLiteral("/dspcmd.cgi?STG_MONO=00");
}

DeviceDocument fetchDeviceDocument(HttpClient &client, const QString &url)
{
    return DeviceDocument::parse(client.get(url));
}

void sendDeviceCommand(HttpClient &client, const QString &url)
{
    client.get(url);
}
