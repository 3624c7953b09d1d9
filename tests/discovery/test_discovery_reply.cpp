/*
 * Pins down the discovery exchange at the level of bytes and text: how a reply datagram splits
 * into host name, MAC address and extra text, what the request contains, which answers count as
 * the program's own, and which addresses are offered for listening. The decoder is driven by a
 * table of datagrams, each paired with the reply it must give. Apart from the last test, which
 * reads the adapters of the machine it runs on, the inputs are literals, so results do not depend
 * on the network.
 */
#include "discovery/DiscoveryProtocol.h"
#include "discovery/DiscoveryReply.h"
#include "discovery/NetworkInterfaces.h"

#include <gtest/gtest.h>

using namespace talvoris::discovery;

namespace {

// The length is taken up to the first zero byte, so datagrams that contain one are built with an
// explicit size instead, such as 25 for the case with a zero in each field.
QByteArray bytes(const char *text)
{
    return QByteArray(text);
}

QByteArray repeated(char c, int count)
{
    return QByteArray(count, c);
}

struct DecodeCase
{
    // Shown through PrintTo() when a case fails. It holds blanks and punctuation, which gtest does
    // not allow in test names, so the cases are told apart by index there.
    const char *name;
    QByteArray datagram;
    DiscoveryReply expected;
};

// Prints the case name in failures.
void PrintTo(const DecodeCase &c, std::ostream *out)
{
    *out << c.name;
}

class DecodeDiscoveryReplyTest : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(DecodeDiscoveryReplyTest, SplitsTheDatagramIntoThreeTexts)
{
    const DecodeCase &c = GetParam();
    const DiscoveryReply reply = decodeDiscoveryReply(c.datagram);
    // EXPECT rather than ASSERT, so one wrong field still lets the other two be compared; a
    // shifted separator usually shows in several at once.
    EXPECT_EQ(reply.hostName, c.expected.hostName);
    EXPECT_EQ(reply.macAddress, c.expected.macAddress);
    EXPECT_EQ(reply.extraInfo, c.expected.extraInfo);
}

const QString Mac = QStringLiteral("00-04-A3-12-34-56");

// Together the cases fix the separator rule: a CR ends a field, and one CR or LF right after it is
// skipped too. In "dev\r\r\rextra" the first two CRs end "dev", the third ends an empty second
// field, and "extra" follows. Limits cut the stored text, not the reading position: of 300 bytes
// 255 are kept, the other 45 are passed over, and the next field still starts after the separator.
INSTANTIATE_TEST_SUITE_P(
    Answers, DecodeDiscoveryReplyTest,
    ::testing::Values(
        DecodeCase{"CR LF after every field",
                   bytes("dev\r\n00-04-A3-12-34-56\r\nextra\r\n"),
                   {"dev", Mac, "extra"}},
        DecodeCase{
            "lone CR separators", bytes("dev\r00-04-A3-12-34-56\rextra\r"), {"dev", Mac, "extra"}},
        DecodeCase{
            "CR CR separators", bytes("dev\r\r00-04-A3-12-34-56\r\rextra"), {"dev", Mac, "extra"}},
        DecodeCase{"LF alone separates nothing",
                   bytes("dev\n00-04-A3-12-34-56\nextra\n"),
                   {"dev\n00-04-A3-12-34-56\nextra\n", "", ""}},
        DecodeCase{"CR LF CR LF gives an empty second field",
                   bytes("dev\r\n\r\nextra\r\n"),
                   {"dev", "", "extra"}},
        DecodeCase{"CR CR CR: empty second field, then the third",
                   bytes("dev\r\r\rextra"),
                   {"dev", "", "extra"}},
        DecodeCase{"LF after the skipped separator belongs to the next field",
                   bytes("dev\r\n\nmac\r\n"),
                   {"dev", "\nmac", ""}},
        DecodeCase{"300-byte host name: first 255 kept, MAC still read",
                   repeated('h', 300) + "\r\n00-04-A3-12-34-56\r\n",
                   {QString(255, u'h'), Mac, ""}},
        DecodeCase{"300-byte MAC field: first 255 kept, extra still read",
                   "dev\r\n" + repeated('m', 300) + "\r\nextra\r\n",
                   {"dev", QString(255, u'm'), "extra"}},
        DecodeCase{"2000-byte extra text: first 1023 kept",
                   "dev\r\nmac\r\n" + repeated('x', 2000),
                   {"dev", "mac", QString(1023, u'x')}},
        DecodeCase{"zero byte cuts only its own field",
                   QByteArray("de\0v\r\n00-04\0-A3\r\nex\0tra\r\n", 25),
                   {"de", "00-04", "ex"}},
        DecodeCase{"zero byte as the first byte gives an empty text",
                   QByteArray("\0dev\r\nmac\r\n", 11),
                   {"", "mac", ""}},
        DecodeCase{"empty datagram: three empty texts", QByteArray(), {"", "", ""}},
        DecodeCase{"only a CR: three empty texts", bytes("\r"), {"", "", ""}},
        DecodeCase{"no separator at all", bytes("justaname"), {"justaname", "", ""}},
        DecodeCase{"typical embedded stack: 15-character padded name and MAC",
                   bytes("MCHPBOARD      \r\n00-04-A3-12-34-56\r\n"),
                   {"MCHPBOARD      ", Mac, ""}},
        DecodeCase{"anything after the third field is ignored",
                   bytes("a\r\nb\r\nc\r\nd\r\ne\r\n"),
                   {"a", "b", "c"}},
        DecodeCase{
            "blanks and tabs are kept as they are", bytes(" a \t\r\n b\r\n"), {" a \t", " b", ""}},
        DecodeCase{"bytes above 127 are Latin-1 characters",
                   bytes("Caf\xe9\r\n\x80\xff\r\n"),
                   {QStringLiteral("Caf\u00e9"), QStringLiteral("\u0080\u00ff"), ""}}));

// Nine letters and one LF, with neither a CR nor a terminating zero. The hex form makes a stray
// byte visible in a failure.
TEST(DiscoveryRequestTest, IsTenBytesOfDiscoveryAndLf)
{
    const QByteArray request = DiscoveryProtocol::requestDatagram();
    EXPECT_EQ(request.size(), 10);
    EXPECT_EQ(request.toHex(' '), QByteArray("44 69 73 63 6f 76 65 72 79 0a"));
}

TEST(SenderFilterTest, DropsOnlyAnExactMatchWithTheFirstOwnAddress)
{
    EXPECT_TRUE(isOwnAnswer(QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.20")));
    EXPECT_FALSE(isOwnAnswer(QStringLiteral("192.168.1.21"), QStringLiteral("192.168.1.20")));
    // Text comparison: the same address written otherwise does not match.
    EXPECT_FALSE(isOwnAnswer(QStringLiteral("192.168.001.020"), QStringLiteral("192.168.1.20")));
    // The IPv4-mapped spelling is different text too, so an answer whose sender is given in that
    // form is kept.
    EXPECT_FALSE(
        isOwnAnswer(QStringLiteral("::ffff:192.168.1.20"), QStringLiteral("192.168.1.20")));
    // Without an own address nothing is dropped.
    EXPECT_FALSE(isOwnAnswer(QStringLiteral("192.168.1.20"), QString()));
}

TEST(InterfaceListTest, OffersEveryInterfaceFirstThenIPv4AddressesInAdapterOrder)
{
    const QList<AdapterAddresses> adapters{
        {true, {"127.0.0.1", "::1"}},
        {false, {"fe80::1", "192.168.1.20"}},
        {false, {}},
        {false, {"10.0.0.5", "10.0.1.5"}},
        // A loopback address on an ordinary adapter is no interface to listen on.
        {false, {"127.0.0.2"}},
        // An IPv4 address written as IPv6 is an IPv6 address.
        {false, {"::ffff:10.0.2.5"}},
    };
    EXPECT_EQ(interfaceListFrom(adapters),
              (QStringList{"0.0.0.0", "192.168.1.20", "10.0.0.5", "10.0.1.5"}));
}

TEST(InterfaceListTest, WithoutIPv4AddressesOnlyEveryInterfaceIsOffered)
{
    EXPECT_EQ(interfaceListFrom({}), QStringList{"0.0.0.0"});
    EXPECT_EQ(interfaceListFrom({{true, {"127.0.0.1"}}, {false, {"2001:db8::5"}}}),
              QStringList{"0.0.0.0"});
}

TEST(InterfaceListTest, OwnAddressIsTheFirstListedAddress)
{
    const QStringList list = listNetworkInterfaces();
    // Stops here on an empty list, because front() below needs an element.
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.front(), QStringLiteral("0.0.0.0"));
    // On a machine without a usable IPv4 address, value(1) gives an empty string instead of
    // failing, and localIPv4Address() must then be empty as well.
    EXPECT_EQ(localIPv4Address(), list.value(1));
    EXPECT_FALSE(list.contains(QStringLiteral("127.0.0.1")));
}

} // namespace
