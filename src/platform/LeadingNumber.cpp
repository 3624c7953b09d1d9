#include "platform/LeadingNumber.h"

#include <algorithm>
#include <limits>

namespace talvoris::platform {

namespace {

char16_t unitAt(QStringView text, qsizetype i)
{
    return text[i].unicode();
}

char16_t unitAt(QByteArrayView text, qsizetype i)
{
    return uchar(text[i]);
}

bool isAsciiSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// The number from position `i` on: sign and digits, saturated at int's limits.
template <typename Text> int signedNumberFrom(Text text, qsizetype i)
{
    const qsizetype size = text.size();
    bool negative = false;
    if (i < size && (unitAt(text, i) == u'+' || unitAt(text, i) == u'-')) {
        negative = unitAt(text, i) == u'-';
        ++i;
    }
    // One past int's largest value still tells INT_MIN from an overflow, and
    // holding it there keeps any run of digits from overflowing.
    constexpr qint64 Limit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 value = 0;
    for (; i < size && unitAt(text, i) >= u'0' && unitAt(text, i) <= u'9'; ++i)
        value = std::min(Limit, value * 10 + (unitAt(text, i) - u'0'));
    value = negative ? -value : value;
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

} // namespace

int leadingNumber(QStringView text, LeadingSpace spaces)
{
    const auto isSpace = [spaces](QChar c) {
        return spaces == LeadingSpace::Unicode ? c.isSpace() : isAsciiSpace(c.unicode());
    };
    qsizetype i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return signedNumberFrom(text, i);
}

int leadingNumber(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && isAsciiSpace(unitAt(text, i)))
        ++i;
    return signedNumberFrom(text, i);
}

} // namespace talvoris::platform
