#include "DeviceWeb.h"

#include "HttpClient.h"

QString DeviceBaseUrl(const QString &deviceAddress)
{
    if (deviceAddress.left(5) == QLatin1String("http:"))
        return deviceAddress;
    return QStringLiteral("http://") + deviceAddress;
}

QString DeviceUrl(const QString &deviceAddress, const QString &path)
{
    return DeviceBaseUrl(deviceAddress) + path;
}

QString PresetCommandPath(int devicePresetNumber)
{
    const QString digits =
        QString::number(static_cast<quint32>(devicePresetNumber), 16).rightJustified(2, u'0');
    return QStringLiteral("/syscmd.cgi?curPST=") + digits;
}

QString MonoCommandPath(bool mono)
{
    return mono ? QStringLiteral("/dspcmd.cgi?STG_MONO=01")
                : QStringLiteral("/dspcmd.cgi?STG_MONO=00");
}

DeviceDocument FetchDeviceDocument(HttpClient &client, const QString &url)
{
    return DeviceDocument::parse(client.get(url));
}

void SendDeviceCommand(HttpClient &client, const QString &url)
{
    client.get(url);
}
