#include "discovery/NetworkInterfaces.h"

#include <QNetworkInterface>

QStringList interfaceListFrom(const QList<AdapterAddresses> &adapters)
{
    QStringList list{AllInterfacesChoice};
    for (const AdapterAddresses &adapter : adapters) {
        if (adapter.loopback)
            continue;
        for (const QHostAddress &address : adapter.addresses) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
                list.append(address.toString());
        }
    }
    return list;
}

QList<AdapterAddresses> systemAdapters()
{
    QList<AdapterAddresses> adapters;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        AdapterAddresses adapter;
        adapter.loopback = iface.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            adapter.addresses.append(entry.ip());
        adapters.append(adapter);
    }
    return adapters;
}

QStringList listNetworkInterfaces()
{
    return interfaceListFrom(systemAdapters());
}

QString localIPv4Address()
{
    return listNetworkInterfaces().value(1);
}
