// URL forming, the preset numberings, the two hexadecimal scans and the
// reading of the device's documents, without a network.
#include "device/DeviceWeb.h"
#include "device/PresetCatalogue.h"
#include "device/PresetNumbering.h"
#include "device/StatusMonitor.h"
#include "platform/Failure.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace talvoris::device;
using namespace talvoris::platform;

using namespace PresetNumbering;

namespace {

// Empty text is allowed too: the rows with "" use it to see what the readers make of a document
// without any content.
DeviceDocument doc(const char *xml)
{
    return DeviceDocument::parse(QByteArray(xml));
}

// A status document with PSTN<n> elements named "P<n>" for the given numbers.
DeviceDocument statusWith(const std::vector<std::pair<int, int>> &ranges, const QString &extra = {})
{
    // Both ends of a range count, so {0, 15} gives sixteen elements. A single arg(n) fills all
    // three places of %1: for 3 the line is <PSTN3>P3</PSTN3>.
    QString xml = QStringLiteral("<Status>\n");
    for (const auto &[first, last] : ranges) {
        for (int n = first; n <= last; ++n)
            xml += QStringLiteral("<PSTN%1>P%1</PSTN%1>\n").arg(n);
    }
    // The extra markup goes in last but still inside the root, so its elements are children of the
    // root like the presets.
    xml += extra + QStringLiteral("</Status>\n");
    return DeviceDocument::parse(xml.toUtf8());
}

} // namespace

TEST(DeviceUrlTest, FormsUrlsExactlyFromTheAddress)
{
    struct Case
    {
        const char *address;
        QString path;
        const char *url;
    };
    const Case cases[] = {
        {"192.168.1.20", DevicePaths::StatusDocument, "http://192.168.1.20/Status_cfg.xml"},
        {"http://192.168.1.20", DevicePaths::StatusDocument, "http://192.168.1.20/Status_cfg.xml"},
        // The scheme test is case-sensitive and looks at "http:" only.
        {"HTTP://192.168.1.20", DevicePaths::StatusDocument,
         "http://HTTP://192.168.1.20/Status_cfg.xml"},
        {"https://192.168.1.20", DevicePaths::StatusDocument,
         "http://https://192.168.1.20/Status_cfg.xml"},
        {"dev", DevicePaths::StatusDocument, "http://dev/Status_cfg.xml"},
        {"http", DevicePaths::StatusDocument, "http://http/Status_cfg.xml"},
        {"192.168.1.20:8080", DevicePaths::OutputModeDocument,
         "http://192.168.1.20:8080/Pages/STGen_cfg.xml"},
        // No separator is added or removed, nothing is trimmed.
        {"192.168.1.20/", DevicePaths::StatusDocument, "http://192.168.1.20//Status_cfg.xml"},
        {" 192.168.1.20", DevicePaths::StatusDocument, "http:// 192.168.1.20/Status_cfg.xml"},
        {"", DevicePaths::StatusDocument, "http:///Status_cfg.xml"},
        {"http:", DevicePaths::StatusDocument, "http:/Status_cfg.xml"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(deviceUrl(QString::fromUtf8(c.address), c.path), QString::fromUtf8(c.url))
            << c.address;
    }
}

TEST(DeviceUrlTest, CommandPaths)
{
    // Lower-case hexadecimal with at least two digits: 10 is padded to "0a", while 316 is 0x13c
    // and keeps all three digits.
    const std::pair<int, const char *> presets[] = {{0, "00"},
                                                    {10, "0a"},
                                                    {15, "0f"},
                                                    {31, "1f"},
                                                    {47, "2f"},
                                                    {255, "ff"},
                                                    {316, "13c"},
                                                    // "%02x" prints an int's 32-bit pattern.
                                                    {-1, "ffffffff"}};
    for (const auto &[number, digits] : presets) {
        EXPECT_EQ(presetCommandPath(number),
                  QStringLiteral("/syscmd.cgi?curPST=") + QString::fromLatin1(digits))
            << number;
    }
    EXPECT_EQ(monoCommandPath(true), QStringLiteral("/dspcmd.cgi?STG_MONO=01"));
    EXPECT_EQ(monoCommandPath(false), QStringLiteral("/dspcmd.cgi?STG_MONO=00"));
}

// An index below the factory count is sent as it is; from there on the offset, 32 less the factory
// count, is added. With 16 factory presets, index 16 becomes 16 + 16 = 32, sent as "20", and index
// 60 becomes 76, sent as "4c". With 20, index 35 becomes 35 + 12 = 47, sent as "2f".
TEST(PresetNumberingTest, ListIndexToDigitsSent)
{
    struct Case
    {
        int factory;
        int index;
        const char *digits;
    };
    const Case cases[] = {
        {16, 0, "00"},  {16, 10, "0a"}, {16, 15, "0f"},   {16, 16, "20"},
        {16, 31, "2f"}, {16, 60, "4c"}, {16, 300, "13c"}, {20, 19, "13"},
        {20, 20, "20"}, {20, 35, "2f"}, {0, 0, "20"},     {32, 31, "1f"},
    };
    for (const Case &c : cases) {
        const int n = devicePresetNumberFor(c.index, c.factory, userPresetOffsetFor(c.factory));
        EXPECT_EQ(presetCommandPath(n), QStringLiteral("/syscmd.cgi?curPST=") + c.digits)
            << "factory " << c.factory << " index " << c.index;
    }
}

// Going to the list index and back must return the same number for every preset the device can
// report, or the wrong preset would be switched on. With 10 factory presets, number 47 has index
// 10 + 47 - 32 = 25, and 25 + 22 gives 47 again.
TEST(PresetNumberingTest, ConversionsAreInverseOverTheReportedPresets)
{
    for (int factory : {0, 10, 16, 32}) {
        const int offset = userPresetOffsetFor(factory);
        EXPECT_EQ(offset, 32 - factory);
        for (int n = 0; n < factory; ++n)
            EXPECT_EQ(presetListIndexFor(n, factory, offset), n);
        for (int n = 32; n <= 47; ++n) {
            const int k = presetListIndexFor(n, factory, offset);
            EXPECT_EQ(k, factory + n - 32);
            EXPECT_EQ(devicePresetNumberFor(k, factory, offset), n);
        }
    }
    // A device number between the factory count and 31 maps below the user entries.
    EXPECT_EQ(presetListIndexFor(31, 16, 16), 15);
    // 18 - 16 gives 2, which is also the index of factory preset 2. Numbers in this gap therefore
    // have no way back, and the round trip above leaves them out.
    EXPECT_EQ(presetListIndexFor(18, 16, 16), 2);
    // Far-off numbers wrap instead of overflowing.
    EXPECT_EQ(devicePresetNumberFor(std::numeric_limits<int>::max(), 16, 16),
              std::numeric_limits<int>::min() + 15);
}

// Leading blanks, a sign and a 0x prefix are taken, then digits up to the first character that is
// none: "12zz" gives 0x12, which is 18. Without a digit there is no value, except that "0x" alone
// reads as 0. A number too large for an int stops at the int's limit instead of wrapping.
TEST(PresetNumberingTest, ScanHexReadsLikePercentX)
{
    struct Case
    {
        const char *text;
        std::optional<int> value;
    };
    const Case cases[] = {
        {"20", 32},
        {"0A", 10},
        {"0a", 10},
        {"2f", 47},
        {"  5", 5},
        {"\t\n1f", 31},
        {"0x1F", 31},
        {"0X0a", 10},
        {"+22", 34},
        {"-1", -1},
        {"12zz", 18},
        {"123", 0x123},
        {"0x", 0},
        {"", std::nullopt},
        {"zz", std::nullopt},
        {"  ", std::nullopt},
        {"-", std::nullopt},
        {"x5", std::nullopt},
        {"fffffffffff", std::numeric_limits<int>::max()},
        {"-fffffffffff", std::numeric_limits<int>::min()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scanHex(QString::fromLatin1(c.text)), c.value) << '"' << c.text << '"';
}

// The limit of two characters covers the sign and the prefix but not leading blanks. So "  2f9"
// gives 0x2f, which is 47, "-55" gives -5 because the sign used up one place, and "0x1f" gives 0
// because the prefix used up both.
TEST(PresetNumberingTest, ScanHex2ReadsAtMostTwoCharacters)
{
    struct Case
    {
        const char *text;
        std::optional<int> value;
    };
    const Case cases[] = {
        {"05", 5},   {"0A", 10},         {"0a", 10},           {"20", 32},
        {"2f", 47},  {"123", 18},        {"1f", 31},           {"  2f9", 47},
        {"5", 5},    {"f", 15},          {"0x1f", 0},          {"-5", -5},
        {"-55", -5}, {"", std::nullopt}, {"zz", std::nullopt}, {"g1", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scanHex2(QString::fromLatin1(c.text)), c.value) << '"' << c.text << '"';
}

TEST(PresetNumberingTest, currentPresetText)
{
    const QStringList entries = {QStringLiteral("1 Factory: A"), QStringLiteral("2 Factory: B"),
                                 QStringLiteral("1 User: U")};
    // The factory count is free to disagree with the three entries, which lets the tests reach
    // indexes outside the list. Since at() must not be given such an index, currentPresetText()
    // has to check the range before it calls back.
    const auto text = [&](int n, int factory) {
        return currentPresetText(n, factory, userPresetOffsetFor(factory), int(entries.size()),
                                 [&](int k) { return entries.at(k); });
    };
    EXPECT_EQ(text(0, 2), entries[0]);
    EXPECT_EQ(text(32, 2), entries[2]);          // first user preset: index 2
    // 33 less the offset of 30 is 3, equal to the number of entries and so the first index that is
    // out of range.
    EXPECT_EQ(text(33, 2), QStringLiteral("3")); // beyond the list: the index
    EXPECT_EQ(text(31, 16), QStringLiteral("15"));
    // A negative number lies below the factory count, so no offset is taken off and it is shown
    // unchanged.
    EXPECT_EQ(text(-4, 16), QStringLiteral("-4"));
    EXPECT_EQ(text(47, 16), QStringLiteral("31"));
}

TEST(PresetNumberingTest, EntryTextsAndTheirLimit)
{
    // The functions take the device's number, but the text counts from 1 within its own group:
    // user preset 32 is "1 User" and 47 is "16 User".
    EXPECT_EQ(factoryEntryText(0, QStringLiteral("Rock")), QStringLiteral("1 Factory: Rock"));
    EXPECT_EQ(userEntryText(32, QStringLiteral("Talk")), QStringLiteral("1 User: Talk"));
    // A name from the device may hold place markers of its own. They must come through untouched,
    // which filling in number and name by one arg() after the other would not ensure.
    EXPECT_EQ(userEntryText(47, QStringLiteral("%1 %2")), QStringLiteral("16 User: %1 %2"));

    const QString longName(400, u'n');
    const QString entry = factoryEntryText(31, longName);
    // The limit applies to the whole entry, "32 Factory: " included, not to the name alone.
    EXPECT_EQ(entry.size(), MaxTextLength);
    EXPECT_TRUE(entry.startsWith(QStringLiteral("32 Factory: nnn")));

    // The cut never leaves half of a character outside the basic plane.
    QString astral = QString(254, u'a') + QString::fromUtf8("\xF0\x9F\x8E\xB5");
    // 254 letters and one surrogate pair make 256 UTF-16 units. A cut between the two halves would
    // keep 255, so the pair is dropped as a whole and 254 remain.
    EXPECT_EQ(limitedText(astral).size(), 254);
    EXPECT_EQ(limitedText(QStringLiteral("short")), QStringLiteral("short"));
}

TEST(PresetCatalogueTest, ReadsFactoryThenUserPresetsAndCurrentPreset)
{
    const PresetCatalogue c = readPresetCatalogue(
        statusWith({{0, 15}, {32, 47}}, QStringLiteral("<CUR_PST>20</CUR_PST>")));
    ASSERT_TRUE(c.complete);
    // Has to stop the test on failure, because the lines below index into the entries.
    ASSERT_EQ(c.entries.size(), 32);
    EXPECT_EQ(c.factoryPresetCount, 16);
    EXPECT_EQ(c.entries.front().text, QStringLiteral("1 Factory: P0"));
    // User presets follow the factory ones without a gap in the list, so index 16 carries device
    // number 32. The index and the number must not be used for each other.
    EXPECT_EQ(c.entries[16].text, QStringLiteral("1 User: P32"));
    EXPECT_EQ(c.entries[16].number, 32);
    EXPECT_EQ(c.entries[16].name, QStringLiteral("P32"));
    EXPECT_EQ(c.entries.back().text, QStringLiteral("16 User: P47"));
    // The document says 20, read as hexadecimal: 32, the first user preset.
    EXPECT_EQ(c.currentPreset, 32);
}

// Only the factory scan ends at a missing number. The user scan goes on over gaps: 33, 40 and 41
// are all found, so 16 + 3 makes 19 entries. The factory scan also has an upper end at 32, since
// with 0 to 47 all present the count is 32 and not 48.
TEST(PresetCatalogueTest, FactoryScanEndsAtTheFirstGap)
{
    struct Case
    {
        std::vector<std::pair<int, int>> ranges;
        int factoryCount;
        int entries;
    };
    const Case cases[] = {
        {{{0, 9}, {32, 47}}, 10, 26},
        {{{0, 31}, {32, 47}}, 32, 48},
        {{{32, 47}}, 0, 16},
        {{{0, 3}, {5, 9}}, 4, 4}, // PSTN5..9 after the gap are not factory presets
        {{{0, 15}, {33, 33}, {40, 41}}, 16, 19},
    };
    for (const Case &c : cases) {
        const PresetCatalogue catalogue = readPresetCatalogue(statusWith(c.ranges));
        // Neither a missing user preset nor a missing CUR_PST makes the catalogue incomplete, and
        // a factory count of 0 is a valid result.
        EXPECT_TRUE(catalogue.complete);
        EXPECT_EQ(catalogue.factoryPresetCount, c.factoryCount);
        EXPECT_EQ(catalogue.entries.size(), c.entries) << c.factoryCount;
        EXPECT_FALSE(catalogue.currentPreset.has_value());
    }
}

TEST(PresetCatalogueTest, UnreadableElementEndsTheScanKeepingWhatWasRead)
{
    // A factory element without content: the factory scan never ends.
    PresetCatalogue c = readPresetCatalogue(
        statusWith({{0, 2}, {4, 9}}, QStringLiteral("<PSTN3></PSTN3><CUR_PST>01</CUR_PST>")));
    // PSTN3 is there but empty, which is not the same as missing: a missing one would have ended
    // the factory scan normally with a count of 3. It stands last in the document and still stops
    // the scan after 2, so elements are looked up by name and not by position.
    EXPECT_FALSE(c.complete);
    EXPECT_EQ(c.entries.size(), 3);
    // No count rather than 3: without it, the offset for the user presets cannot be worked out.
    EXPECT_FALSE(c.factoryPresetCount.has_value());
    // CUR_PST holds a readable 01, but an ended scan never gets to it.
    EXPECT_FALSE(c.currentPreset.has_value());

    // A user element holding markup: the factory count stands, the scan ends there.
    c = readPresetCatalogue(
        statusWith({{0, 9}, {32, 33}}, QStringLiteral("<PSTN34><b>x</b></PSTN34><PSTN35>y</PSTN35>"
                                                      "<CUR_PST>01</CUR_PST>")));
    EXPECT_FALSE(c.complete);
    EXPECT_EQ(c.factoryPresetCount, 10);
    // Ten factory entries plus 32 and 33. PSTN35 is readable but comes after the element that
    // ended the scan.
    EXPECT_EQ(c.entries.size(), 12);
    EXPECT_FALSE(c.currentPreset.has_value());
}

// The text goes through the scan without a width limit, so 123 is 0x123 here, while the status
// monitor reads 18 from the same text. Up to two digits the two readings agree.
TEST(PresetCatalogueTest, CurrentPresetReading)
{
    struct Case
    {
        const char *curPst;
        std::optional<int> value;
    };
    const Case cases[] = {
        {"<CUR_PST>0A</CUR_PST>", 10},
        {"<CUR_PST>0a</CUR_PST>", 10},
        {"<CUR_PST>123</CUR_PST>", 0x123}, // "%x" reads every digit
        {"<CUR_PST>zz</CUR_PST>", std::nullopt},
        {"<CUR_PST></CUR_PST>", std::nullopt},
        {"<CUR_PST><v>5</v></CUR_PST>", std::nullopt},
        {"", std::nullopt},
        {"<CUR_PST>05</CUR_PST><CUR_PST>07</CUR_PST>", 5}, // the first one counts
    };
    for (const Case &c : cases) {
        const PresetCatalogue catalogue =
            readPresetCatalogue(statusWith({{0, 1}}, QString::fromLatin1(c.curPst)));
        EXPECT_EQ(catalogue.currentPreset, c.value) << c.curPst;
    }
    // Nested one level deeper than the root's children: not found.
    EXPECT_FALSE(readPresetCatalogue(doc("<S><X><CUR_PST>05</CUR_PST></X></S>")).currentPreset);
}

TEST(PresetCatalogueTest, LongNamesAreCut)
{
    const QString name(300, u'z');
    const PresetCatalogue c = readPresetCatalogue(DeviceDocument::parse(
        (QStringLiteral("<S><PSTN0>") + name + QStringLiteral("</PSTN0></S>")).toUtf8()));
    ASSERT_EQ(c.entries.size(), 1);
    // Name and entry text are limited separately; the text carries "1 Factory: " in front and so
    // holds fewer letters of the name.
    EXPECT_EQ(c.entries[0].name.size(), MaxTextLength);
    EXPECT_EQ(c.entries[0].text.size(), MaxTextLength);
}

// The station's list texts give the catalogue back, device numbers
// included, for whoever sees only the list (a window attached to a service);
// a text that is no entry's is left out rather than given a wrong number.
TEST(PresetCatalogueTest, EntriesBackFromTheirListTexts)
{
    // All 32 factory numbers are used, which makes the offset 0 and each index equal to its device
    // number. The user names contain ": " themselves, to show that only the first one separates
    // the name.
    QStringList texts;
    for (int n = 0; n < 32; ++n)
        texts << PresetNumbering::factoryEntryText(n, QString("F%1").arg(n));
    for (int n = 32; n <= 47; ++n)
        texts << PresetNumbering::userEntryText(n, QString("U: %1").arg(n));
    const QVector<PresetCatalogue::Entry> all = presetEntriesOfTexts(texts);
    ASSERT_EQ(all.size(), 48);
    for (int n = 0; n < 48; ++n) {
        EXPECT_EQ(all[n].number, n);
        EXPECT_EQ(all[n].name, n < 32 ? QString("F%1").arg(n) : QString("U: %1").arg(n));
        EXPECT_EQ(all[n].text, texts[n]);
    }

    // The second value is the device number, or -1 for a text that is left out. "12 User" gives 32
    // + 11 = 43 and "12 Factory" gives 11. Factory entries run from 1 to 32 and user entries from
    // 1 to 16, so 33 and 17 are refused; an empty name is still an entry.
    const std::pair<QString, int> cases[] = {
        {"12 User: News", 43}, {"12 Factory: News", 11},
        {"1 Factory: ", 0},    {"3 Factory: 4 User: x", 2},
        {"01 Factory: x", -1}, // the list never pads
        {"0 Factory: x", -1},  {"33 Factory: x", -1},
        {"0 User: x", -1},     {"17 User: x", -1},
        {"123 User: x", -1},   {"-1 User: x", -1},
        {"3 Factory:x", -1},   {"3 factory: x", -1},
        {"Factory: x", -1},    {"", -1},
    };
    for (const auto &[text, number] : cases) {
        const QVector<PresetCatalogue::Entry> read = presetEntriesOfTexts({text});
        // The check for an empty result comes first because first() may not be called on an empty
        // vector.
        EXPECT_EQ(read.isEmpty() ? -1 : read.first().number, number) << text.toStdString();
    }
}

TEST(StatusMonitorTest, CurrentPresetUsesTwoDigitScan)
{
    struct Case
    {
        const char *xml;
        std::optional<int> value;
    };
    // "123" stops after two digits at 0x12, which is 18. An element that is empty, unreadable or
    // missing gives no value, and so does an empty document.
    const Case cases[] = {
        {"<Status><CUR_PST>123</CUR_PST></Status>", 18},
        {"<Status><CUR_PST>1f</CUR_PST></Status>", 31},
        {"<Any><CUR_PST>0A</CUR_PST></Any>", 10}, // the root's name is never tested
        {"<Status><CUR_PST>zz</CUR_PST></Status>", std::nullopt},
        {"<Status><CUR_PST/></Status>", std::nullopt},
        {"<Status><PSTN0>x</PSTN0></Status>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StatusMonitor::readCurrentPreset(doc(c.xml)), c.value) << c.xml;
}

// The text is compared as it stands, neither trimmed nor read as a number, so "1", "001" and " 01"
// all mean stereo. With two elements the first decides.
TEST(StatusMonitorTest, OnlyTheExactText01IsMono)
{
    using StatusMonitor::OutputMode;
    struct Case
    {
        const char *xml;
        std::optional<OutputMode> mode;
    };
    // A missing or empty element still reads as stereo; only the document without content gives no
    // mode at all. A caller can thus tell a device that answered from one that gave nothing to
    // read.
    const Case cases[] = {
        {"<STGen><STG_MONO_CFG>01</STG_MONO_CFG></STGen>", OutputMode::Mono},
        {"<STGen><STG_MONO_CFG>00</STG_MONO_CFG></STGen>", OutputMode::Stereo},
        {"<STGen><STG_MONO_CFG>1</STG_MONO_CFG></STGen>", OutputMode::Stereo},
        {"<STGen><STG_MONO_CFG>001</STG_MONO_CFG></STGen>", OutputMode::Stereo},
        {"<STGen><STG_MONO_CFG> 01</STG_MONO_CFG></STGen>", OutputMode::Stereo},
        {"<STGen><STG_MONO_CFG/></STGen>", OutputMode::Stereo},
        {"<STGen><STG_MONO_CFG><x>01</x></STG_MONO_CFG></STGen>", OutputMode::Stereo},
        {"<STGen><STG_PILOT_CFG>01</STG_PILOT_CFG></STGen>", OutputMode::Stereo},
        {"<STGen><STG_MONO_CFG>01</STG_MONO_CFG><STG_MONO_CFG>00</STG_MONO_CFG></STGen>",
         OutputMode::Mono},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StatusMonitor::readOutputMode(doc(c.xml)), c.mode) << c.xml;
}
