/*
 * Runs a table of addresses through DeviceAddress::refusal(), which returns an empty text for an
 * address it accepts and a reason for one it refuses. Each table row becomes a test of its own
 * through the parameterised fixture. Rows name only a part of the reason, so the wording around
 * that part can change without touching the table.
 */
#include <gtest/gtest.h>

#include "device/DeviceAddress.h"

#include <QString>

using namespace talvoris::device;

namespace {

struct AddressCase
{
    QString address;
    // Must be a null pointer for an accepted address; an empty text would count as a refusal and
    // match any reason, since every text contains the empty one.
    const char *refusalPart; // part of the reason; nullptr: accepted
};

class DeviceAddressCheck : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(DeviceAddressCheck, AcceptsAHostAndPortRefusesTheRestWithAReason)
{
    const AddressCase &c = GetParam();
    const QString refusal = DeviceAddress::refusal(c.address);
    if (!c.refusalPart) {
        // Only the first 80 characters go into the message, because one row holds an address of 5
        // MiB.
        EXPECT_EQ(refusal, QString()) << c.address.left(80).toStdString();
        return;
    }
    EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusalPart)))
        << c.address.left(80).toStdString() << ": " << refusal.toStdString();
    // The reason never repeats a huge address whole.
    EXPECT_LT(refusal.size(), 200);
}

// The longest label a host name may have. One more letter, as in the row with "a.local" appended,
// makes 64 and is refused.
const QString Label63 = QString(63, u'a');

// The two long rows sit on either side of the limit: 7 characters of prefix and 248 of host make
// 255, while 7 and 249 make 256. In the accepted one the dots replace letters, so the length
// stays, and they cut the host into labels of 50, 49, 49, 49 and 47, all within 63. The refused
// one is a single overlong label as well, yet the expected reason is the total length, so that
// check has to come first. Likewise, a text of digits and dots such as 192.168.1 is judged as an
// IPv4 address, not as a host name.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceAddressCheck,
    ::testing::Values(
        // Accepted: a host name, IPv4 or bracketed IPv6, a port, http:// in any case.
        AddressCase{"192.168.1.20", nullptr}, AddressCase{"192.168.1.20:8080", nullptr},
        AddressCase{"http://192.168.1.20", nullptr}, AddressCase{"HTTP://processor:80", nullptr},
        AddressCase{"hTtP://studio-1.example.org.", nullptr}, AddressCase{"[fd00::20]", nullptr},
        AddressCase{"http://[::1]:18731", nullptr}, AddressCase{"localhost:65535", nullptr},
        AddressCase{Label63 + ".local", nullptr},
        AddressCase{"http://" + QString(248, u'a')
                                    .replace(50, 1, u'.')
                                    .replace(100, 1, u'.')
                                    .replace(150, 1, u'.')
                                    .replace(200, 1, u'.'),
                    nullptr}, // 255 characters in all
        // Length: over 255 characters, counted with the prefix.
        AddressCase{"http://" + QString(249, u'a'), "256 characters long, more than 255"},
        AddressCase{QString(5 * 1024 * 1024, u'1'), "more than 255"},
        // Where the commands would go elsewhere, or carry a user's secret.
        AddressCase{"127.0.0.1:80/x?y=", "has a path (\"/x?y=\")"},
        AddressCase{"127.0.0.1?y=1", "has a query"}, AddressCase{"device#top", "has a fragment"},
        AddressCase{"admin:secret@192.168.1.20", "user name or password"},
        AddressCase{"http://user@device", "user name or password"},
        AddressCase{"https://192.168.1.20", "speaks http:// only"},
        AddressCase{"ftp://device", "speaks http:// only"},
        // Blanks and control characters, anywhere.
        AddressCase{" 192.168.1.20", "blank or a control"},
        AddressCase{"192.168.1.20 ", "blank or a control"},
        AddressCase{"192.168.1.20\nhostIP=evil", "blank or a control"},
        AddressCase{"dev\tice", "blank or a control"},
        AddressCase{QStringLiteral("dev\u2028ice"), "blank or a control"},
        // Not a host, an address or a port.
        AddressCase{"", "empty"}, AddressCase{"http://", "names no host"},
        AddressCase{":80", "names no host"}, AddressCase{"192.168.1.20:", "port \"\" is not"},
        AddressCase{"192.168.1.20:0", "outside 1 to 65535"},
        AddressCase{"192.168.1.20:65536", "outside 1 to 65535"},
        AddressCase{"192.168.1.20:8o", "is not a number"},
        AddressCase{"192.168.1.256", "not an IPv4 address"},
        AddressCase{"192.168.1", "not an IPv4 address"},
        AddressCase{"fd00::20", "must stand in brackets"}, AddressCase{"[fd00::20", "closing ']'"},
        AddressCase{"[1.2.3.4]", "not an IPv6"}, AddressCase{"[fe80::1%eth0]", "not an IPv6"},
        AddressCase{"[::1]x", "follows the IPv6"}, AddressCase{"[::1]:99999", "outside 1 to 65535"},
        AddressCase{"-device", "not a host name"}, AddressCase{"a..b", "not a host name"},
        AddressCase{"dev_ice", "not a host name"}, AddressCase{Label63 + "a.local", "not a host"},
        AddressCase{QStringLiteral("gerät"), "not a host name"}));

} // namespace
