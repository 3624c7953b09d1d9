#include "discovery/DiscoveryReply.h"

namespace talvoris::discovery {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// Reads one field from position j up to (not including) the CR that ends it,
// or the end of the datagram, and keeps at most `limit` of its bytes.
QByteArray readField(const QByteArray &b, qsizetype &j, int limit)
{
    qsizetype end = b.indexOf(CR, j);
    if (end < 0)
        end = b.size();
    const QByteArray stored = b.mid(j, qMin<qsizetype>(end - j, limit));
    j = end;
    return stored;
}

// The CR that ended the field, and once more a CR or LF.
void skipSeparator(const QByteArray &b, qsizetype &j)
{
    for (int step = 0; step < 2; ++step) {
        if (j < b.size() && (b[j] == CR || b[j] == LF))
            ++j;
    }
}

QString fieldText(const QByteArray &stored)
{
    const qsizetype zero = stored.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? stored : stored.left(zero));
}

} // namespace

DiscoveryReply decodeDiscoveryReply(const QByteArray &datagram)
{
    qsizetype j = 0;
    const QByteArray host = readField(datagram, j, HostNameLimit);
    skipSeparator(datagram, j);
    const QByteArray mac = readField(datagram, j, MacAddressLimit);
    skipSeparator(datagram, j);
    const QByteArray extra = readField(datagram, j, ExtraInfoLimit);
    return {fieldText(host), fieldText(mac), fieldText(extra)};
}

bool isOwnAnswer(const QString &peerIP, const QString &ownAddress)
{
    return peerIP == ownAddress;
}

} // namespace talvoris::discovery
