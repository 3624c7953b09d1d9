// The address texts the device address check, the metrics address and the
// discovery take: what the socket layer reads, and nothing it would not.
#include "platform/IpAddressText.h"

#include <gtest/gtest.h>

using namespace talvoris::platform;

namespace {

struct TextCase
{
    QString text;
    bool ipv4;
    bool ipv6;
};

void PrintTo(const TextCase &c, std::ostream *out)
{
    *out << '"' << c.text.toStdString() << '"';
}

class IpAddressTextTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(IpAddressTextTest, IsReadAsTheSocketLayerReadsIt)
{
    const TextCase &c = GetParam();
    EXPECT_EQ(isIPv4AddressText(c.text), c.ipv4);
    EXPECT_EQ(isIPv6AddressText(c.text), c.ipv6);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IpAddressTextTest,
    ::testing::Values(
        TextCase{"127.0.0.1", true, false}, TextCase{"255.255.255.255", true, false},
        TextCase{"0.0.0.0", true, false},
        // Leading zeros, short forms and out-of-range parts are no dotted decimal.
        TextCase{"192.168.001.020", false, false}, TextCase{"127.1", false, false},
        TextCase{"256.0.0.1", false, false}, TextCase{"1.2.3.4.5", false, false},
        TextCase{"::1", false, true}, TextCase{"::", false, true}, TextCase{"FD00::A", false, true},
        TextCase{"1:2:3:4:5:6:7:8", false, true}, TextCase{"1:2:3:4:5:6:7::", false, true},
        TextCase{"0001:0002::", false, true}, TextCase{"::ffff:1.2.3.4", false, true},
        TextCase{"0:0:0:0:0:0:1.2.3.4", false, true}, TextCase{"1:2:3:4:5:6:7:8:9", false, false},
        TextCase{"1::2::3", false, false}, TextCase{":::", false, false},
        TextCase{"00001::", false, false}, TextCase{"::g", false, false},
        TextCase{"::1.2.3", false, false}, TextCase{"::01.2.3.4", false, false},
        TextCase{"1.2.3.4::", false, false},
        // A zone names an interface of this computer: no address to keep.
        TextCase{"fe80::1%eth0", false, false},
        // Nothing is trimmed, and nothing after a NUL is overlooked.
        TextCase{" ::1", false, false}, TextCase{"::1 ", false, false},
        TextCase{" 127.0.0.1", false, false},
        TextCase{QStringLiteral("::1") + QChar(0) + "x", false, false},
        TextCase{QStringLiteral("127.0.0.1") + QChar(0), false, false},
        TextCase{QString::fromUtf8("::\u00b9"), false, false}, TextCase{"", false, false}));

} // namespace
