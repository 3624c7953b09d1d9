/*
 * Converts between device preset numbers and list positions, builds the list texts within their
 * length limit and scans hexadecimal numbers. No state is kept: the caller passes the factory
 * count and offset, and must give both conversions the same pair for one to undo the other. The
 * two scans differ only in the stretch of text they hand to scanField and in whether a "0x" prefix
 * is allowed.
 */
#include "device/PresetNumbering.h"

#include <limits>

namespace talvoris::device {

namespace PresetNumbering {

namespace {

int wrappingAdd(int a, int b)
{
    // Unsigned addition wraps, where overflow of a signed sum would be undefined behaviour.
    return static_cast<int>(static_cast<quint32>(a) + static_cast<quint32>(b));
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// White space as the C scan functions skip it.
bool isScanSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// Holds a reference, so the text must outlive the Field. scanField takes its Field by value and
// moves pos in its own copy only.
struct Field
{
    const QString &text;
    qsizetype pos;
    qsizetype end; // one past the last character the field may use

    bool atEnd() const { return pos >= end; }
    QChar peek(qsizetype ahead = 0) const
    {
        // Past the end this is the null character, which is no sign, digit or prefix letter, so
        // callers can look ahead without checking the length.
        return pos + ahead < end ? text.at(pos + ahead) : QChar();
    }
};

std::optional<int> scanField(Field field, bool allowPrefix)
{
    bool negative = false;
    if (!field.atEnd() && (field.peek() == u'+' || field.peek() == u'-')) {
        negative = field.peek() == u'-';
        ++field.pos;
    }
    bool digits = false;
    if (allowPrefix && field.peek() == u'0' && (field.peek(1) == u'x' || field.peek(1) == u'X')) {
        field.pos += 2;
        digits = true; // "0x" alone reads as 0
    }
    qint64 value = 0;
    // 2 to the power of 31, one more than the largest int and exactly the magnitude of the
    // smallest.
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    for (; !field.atEnd(); ++field.pos) {
        const int d = hexDigit(field.peek());
        if (d < 0)
            break;
        digits = true;
        // Once the limit is reached, further digits are consumed but no longer added. The value
        // before a step is below the limit, so times 16 plus 15 stays far inside qint64.
        if (value < limit)
            value = value * 16 + d;
    }
    if (!digits)
        return std::nullopt;
    // The limit itself does not fit an int, so "-80000000" must return the minimum directly
    // instead of being cast and then negated.
    if (negative)
        return value >= limit ? std::numeric_limits<int>::min() : -static_cast<int>(value);
    return value >= limit ? std::numeric_limits<int>::max() : static_cast<int>(value);
}

qsizetype skipSpace(const QString &text)
{
    qsizetype pos = 0;
    while (pos < text.size() && isScanSpace(text.at(pos)))
        ++pos;
    return pos;
}

} // namespace

int userPresetOffsetFor(int factoryPresetCount)
{
    // With 16 factory presets the offset is 16, so list index 16, the first after them, is device
    // number 32.
    return FactoryPresetLimit - factoryPresetCount;
}

int devicePresetNumberFor(int presetListIndex, int factoryPresetCount, int userPresetOffset)
{
    if (presetListIndex < factoryPresetCount)
        return presetListIndex;
    return wrappingAdd(presetListIndex, userPresetOffset);
}

int presetListIndexFor(int devicePresetNumber, int factoryPresetCount, int userPresetOffset)
{
    if (devicePresetNumber < factoryPresetCount)
        return devicePresetNumber;
    // The inverse step: with 16 factory presets, device number 34 is list index 18, and index 18
    // leads back to 34.
    return wrappingAdd(devicePresetNumber, -userPresetOffset);
}

QString limitedText(const QString &text)
{
    if (text.size() <= MaxTextLength)
        return text;
    QString cut = text.left(MaxTextLength);
    // If the 255th character is the first half of a surrogate pair, it goes too and 254 remain.
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

QString factoryEntryText(int devicePresetNumber, const QString &name)
{
    // Both values are filled in by one arg call, so a "%1" inside a preset name stays as it is.
    return limitedText(
        QStringLiteral("%1 Factory: %2").arg(QString::number(devicePresetNumber + 1), name));
}

QString userEntryText(int devicePresetNumber, const QString &name)
{
    // Device numbers 32 to 47 are shown as 1 to 16.
    return limitedText(
        QStringLiteral("%1 User: %2").arg(QString::number(devicePresetNumber - 31), name));
}

QString currentPresetText(int devicePresetNumber, int factoryPresetCount, int userPresetOffset,
                          int entryCount, const std::function<QString(int)> &entryText)
{
    const int k = presetListIndexFor(devicePresetNumber, factoryPresetCount, userPresetOffset);
    // The index can be negative or past the list, so entryText is called only for a valid one.
    if (k >= 0 && k < entryCount)
        return limitedText(entryText(k));
    return QString::number(k);
}

std::optional<int> scanHex(const QString &text)
{
    const qsizetype start = skipSpace(text);
    return scanField(Field{text, start, text.size()}, true);
}

std::optional<int> scanHex2(const QString &text)
{
    const qsizetype start = skipSpace(text);
    // The window is two characters, sign included: "1F3" gives 31 and "-12" gives -1.
    return scanField(Field{text, start, std::min<qsizetype>(start + 2, text.size())}, false);
}

} // namespace PresetNumbering

} // namespace talvoris::device
