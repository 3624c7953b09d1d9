#include "platform/LeadingNumber.h"

#include <gtest/gtest.h>

#include <QString>

#include <climits>

using namespace talvoris::platform;

namespace {

// The settings reader asks with the Unicode white-space rule, the schedule
// reader with the ASCII one (on bytes for the file, on text for the editor's
// cells). The two differ only in the white space before the number.
struct Case
{
    QString text;
    int ascii;
    int unicode;
};

std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << '"' << c.text.left(40).toStdString() << '"';
}

const QString LongZeros(300, u'0');

const Case Cases[] = {
    {"", 0, 0},
    {"42", 42, 42},
    {"  42abc", 42, 42},
    {" \t\r\n\v\f7", 7, 7},
    {"12 | 1\r\n", 12, 12},
    {"+3", 3, 3},
    {"-7", -7, -7},
    {"-0", 0, 0},
    {"-", 0, 0},
    {"- 7", 0, 0},
    {"+-3", 0, 0},
    {"abc", 0, 0},
    {QString("4") + QChar(0) + "2", 4, 4},
    // Overflow saturates instead of wrapping.
    {"2147483647", INT_MAX, INT_MAX},
    {"2147483648", INT_MAX, INT_MAX},
    {"-2147483648", INT_MIN, INT_MIN},
    {"-2147483649", INT_MIN, INT_MIN},
    {"99999999999", INT_MAX, INT_MAX},
    {"-99999999999", INT_MIN, INT_MIN},
    // Long digit runs: leading zeros never overflow, and no length cuts the text.
    {LongZeros + "5", 5, 5},
    {"-" + LongZeros + "5 | 1", -5, -5},
    {"1" + LongZeros, INT_MAX, INT_MAX},
    {"-1" + LongZeros, INT_MIN, INT_MIN},
    {QString(300, u' ') + "8", 8, 8},
    // Only the Unicode rule skips white space beyond ASCII.
    {QStringLiteral("\u00a042"), 0, 42},
    {QStringLiteral("\u3000-9"), 0, -9},
    {QStringLiteral("\u2028\u0085 6"), 0, 6},
    {QStringLiteral(" \u00a0 5"), 0, 5},
    // Digits are ASCII digits under both rules.
    {QStringLiteral("\u0664\u0662"), 0, 0},
    {QStringLiteral("\uff11"), 0, 0},
    {QStringLiteral("7\u0664"), 7, 7},
};

TEST(LeadingNumberTest, TextUnderEachWhiteSpaceRule)
{
    for (const Case &c : Cases) {
        EXPECT_EQ(leadingNumber(c.text, LeadingSpace::Ascii), c.ascii) << c;
        EXPECT_EQ(leadingNumber(c.text, LeadingSpace::Unicode), c.unicode) << c;
    }
}

TEST(LeadingNumberTest, BytesFollowTheAsciiRule)
{
    // The schedule file's lines are bytes; a non-ASCII character's UTF-8
    // bytes are neither white space nor digits.
    for (const Case &c : Cases)
        EXPECT_EQ(leadingNumber(c.text.toUtf8()), c.ascii) << c;
    EXPECT_EQ(leadingNumber(QByteArray("\xa0"
                                       "42")),
              0)
        << "a Latin-1 no-break space";
    EXPECT_EQ(leadingNumber(QByteArray("\x85"
                                       "42")),
              0)
        << "a Latin-1 next-line";
}

} // namespace
