/*
 * Judges a device address by looking for one fault after another: the first one found comes back
 * as a phrase for a message, and an empty string means the address is acceptable. refusal() checks
 * the text as a whole, strips the scheme, turns down URL parts other than host and port, and hands
 * the remainder to the bracketed IPv6 check or to the port and host name checks. Those helpers
 * follow the same convention, so their results are passed on as they are. No name is looked up.
 */
#include "device/DeviceAddress.h"

#include "platform/IpAddressText.h"

#include <QStringList>

namespace talvoris::device {

namespace {

const QString HttpPrefix = QStringLiteral("http://");
constexpr int MaxLabelLength = 63;

bool isControlOrBlank(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control ||
           c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

bool isAsciiDigit(QChar c)
{
    // ASCII only: QChar::isDigit() would also accept the digits of other scripts.
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool allDigits(const QString &text)
{
    for (QChar c : text)
        if (!isAsciiDigit(c))
            return false;
    // The loop finds no fault in an empty text, so it is turned down here; "host:" is thereby
    // refused for its missing port number.
    return !text.isEmpty();
}

// A shortened, printable view of a part of the address for the message: the
// address itself may be megabytes long or hold control characters.
QString shown(const QString &part)
{
    constexpr int MaxShown = 40;
    QString text = part.left(MaxShown);
    for (QChar &c : text)
        if (isControlOrBlank(c))
            c = u'?';
    return part.size() > MaxShown ? text + QStringLiteral("...") : text;
}

QString portRefusal(const QString &port)
{
    if (!allDigits(port))
        return QStringLiteral("its port \"%1\" is not a number").arg(shown(port));
    bool ok = false;
    // Digits too many for an int make toInt() clear ok, so 99999999999 is refused as out of range
    // just as 0 and 65536 are.
    const int number = port.toInt(&ok);
    if (!ok || number < 1 || number > 65535)
        return QStringLiteral("its port %1 is outside 1 to 65535").arg(shown(port));
    return {};
}

QString ipv4Refusal(const QString &host)
{
    const QStringList parts = host.split(u'.');
    bool good = parts.size() == 4;
    for (const QString &part : parts) {
        bool ok = false;
        good = good && allDigits(part) && part.size() <= 3 && part.toInt(&ok) <= 255 && ok;
    }
    return good ? QString() : QStringLiteral("\"%1\" is not an IPv4 address").arg(shown(host));
}

QString hostNameRefusal(const QString &host)
{
    if (host.isEmpty())
        return QStringLiteral("it names no host");
    // One closing dot, as in a fully qualified name, is ignored. A second one leaves an empty
    // label, which the loop refuses.
    const QString name = host.endsWith(u'.') ? host.chopped(1) : host;
    for (const QString &label : name.split(u'.')) {
        bool good = !label.isEmpty() && label.size() <= MaxLabelLength && !label.startsWith(u'-') &&
                    !label.endsWith(u'-');
        for (QChar c : label)
            good = good && (isAsciiLetter(c) || isAsciiDigit(c) || c == u'-');
        if (!good)
            return QStringLiteral("\"%1\" is not a host name (letters, digits and '-' between "
                                  "dots)")
                .arg(shown(host));
    }
    // Digits and dots alone are meant as an IPv4 address.
    bool numeric = true;
    for (QChar c : name)
        numeric = numeric && (isAsciiDigit(c) || c == u'.');
    return numeric ? ipv4Refusal(name) : QString();
}

// "[v6]" or "[v6]:port".
QString bracketedRefusal(const QString &hostAndPort)
{
    const qsizetype close = hostAndPort.indexOf(u']');
    if (close < 0)
        return QStringLiteral("its IPv6 address lacks the closing ']'");
    // For "[fd00::20]:80" close is 9, so inside is the eight characters "fd00::20" and the rest is
    // ":80". A '%', which would begin a zone as in fe80::1%eth0, is refused.
    const QString inside = hostAndPort.mid(1, close - 1);
    if (inside.contains(u'%') || !platform::isIPv6AddressText(inside))
        return QStringLiteral("\"%1\" is not an IPv6 address").arg(shown(inside));
    const QString rest = hostAndPort.mid(close + 1);
    if (rest.isEmpty())
        return {};
    if (!rest.startsWith(u':'))
        return QStringLiteral("\"%1\" follows the IPv6 address").arg(shown(rest));
    return portRefusal(rest.mid(1));
}

} // namespace

namespace DeviceAddress {

QString refusal(const QString &address)
{
    if (address.isEmpty())
        return QStringLiteral("it is empty");
    if (address.size() > MaxLength)
        return QStringLiteral("it is %1 characters long, more than %2")
            .arg(address.size())
            .arg(MaxLength);
    // Blanks are refused, not trimmed, even at the ends.
    for (QChar c : address)
        if (isControlOrBlank(c))
            return QStringLiteral("it holds a blank or a control character");
    QString rest = address;
    if (rest.startsWith(HttpPrefix, Qt::CaseInsensitive))
        rest = rest.mid(HttpPrefix.size());
    else if (const qsizetype scheme = rest.indexOf(QStringLiteral("://")); scheme >= 0)
        return QStringLiteral("it starts with \"%1\"; the device speaks http:// only")
            .arg(shown(rest.left(scheme + 3)));
    // With the scheme gone, any slash begins a path, so even a lone closing one, as in "host/", is
    // refused.
    if (const qsizetype at = rest.indexOf(u'/'); at >= 0)
        return QStringLiteral("it has a path (\"%1\"); give the host and port only")
            .arg(shown(rest.mid(at)));
    if (const qsizetype at = rest.indexOf(u'?'); at >= 0)
        return QStringLiteral("it has a query (\"%1\"); give the host and port only")
            .arg(shown(rest.mid(at)));
    if (const qsizetype at = rest.indexOf(u'#'); at >= 0)
        return QStringLiteral("it has a fragment (\"%1\"); give the host and port only")
            .arg(shown(rest.mid(at)));
    if (rest.contains(u'@'))
        return QStringLiteral("it holds a user name or password (before '@'); the device "
                              "takes none");
    if (rest.startsWith(u'['))
        return bracketedRefusal(rest);
    // Without brackets, several colons leave it unclear where an address ends and its port begins.
    const qsizetype colons = rest.count(u':');
    if (colons > 1)
        return QStringLiteral("an IPv6 address must stand in brackets, as in [fd00::20]:80");
    if (colons == 1) {
        const qsizetype colon = rest.indexOf(u':');
        if (const QString why = portRefusal(rest.mid(colon + 1)); !why.isEmpty())
            return why;
        rest.truncate(colon);
    }
    return hostNameRefusal(rest);
}

} // namespace DeviceAddress

} // namespace talvoris::device
