/*
 * Checks the schedule editor in three stages: the text rules that turn preset and mono codes into
 * grid cells and back, the dialog worked through its named controls, and the files for single
 * dates. The fixture gives each editor its own station, which reads the presets of a simulated
 * device, where there is one, before the editor is built, so device settings must be in place
 * before open(). The editor's one-second timer is stopped at once and its work is run by hand,
 * which keeps the order of steps in the test's control. All fixture tests share one settable
 * clock, and it has to be set before opening when the day list depends on the date. Modal dialogs
 * block the call that opens them, so whatever answers them is started beforehand.
 */
#include "ScheduleTestSupport.h"
#include "schedule/ScheduleEditing.h"

#include "devicesim/DeviceSimulator.h"
#include "platform/ErrorBox.h"
#include "platform/StableTimer.h"
#include "station/AppPaths.h"
#include "station/StationCore.h"
#include "support/MessageBoxWatch.h"
#include "support/ScheduleEditorTestSeam.h"
#include "support/StationCoreTestSeam.h"
#include "ui/MainWindow.h"
#include "ui/NewDateDialog.h"
#include "ui/ScheduleEditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <vector>

using namespace talvoris::devicesim;
using namespace talvoris::platform;
using namespace talvoris::platform_widgets;
using namespace talvoris::schedule;
using namespace talvoris::station;
using namespace talvoris::ui;

// --- the cell rules ------------------------------------------------------------

TEST(ScheduleCellRules, PresetCellToCode)
{
    // A factory cell gives its number less one and a user cell its number plus 31: "12 Factory" is
    // 12 - 1 = 11, "12 User" is 12 + 31 = 43. A text not recognised as a user cell falls back to
    // the factory sum, which is why "7 User: x" gives 6.
    const std::pair<QString, int> cases[] = {
        {"", -1},
        {"05 Factory: Rock", 4},
        {"03 User: Talk", 34},
        {"12 User: News", 43},
        {"12 Factory: News", 11},
        {"01 User: x", 32},
        {"16 User: x", 47},
        {"32 Factory: x", 31},
        {"04 User: (unknown)", 35},
        {"7 User: x", 6},    // "User:" is not at characters 4 to 8
        {"07 user: x", 6},   // exact, case-sensitive
        {"  09 Factory", 8}, // leading blanks are skipped
        {"Factory: x", -1},  // no number: 0 - 1
    };
    for (const auto &[cell, code] : cases)
        EXPECT_EQ(presetCodeFromCell(cell), code) << cell.toStdString();
}

TEST(ScheduleCellRules, MonoCellBothWays)
{
    EXPECT_EQ(monoCodeFromCell(""), -1);
    EXPECT_EQ(monoCodeFromCell("Stereo"), 0);
    EXPECT_EQ(monoCodeFromCell("Mono"), 1);
    EXPECT_EQ(monoCodeFromCell("stereo"), 1) << "anything but exactly \"Stereo\" is mono";
    // Codes other than 0 and 1 show as an empty cell, and an empty cell reads back as -1, so an
    // unknown mono code does not survive the round trip.
    const std::pair<int, QString> cells[] = {
        {1, "Mono"}, {0, "Stereo"}, {-1, ""}, {2, ""}, {-7, ""}};
    for (const auto &[code, text] : cells)
        EXPECT_EQ(monoCellText(code), text) << code;
}

TEST(ScheduleCellRules, PresetCodeToCell)
{
    // A device with 20 factory presets and user presets 32..47 except 35.
    QStringList items;
    // The list has no entry for 35, so positions and codes drift apart: 34 stands at position 22
    // and 36 at 23, while 37 has moved up to 24.
    for (int n = 0; n < 20; ++n)
        items << factoryPresetItemText(n, QString("F%1").arg(n));
    for (int n = 32; n < 48; ++n) {
        if (n != 35)
            items << userPresetItemText(n, QString("U%1").arg(n));
    }
    // The expectations below rest on this layout, twenty factory items followed by the user items,
    // so the test stops here if it differs.
    ASSERT_EQ(items[0], "01 Factory: F0");
    ASSERT_EQ(items[20], "01 User: U32");

    // Codes outside 0 to 47 give an empty cell. A code inside that range without an item still
    // shows its number with a placeholder. Code 20, for example, must not be looked up by
    // position, where "01 User: U32" stands.
    const std::pair<int, QString> cases[] = {
        {-1, ""},
        {48, ""},
        {-2, ""},
        {0, "01 Factory: F0"},
        {19, "20 Factory: F19"},
        {34, "03 User: U34"},
        {36, "05 User: U36"}, // the item after the gap, not the one at position 36 - 12
        {47, "16 User: U47"},
        {35, "04 User: (unknown)"}, // the gap itself
        // A factory code beyond the device's factory presets names no item,
        // so it is not taken for whatever stands at that list position.
        {31, "32 Factory: (unknown)"},
        {20, "21 Factory: (unknown)"},
    };
    for (const auto &[code, cell] : cases)
        EXPECT_EQ(presetCellText(code, items), cell) << code;

    // The first 22 items are the twenty factory presets and user presets 32 and 33, so 33 is still
    // named and 35 is not.
    const QStringList fewer = items.mid(0, 22); // the device reports two user presets
    EXPECT_EQ(presetCellText(35, fewer), "04 User: (unknown)");
    EXPECT_EQ(presetCellText(33, fewer), "02 User: U33");
    EXPECT_EQ(presetCellText(5, {}), "06 Factory: (unknown)");
    // The number and the word in the cell carry the whole code; the name is for reading alone.
    // That is what lets a file be saved correctly while the device's list is short or empty.
    for (const QStringList &list : {items, fewer, QStringList()}) {
        for (int code = 0; code < 48; ++code)
            EXPECT_EQ(presetCodeFromCell(presetCellText(code, list)), code)
                << "every code saves back unchanged, listed or not: " << code;
    }
}

TEST(ScheduleCellRules, TimeCells)
{
    // A row is a quarter of an hour: row 37 is 9 * 4 + 1, hence 09:15, and the last row, 95, is 23
    // * 4 + 3, hence 23:45.
    const std::pair<int, QString> cases[] = {
        {0, "00:00"}, {1, "00:15"}, {37, "09:15"}, {95, "23:45"}};
    for (const auto &[row, text] : cases)
        EXPECT_EQ(scheduleTimeText(row), text);
}

// --- the dialog ----------------------------------------------------------------------

namespace {

// The weekday is worked out from the date, so these have to be real calendar days of those names:
// 1 June 2024 fell on a Saturday.
const QDate Saturday(2024, 6, 1);
const QDate Sunday(2024, 6, 2);
const QDate Monday(2024, 6, 3);
const QDate Wednesday(2024, 6, 5);

// Drives the editor through its controls, found by their names, as the
// operator would; the seam stands in only for the one-second timer's work and
// for the state the editor shows nowhere. Each editor shows a station of its
// own, in this thread, which has read the device's presets once before the
// editor opens, as the window's station has by then.
class EditorTest : public ScheduleFolderTest
{
protected:
    QStringList boxes; // the text of every message box, "Save error" and refusals alike
    // The stations the editors show, kept until the test ends.
    std::vector<std::unique_ptr<StationCore>> stations;

    void SetUp() override
    {
        // The base's set-up runs first, and the assertion then confirms that the application's
        // paths settled on the test's folder. If it fails, googletest skips the test body, so no
        // schedule is written elsewhere by it.
        ScheduleFolderTest::SetUp();
        AppPaths::initialise();
        ASSERT_EQ(AppPaths::dataDirectory(), dataDir);
        // With a presenter in place the text goes into the list and no modal box is shown, which
        // would hold the test up until somebody closed it.
        ErrorBox::setPresenter([this](const QString &text) { boxes << text; });
    }
    // The presenter captured this fixture's pointer, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { ErrorBox::setPresenter({}); }

    // A station following the device at `address` (none when empty), which
    // has read its presets unless `readCatalogue` is false; no timer of its
    // own runs.
    StationCore &station(const QString &address = {}, bool readCatalogue = true)
    {
        auto made = std::make_unique<StationCore>(nullptr, clock);
        StationCoreTestSeam::stopScheduleTicks(*made);
        // The address comes before the reading, which goes to that device. Without an address
        // readCatalogue has no effect: the station stays without presets and the editor's list
        // stays empty.
        if (!address.isEmpty()) {
            StationCoreTestSeam::setDeviceAddress(*made, address);
            if (readCatalogue)
                StationCoreTestSeam::loadPresetCatalogue(*made);
        }
        stations.push_back(std::move(made));
        return *stations.back();
    }
    std::unique_ptr<ScheduleEditor> open(const QString &address = {}, bool readCatalogue = true)
    {
        // The station is made, and its presets are read, while the constructor's arguments are
        // evaluated. A device given here has therefore been asked once before the editor exists.
        auto editor =
            std::make_unique<ScheduleEditor>(nullptr, station(address, readCatalogue), clock);
        preselectTimer(*editor)->stop(); // the test fires it itself
        return editor;
    }
    template <typename Control> static Control *control(const ScheduleEditor &e, const char *name)
    {
        // ASSERT_NE cannot be used in a function that returns a value, so a missing control is
        // recorded as a failure under its name and null is returned.
        auto *found = e.findChild<Control *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QComboBox *dayList(const ScheduleEditor &e) { return control<QComboBox>(e, "dayList"); }
    static QListWidget *presetList(const ScheduleEditor &e)
    {
        return control<QListWidget>(e, "presetList");
    }
    static QTableWidget *grid(const ScheduleEditor &e)
    {
        return control<QTableWidget>(e, "scheduleGrid");
    }
    static StableTimer *preselectTimer(const ScheduleEditor &e)
    {
        return control<StableTimer>(e, "preselectTimer");
    }
    static void click(ScheduleEditor &e, const char *button)
    {
        control<QPushButton>(e, button)->click();
    }
    // The grid's selected row, -1 when none; selectRow(-1) clears the selection.
    static int selectedRow(const ScheduleEditor &e)
    {
        // selectedRows() reports a row when all its columns are selected, which the grid's
        // SelectRows behaviour brings about for a click or selectRow().
        const QModelIndexList rows = grid(e)->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    static void selectRow(ScheduleEditor &e, int row)
    {
        if (row < 0)
            grid(e)->clearSelection();
        else
            grid(e)->selectRow(row);
    }
    static QString cell(const ScheduleEditor &e, int row, int column)
    {
        // A cell without an item and a cell with empty text both read as an empty string, so the
        // tests need not know which of the two the editor uses.
        const QTableWidgetItem *item = grid(e)->item(row, column);
        return item ? item->text() : QString();
    }

    static void firePreselectTimer(ScheduleEditor &e)
    {
        // Runs the tick's work directly, whether or not the timer is active, so no test has to
        // wait out the second.
        ScheduleEditorTestSeam::firePreselectTimer(e);
    }
    static void loadPresetList(ScheduleEditor &e) { ScheduleEditorTestSeam::loadPresetList(e); }

    static QStringList days(const ScheduleEditor &e)
    {
        QStringList list;
        for (int i = 0; i < dayList(e)->count(); ++i)
            list << dayList(e)->itemText(i);
        return list;
    }
    static void choose(ScheduleEditor &e, const QString &name)
    {
        const int index = dayList(e)->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        // A combo box reports a change only when the index really changes, so choosing the current
        // entry again reloads nothing. For "New date..." this call returns once the modal dialog
        // has closed, so answerNewDate() has to be called first.
        dayList(e)->setCurrentIndex(index);
    }
    static void selectListItem(ScheduleEditor &e, int index)
    {
        presetList(e)->setCurrentRow(index);
        // "Set preset" goes by the selection and not by the current row alone, so the helper makes
        // sure that the row was selected too.
        ASSERT_EQ(presetList(e)->selectedItems().size(), 1);
    }
};

// A started simulated device with the given presets.
std::unique_ptr<DeviceSimulator> device(int factoryPresets, std::set<int> userPresets = {})
{
    auto d = std::make_unique<DeviceSimulator>();
    // An empty set stands for all sixteen user presets, 32 to 47. A device with no user presets at
    // all cannot be asked for through this helper.
    if (userPresets.empty())
        for (int n = 32; n <= 47; ++n)
            userPresets.insert(n);
    d->setFactoryPresetCount(factoryPresets);
    d->setUserPresets(userPresets);
    EXPECT_TRUE(d->start());
    return d;
}

QString address(const DeviceSimulator &d)
{
    return QString::fromStdString(d.address());
}

} // namespace

TEST_F(EditorTest, WindowAndControls)
{
    const auto e = open();
    EXPECT_EQ(e->windowTitle(), "Schedule editor");
    EXPECT_EQ(e->size(), QSize(752, 455));
    const std::pair<const char *, const char *> texts[] = {
        {"setPresetButton", "Set preset"},  {"clearPresetButton", "Clean preset"},
        {"setStereoButton", "Set Stereo"},  {"setMonoButton", "Set mono"},
        {"clearMonoStereoButton", "Clean"}, {"saveButton", "Save"},
        {"closeButton", "Close"},
    };
    for (const auto &[name, text] : texts) {
        const auto *button = e->findChild<QPushButton *>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), QString(text)) << name;
    }
    EXPECT_EQ(control<QLabel>(*e, "presetLabel")->text(), "Presets:");
    EXPECT_EQ(presetList(*e)->count(), 0);
    EXPECT_EQ(dayList(*e)->currentIndex(), -1) << "nothing selected at first";

    // The row and column counts are asserted because the header items and cells below are
    // dereferenced or indexed on the strength of them; 96 rows are 24 hours of four quarters.
    ASSERT_EQ(grid(*e)->rowCount(), 96);
    ASSERT_EQ(grid(*e)->columnCount(), 3);
    EXPECT_EQ(grid(*e)->horizontalHeaderItem(0)->text(), "Time");
    EXPECT_EQ(grid(*e)->horizontalHeaderItem(1)->text(), "Preset");
    EXPECT_EQ(grid(*e)->horizontalHeaderItem(2)->text(), "Stereo / Mono");
    EXPECT_EQ(grid(*e)->columnWidth(0), 60);
    EXPECT_EQ(grid(*e)->columnWidth(1), 140);
    EXPECT_EQ(grid(*e)->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid(*e)->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(selectedRow(*e), -1);
    for (const auto &[row, time] :
         {std::pair{0, "00:00"}, {1, "00:15"}, {37, "09:15"}, {95, "23:45"}})
        EXPECT_EQ(cell(*e, row, 0), QString(time));
    for (int row = 0; row < 96; ++row) {
        EXPECT_EQ(cell(*e, row, 1), QString());
        EXPECT_EQ(cell(*e, row, 2), QString());
    }

    // The editor has no client of its own: opening it and its first tick ask
    // the device nothing, and its presets are the station's.
    const auto d = device(16);
    const auto withDevice = open(address(*d));
    // This request is the station's, made inside open(). The count is taken before the tick so
    // that any request of the editor's own would show as a difference.
    const size_t stationReads = d->requestCount();
    ASSERT_EQ(stationReads, 1u);
    firePreselectTimer(*withDevice);
    EXPECT_EQ(d->requestCount(), stationReads) << "the editor asked the device itself";
    // Sixteen factory presets and all sixteen user presets make 32 items.
    EXPECT_EQ(presetList(*withDevice)->count(), 32);

    // Built without open(), which would have stopped the timer whose running state is checked
    // here.
    const auto running = std::make_unique<ScheduleEditor>(nullptr, station(), clock);
    EXPECT_TRUE(preselectTimer(*running)->isActive());
    EXPECT_EQ(preselectTimer(*running)->interval(), 1000);
}

TEST_F(EditorTest, DayListHoldsTheWeekFileTheExistingWeekdaysAndTheWeekend)
{
    struct Case
    {
        QStringList present;
        QStringList dirs;
        QStringList list;
    };
    const QStringList weekend{"Saturday.sch", "Sunday.sch"};
    // Week.sch and the weekend are listed whether they exist or not, Monday to Friday only as
    // existing files, and in week order whatever the order of creation. In the last case
    // "monday.sch" fails on its lower-case letter and "Tuesday.sch" is a folder, so neither
    // appears.
    const Case cases[] = {
        {{}, {}, QStringList{"Week.sch"} + weekend},
        {{"Thursday.sch", "Monday.sch"},
         {},
         QStringList{"Week.sch", "Monday.sch", "Thursday.sch"} + weekend},
        {{"Friday.sch", "Wednesday.sch", "Tuesday.sch", "Monday.sch", "Thursday.sch",
          "Saturday.sch", "Week.sch"},
         {},
         QStringList{"Week.sch", "Monday.sch", "Tuesday.sch", "Wednesday.sch", "Thursday.sch",
                     "Friday.sch"} +
             weekend},
        {{"monday.sch"}, {"Tuesday.sch"}, QStringList{"Week.sch"} + weekend},
    };
    for (const Case &c : cases) {
        // Removing the folder takes away files and subfolders of the case before, but also the
        // folder itself, so it has to be made again before anything is written.
        QDir(dataDir).removeRecursively();
        QDir().mkpath(dataDir);
        for (const QString &name : c.present)
            ASSERT_TRUE(writeBytes(file(name), "SCH.01\r\n0000000000\r\n"));
        for (const QString &name : c.dirs)
            ASSERT_TRUE(QDir(dataDir).mkdir(name));
        EXPECT_EQ(days(*open()), c.list + QStringList{"New date..."})
            << c.present.join(",").toStdString();
    }
}

TEST_F(EditorTest, FirstTickPreselectsTodaysFileOnce)
{
    // Slot 0 tells the files apart: Week.sch is stereo, the day files are mono. Monday.sch and
    // Wednesday.sch exist, yet Week.sch is expected on those days, so the cell would read "Mono"
    // if the weekday's own file were taken.
    writeFile("Week.sch", {{0, {-1, 0}}});
    writeFile("Monday.sch", {{0, {-1, 1}}});
    writeFile("Wednesday.sch", {{0, {-1, 1}}});
    writeFile("Saturday.sch", {{0, {-1, 1}}, {1, {-1, 0}}});
    struct Case
    {
        QDate date;
        QString file;
        QString slot0;
    };
    const Case cases[] = {
        {Saturday, "Saturday.sch", "Mono"},
        {Sunday, "Sunday.sch", ""}, // listed although it does not exist: an empty grid
        {Monday, "Week.sch", "Stereo"},
        {Wednesday, "Week.sch", "Stereo"},
    };
    for (const Case &c : cases) {
        clock.set(c.date, QTime(12, 0));
        const auto e = open();
        // open() has stopped the timer. It is started again so that finding it inactive afterwards
        // proves that the tick itself stopped it.
        preselectTimer(*e)->start();
        firePreselectTimer(*e);
        EXPECT_EQ(dayList(*e)->currentText(), c.file) << c.date.toString().toStdString();
        EXPECT_EQ(cell(*e, 0, 2), c.slot0) << c.date.toString().toStdString();
        EXPECT_FALSE(preselectTimer(*e)->isActive()) << "runs once per opening";
    }

    // Without a readable date there is no file of today, and the tick must leave the list
    // unselected rather than fall back to Week.sch.
    clock.setReadable(false);
    const auto e = open();
    firePreselectTimer(*e);
    EXPECT_EQ(dayList(*e)->currentIndex(), -1);
    EXPECT_FALSE(preselectTimer(*e)->isActive());
}

TEST_F(EditorTest, PresetListNumberingAndTheLoadingAndSavingRules)
{
    struct Case
    {
        int factory;
        int positionOf35;
    };
    // Code 35 is the fourth user preset and so follows the factory items at offset 3: 16 + 3 = 19,
    // or 20 + 3 = 23. The two device sizes show that a position in the list cannot stand for a
    // code.
    for (const Case &c : {Case{16, 19}, Case{20, 23}}) {
        const auto d = device(c.factory);
        // The names are set before open(), because the station reads them there and the editor
        // lists what was read then.
        d->setPresetName(35, "Drive");
        d->setPresetName(11, "News");
        writeFile("Week.sch", {{0, {35, 1}}, {1, {11, 0}}, {2, {0, -1}}, {3, {47, -1}}});
        clock.set(Monday, QTime(8, 0));
        const auto e = open(address(*d));
        firePreselectTimer(*e);

        ASSERT_EQ(presetList(*e)->count(), c.factory + 16);
        EXPECT_EQ(presetList(*e)->item(0)->text(),
                  "01 Factory: " + QString::fromStdString(d->presetName(0)));
        EXPECT_EQ(presetList(*e)->item(c.factory - 1)->text(),
                  QString::asprintf("%02d Factory: ", c.factory) +
                      QString::fromStdString(d->presetName(c.factory - 1)));
        EXPECT_EQ(presetList(*e)->item(c.factory)->text(),
                  "01 User: " + QString::fromStdString(d->presetName(32)));
        EXPECT_EQ(presetList(*e)->item(c.factory + 15)->text(),
                  "16 User: " + QString::fromStdString(d->presetName(47)));

        EXPECT_EQ(cell(*e, 0, 1), "04 User: Drive");
        EXPECT_EQ(presetList(*e)->item(c.positionOf35)->text(), "04 User: Drive");
        EXPECT_EQ(cell(*e, 0, 2), "Mono");
        EXPECT_EQ(cell(*e, 1, 1), "12 Factory: News");
        EXPECT_EQ(cell(*e, 1, 2), "Stereo");
        EXPECT_EQ(cell(*e, 4, 1), "");

        click(*e, "saveButton");
        // After two heading lines the file has one line per row, preset code and mono code. The
        // cells were turned back into codes: "04 User" in row 0 is 35 again, and the empty row 4
        // is written as -1 for both.
        EXPECT_TRUE(readBytes(file("Week.sch"))
                        .startsWith("SCH.01\r\n0000000000\r\n35 | 1\r\n11 | 0\r\n0 | -1\r\n47 | "
                                    "-1\r\n-1 | -1\r\n"));
        EXPECT_TRUE(boxes.isEmpty());

        // The station's one reading, which the editor lists: the editor
        // added no request of its own.
        const auto requests = d->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, "/Status_cfg.xml");
        EXPECT_EQ(requests[0].header("Accept"),
                  "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
        EXPECT_EQ(requests[0].header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    }
}

TEST_F(EditorTest, InvalidCodesShowEmptyAndSaveAsNone)
{
    // The two codes of a row are judged separately. Presets 50, -5 and 48 lie outside 0 to 47 and
    // mono codes 2 and -3 are neither 0 nor 1, but row 2 keeps its valid mono code although its
    // preset is dropped.
    writeFile("Week.sch", {{0, {50, 2}}, {1, {-5, -3}}, {2, {48, 1}}});
    const auto e = open();
    choose(*e, "Week.sch");
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(cell(*e, row, 1), "") << row;
    EXPECT_EQ(cell(*e, 0, 2), "");
    EXPECT_EQ(cell(*e, 2, 2), "Mono");
    click(*e, "saveButton");
    EXPECT_TRUE(readBytes(file("Week.sch"))
                    .startsWith("SCH.01\r\n0000000000\r\n-1 | -1\r\n-1 | -1\r\n-1 | 1\r\n"));
}

TEST_F(EditorTest, PresetsWithoutAListItemSurviveASaveWithTheDeviceAway)
{
    const SlotMap entries{{0, {35, 1}}, {5, {3, -1}}, {90, {47, 0}}};
    writeFile("Week.sch", entries);
    const auto e = open("127.0.0.1:9"); // nothing listens there
    // The tick reads the clock when it runs, and no date files are involved here, so the day may
    // be set after the editor has opened.
    clock.set(Monday, QTime(8, 0));
    firePreselectTimer(*e);
    ASSERT_EQ(presetList(*e)->count(), 0);
    // Both cells carry the number 04: 35 - 31 for the user preset, 3 + 1 for the factory preset.
    // The word after the number is what keeps the codes apart when the grid is saved.
    EXPECT_EQ(cell(*e, 0, 1), "04 User: (unknown)");
    EXPECT_EQ(cell(*e, 5, 1), "04 Factory: (unknown)");
    click(*e, "setStereoButton"); // no row selected: nothing
    selectRow(*e, 0);
    click(*e, "setStereoButton");
    click(*e, "saveButton");
    // The click without a selected row must leave no trace, and the second one changes the mono
    // code of row 0 alone. The presets 35, 3 and 47 come back from their placeholders.
    SlotMap expected = entries;
    expected[0].mono = 0;
    EXPECT_EQ(readBytes(file("Week.sch")), scheduleBytes(expected));
}

TEST_F(EditorTest, UnchangedGridSavesTheSameFileByteForByte)
{
    struct Case
    {
        const char *what;
        int factory;
        std::set<int> user; // empty: all 16
    };
    const Case cases[] = {
        {"every user preset", 16, {}},
        {"gaps in the user presets", 20, {32, 33, 34, 36, 40, 47}},
        {"only the last user preset", 32, {47}},
    };
    // Every code 0..47 once (row 2c + 1), empty rows between, all mono codes.
    SlotMap entries;
    // Integer division gives odd rows the codes in turn: row 71 holds 71 / 2 = 35. The mono code
    // runs -1, 0, 1, -1 over every four rows, the remainder 3 being folded back to -1. Row 69 thus
    // has preset 34 in stereo, and row 70 has mono without a preset.
    for (int row = 0; row < 96; ++row)
        entries[row] = {row % 2 == 0 ? -1 : row / 2, row % 4 - 1 > 1 ? -1 : row % 4 - 1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = device(c.factory, c.user);
        writeFile("Saturday.sch", entries);
        // The comparison is with the bytes on disk before the editor opens, so a changed line
        // ending or number format would be noticed as well as a changed code.
        const QByteArray before = readBytes(file("Saturday.sch"));
        clock.set(Saturday, QTime(8, 0));
        const auto e = open(address(*d));
        firePreselectTimer(*e);
        // Save writes to the file chosen in the list, so the comparison below means something only
        // if the tick chose this one.
        ASSERT_EQ(dayList(*e)->currentText(), "Saturday.sch");

        // Each code shows the device's own item of that number, or the
        // placeholder where the device does not report it.
        const std::set<int> users = d->userPresets();
        for (int code = 0; code < 48; ++code) {
            // Factory presets run from 0 without gaps and are judged by their count, user presets
            // by membership. With 20 factory presets code 25 shows "26 Factory: (unknown)"; with
            // the gaps of the second case code 35 shows "04 User: (unknown)".
            const bool reported = code < 32 ? code < c.factory : users.count(code) > 0;
            const QString name =
                reported ? QString::fromStdString(d->presetName(code)) : "(unknown)";
            const QString shown = code < 32 ? QString::asprintf("%02d Factory: ", code + 1)
                                            : QString::asprintf("%02d User: ", code - 31);
            EXPECT_EQ(cell(*e, 2 * code + 1, 1), shown + name) << "code " << code;
        }

        click(*e, "saveButton");
        EXPECT_EQ(readBytes(file("Saturday.sch")), before);

        // A file of the newer version opens in the editor and is saved as the one it writes.
        writeFile("Sunday.sch", entries, "SCH.02\r\n");
        choose(*e, "Sunday.sch");
        // Row 1 holds code 0, which is the first item of the list whatever the device's size.
        EXPECT_EQ(cell(*e, 1, 1), presetList(*e)->item(0)->text());
        click(*e, "saveButton");
        // Both files were written from the same entries and differ in their heading, so once saved
        // Sunday.sch must equal the earlier bytes of Saturday.sch.
        EXPECT_EQ(readBytes(file("Sunday.sch")), before);
    }
}

TEST_F(EditorTest, PresetListFailuresKeepWhatWasThere)
{
    using Fault = DeviceSimulator::Fault;
    for (const Fault fault : {Fault::ErrorStatus, Fault::MalformedBody, Fault::EmptyBody}) {
        const auto d = device(16);
        // The fault has to be in place before open(), since that is when the station reads.
        // Loading the list afterwards finds nothing to show and must not clear what is there.
        d->setFault(fault);
        const auto e = open(address(*d));
        presetList(*e)->addItem("earlier item");
        loadPresetList(*e);
        EXPECT_EQ(d->requestCount(), 1u) << "the station's reading alone";
        ASSERT_EQ(presetList(*e)->count(), 1) << int(fault);
        EXPECT_EQ(presetList(*e)->item(0)->text(), "earlier item");
    }

    // A factory name that cannot be read: the items before it stay.
    {
        const auto d = device(16);
        // Presets 0, 1 and 2 are read before the unreadable one, which leaves three items.
        // "earlier item" is not among them: a partial reading replaces the list, whereas the
        // failed readings above left it alone.
        d->setRawPresetElement(3, std::string());
        const auto e = open(address(*d));
        presetList(*e)->addItem("earlier item");
        loadPresetList(*e);
        ASSERT_EQ(presetList(*e)->count(), 3);
        EXPECT_TRUE(presetList(*e)->item(2)->text().startsWith("03 Factory: "));
    }
    // A user name that cannot be read: the factory items and the user items before it stay.
    {
        const auto d = device(20, {32, 33, 34, 40});
        // The reading ends at 34, so the list holds the 20 factory items and the users 32 and 33,
        // 22 in all. Preset 40 is missing although its own name is readable, because it comes
        // after the bad one.
        d->setRawPresetElement(34, "<b>x</b>");
        const auto e = open(address(*d));
        loadPresetList(*e);
        ASSERT_EQ(presetList(*e)->count(), 22);
        EXPECT_TRUE(presetList(*e)->item(19)->text().startsWith("20 Factory: "));
        EXPECT_TRUE(presetList(*e)->item(20)->text().startsWith("01 User: "));
        EXPECT_TRUE(presetList(*e)->item(21)->text().startsWith("02 User: "));
    }
    // No address: no request at all.
    {
        // The device is running, but its address is not given to the station, so a request counted
        // here could come only from an address found in some other way.
        const auto d = device(16);
        const auto e = open();
        loadPresetList(*e);
        EXPECT_EQ(d->requestCount(), 0u);
        EXPECT_EQ(presetList(*e)->count(), 0);
    }
}

// A device that does not answer holds up the station's reading, never the
// editor: it lists what the station has (nothing yet) at once.
TEST_F(EditorTest, SilentDeviceCostsTheEditorNoWait)
{
    const auto d = device(16);
    d->setFault(DeviceSimulator::Fault::Silent);
    const auto e = open(address(*d), false); // the station's reading is still under way
    QElapsedTimer elapsed;
    // The clock starts after opening, so the time measured is that of filling the list and of the
    // tick.
    elapsed.start();
    loadPresetList(*e);
    firePreselectTimer(*e);
    EXPECT_LT(elapsed.elapsed(), 6000);
    EXPECT_LT(elapsed.elapsed(), 500) << "the editor waited for the device";
    // With the station's reading left out, any request would have been the editor's own.
    EXPECT_EQ(d->requestCount(), 0u);
    EXPECT_EQ(presetList(*e)->count(), 0);
    d->clearFaults();
}

TEST_F(EditorTest, EditingButtonsAndTheirSelectionMoves)
{
    const auto d = device(16);
    const auto e = open(address(*d));
    // The list is filled directly, without the tick that would also preselect a file.
    loadPresetList(*e);
    ASSERT_EQ(presetList(*e)->count(), 32);
    const QString item5 = presetList(*e)->item(5)->text();

    // "Set preset" with no list item selected does nothing at all.
    click(*e, "setPresetButton");
    EXPECT_EQ(selectedRow(*e), -1);
    EXPECT_EQ(cell(*e, 0, 1), "");

    // With no row selected it fills row 0 and moves to row 1.
    selectListItem(*e, 5);
    click(*e, "setPresetButton");
    EXPECT_EQ(cell(*e, 0, 1), item5);
    EXPECT_EQ(selectedRow(*e), 1);

    // On the last row the selection stays.
    selectRow(*e, 95);
    click(*e, "setPresetButton");
    EXPECT_EQ(cell(*e, 95, 1), item5);
    EXPECT_EQ(selectedRow(*e), 95);

    struct Case
    {
        const char *button;
        int column;
        QString text;
    };
    // Unlike "Set preset", which starts at row 0, these four do nothing without a selected row.
    // With one they change their own column and move on, from row 10 to 11, but not past row 95.
    // Three of them share column 2, so the cells are filled again for each case.
    const Case cases[] = {
        {"setStereoButton", 2, "Stereo"},
        {"setMonoButton", 2, "Mono"},
        {"clearMonoStereoButton", 2, ""},
        {"clearPresetButton", 1, ""},
    };
    for (const Case &c : cases) {
        // Prefill so that every effect is visible.
        grid(*e)->item(10, c.column)->setText("before");
        grid(*e)->item(95, c.column)->setText("before");
        grid(*e)->item(0, c.column)->setText("before");

        selectRow(*e, -1);
        click(*e, c.button);
        EXPECT_EQ(selectedRow(*e), -1) << c.text.toStdString();
        EXPECT_EQ(cell(*e, 0, c.column), "before") << "no row selected: nothing happens";

        selectRow(*e, 10);
        click(*e, c.button);
        EXPECT_EQ(cell(*e, 10, c.column), c.text);
        EXPECT_EQ(selectedRow(*e), 11);

        selectRow(*e, 95);
        click(*e, c.button);
        EXPECT_EQ(cell(*e, 95, c.column), c.text);
        EXPECT_EQ(selectedRow(*e), 95);
    }
}

TEST_F(EditorTest, SavingNeedsAFileAndReportsFailure)
{
    // No tick is fired and no file is chosen, so the day list has no current entry. Save then
    // writes nothing, shows no message and does not count as a save.
    const auto e = open();
    selectRow(*e, 0);
    click(*e, "setMonoButton");
    click(*e, "saveButton"); // no file chosen yet
    EXPECT_TRUE(QDir(dataDir).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(e->timetableReloadedBySave());

    ASSERT_TRUE(QDir(dataDir).mkdir("Saturday.sch")); // cannot be replaced by a file
    // Choosing a file loads it into the grid and drops the edit made before, so the mono cell is
    // set once more.
    choose(*e, "Saturday.sch");
    selectRow(*e, 0);
    click(*e, "setMonoButton");
    click(*e, "saveButton");
    EXPECT_EQ(boxes, QStringList{"Save error"});
    // 0 is the result a QDialog has before it is closed; closing the editor gives another value.
    EXPECT_EQ(e->result(), 0) << "the dialog stays open";
    EXPECT_FALSE(e->timetableReloadedBySave()) << "a failed save stored nothing";

    choose(*e, "Sunday.sch");
    selectRow(*e, 0);
    click(*e, "setMonoButton");
    click(*e, "saveButton");
    // The one box is still that of the failed save. A failure does not spoil the editor for the
    // next file.
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_TRUE(e->timetableReloadedBySave());
    EXPECT_TRUE(
        readBytes(file("Sunday.sch")).startsWith("SCH.01\r\n0000000000\r\n-1 | 1\r\n-1 | -1\r\n"));
}

// The station reads today's timetable again after each save it stores; the
// window reads it once more on closing the editor only when nothing was
// saved (files may have changed by other means meanwhile).
TEST_F(EditorTest, TheWindowReloadsOnClosingOnlyWhenTheEditorSavedNothing)
{
    // Counts the calls and passes them on, so the window works with a real station. A round with a
    // save expects a count of 0, so the station's own rereading after a save must not be counted
    // here.
    struct CountingStation : StationCore
    {
        using StationCore::StationCore;
        int reloads = 0;
        void reloadTimetable() override
        {
            ++reloads;
            StationCore::reloadTimetable();
        }
    };
    CountingStation counted(nullptr, clock);
    StationCoreTestSeam::stopScheduleTicks(counted);
    // The window uses the station by reference and is declared after it, so it is destroyed first.
    MainWindow window(counted, nullptr, clock);
    auto *scheduleButton = window.findChild<QPushButton *>("scheduleButton");
    ASSERT_NE(scheduleButton, nullptr);
    // The order matters: the second round creates Week.sch, and the first expects that the file
    // does not exist.
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "saved" : "nothing saved");
        // Starts the round at zero, whatever the building of the window or the round before has
        // called.
        counted.reloads = 0;
        bool seen = false;
        // The click on the schedule button does not return while the editor is open, so the editor
        // is worked from a timer that fires inside the dialog's own event loop. Until the editor
        // is the active modal widget the handler does nothing.
        auto *poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [this, poll, save, &seen] {
            auto *e = qobject_cast<ScheduleEditor *>(QApplication::activeModalWidget());
            if (!e)
                return;
            poll->stop();
            // The timer is in the middle of its own signal here, so it is left to the event loop
            // to delete it.
            poll->deleteLater();
            seen = true;
            if (save) {
                choose(*e, "Week.sch");
                selectRow(*e, 0);
                click(*e, "setMonoButton");
                click(*e, "saveButton");
            }
            click(*e, "closeButton");
        });
        poll->start();
        scheduleButton->click();
        // Without this check a button that opened nothing could pass for an editor closed without
        // saving.
        ASSERT_TRUE(seen);
        EXPECT_EQ(QFile::exists(file("Week.sch")), save);
        EXPECT_EQ(counted.reloads, save ? 0 : 1);
    }
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(EditorTest, ChoosingAnotherFileDropsUnsavedEdits)
{
    writeFile("Week.sch", {{3, {-1, 0}}});
    const auto e = open();
    choose(*e, "Week.sch");
    ASSERT_EQ(cell(*e, 3, 2), "Stereo");
    selectRow(*e, 3);
    click(*e, "setMonoButton");
    choose(*e, "Sunday.sch");
    EXPECT_EQ(cell(*e, 3, 2), "") << "a file that does not exist shows an empty grid";
    choose(*e, "Week.sch");
    EXPECT_EQ(cell(*e, 3, 2), "Stereo");
    // The file's bytes show that changing the selection did not save the edit on the way.
    EXPECT_EQ(readBytes(file("Week.sch")), scheduleBytes({{3, {-1, 0}}}));
}

TEST_F(EditorTest, CloseEndsWithCancel)
{
    const auto e = open();
    click(*e, "closeButton");
    EXPECT_EQ(e->result(), ScheduleEditor::ClosedResult);
    const auto framed = open();
    // QDialog::reject() on its own leaves 0, the same as a dialog not yet closed. The editor ends
    // with 2 instead, so the two can be told apart.
    framed->reject(); // the window frame and Escape
    EXPECT_EQ(framed->result(), 2);
}

// --- date timetables -----------------------------------------------------------------

namespace {

const QDate Today(2026, 12, 20); // a Sunday

// Answers the "New date" dialog, once it shows, as the operator would: picks
// each date in turn and presses OK, then Cancel if the dialog is still open.
// Records whether it ever saw the dialog.
void answerNewDate(const QList<QDate> &dates, bool &seen)
{
    seen = false;
    auto *poll = new QTimer;
    poll->setInterval(10);
    // The dates are copied into the handler, but seen is held by reference and must outlive the
    // dialog. The timer removes itself once the dialog appears, so the caller has to open one
    // after this call.
    QObject::connect(poll, &QTimer::timeout, [poll, dates, &seen] {
        auto *dialog = qobject_cast<NewDateDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before any button is pressed: a refused date can open a message box, whose event
        // loop would let the timer fire again.
        poll->stop();
        poll->deleteLater();
        seen = true;
        auto *calendar = dialog->findChild<QCalendarWidget *>("calendar");
        auto *ok = dialog->findChild<QPushButton *>("okButton");
        auto *cancel = dialog->findChild<QPushButton *>("cancelButton");
        // Rejecting the dialog ends its event loop, so a missing control cannot leave the test
        // hanging.
        if (!calendar || !ok || !cancel) {
            dialog->reject();
            return;
        }
        // A refused date leaves the dialog visible and the next one is tried; an accepted date
        // closes it and Cancel is not pressed. With no dates at all the dialog is just cancelled.
        for (const QDate &date : dates) {
            calendar->setSelectedDate(date);
            ok->click();
            if (!dialog->isVisible())
                return;
        }
        cancel->click();
    });
    poll->start();
}

} // namespace

TEST_F(EditorTest, DayListOffersTodaysAndLaterDateFilesThenNewDate)
{
    writeFile("Week.sch", {{0, {-1, 0}}});
    writeFile("2026-12-20.sch", {{0, {-1, 1}}});
    // The first two names are to be listed. The next two are past, 30 February is no date, the
    // upper-case ending does not match, and the last name goes on after ".sch". The folder made
    // below has a proper name but is not a file.
    for (const char *name : {"2027-01-01.sch", "2026-12-25.sch", "2026-12-19.sch", "2025-12-25.sch",
                             "2026-02-30.sch", "2026-12-26.SCH", "2026-12-24.sch.AbCdEf"})
        writeFile(name, {});
    ASSERT_TRUE(QDir(dataDir).mkdir("2026-12-31.sch"));

    // The day list is put together when the editor opens, so the clock comes first.
    clock.set(Today, QTime(9, 0));
    const auto e = open();
    EXPECT_EQ(days(*e), (QStringList{"Week.sch", "Saturday.sch", "Sunday.sch", "2026-12-20.sch",
                                     "2026-12-25.sch", "2027-01-01.sch", "New date..."}));
    firePreselectTimer(*e);
    // Today is a Sunday, so the weekday rule alone would have chosen Sunday.sch; a file for the
    // date itself goes before it.
    EXPECT_EQ(dayList(*e)->currentText(), "2026-12-20.sch") << "today's own file first";
    EXPECT_EQ(cell(*e, 0, 2), "Mono");
    EXPECT_TRUE(QFile::exists(file("2026-12-19.sch"))) << "past files stay where they are";

    // The next day its file is past: not listed, and the weekday rule chooses.
    clock.set(Today.addDays(1), QTime(0, 0));
    const auto next = open();
    EXPECT_EQ(days(*next), (QStringList{"Week.sch", "Saturday.sch", "Sunday.sch", "2026-12-25.sch",
                                        "2027-01-01.sch", "New date..."}));
    firePreselectTimer(*next);
    EXPECT_EQ(dayList(*next)->currentText(), "Week.sch");
    EXPECT_EQ(cell(*next, 0, 2), "Stereo");
}

TEST_F(EditorTest, NewDateRefusesAPastDateAndCancelKeepsTheGrid)
{
    writeFile("Week.sch", {{3, {-1, 0}}});
    clock.set(Today, QTime(9, 0));
    const auto e = open();
    choose(*e, "Week.sch");
    selectRow(*e, 3);
    click(*e, "setMonoButton"); // an edit not saved yet

    bool seen = false;
    // Both dates are tried in one dialog, which stays open after a refusal, so two messages come
    // before Cancel.
    answerNewDate({Today.addDays(-1), QDate(2020, 1, 1)}, seen);
    choose(*e, "New date...");
    EXPECT_TRUE(seen);
    EXPECT_EQ(boxes, (QStringList{
                         "The date 2026-12-19 has already passed. Choose today or a later date.",
                         "The date 2020-01-01 has already passed. Choose today or a later date.",
                     }));
    EXPECT_EQ(dayList(*e)->currentText(), "Week.sch") << "back to the file shown";
    // Going back to Week.sch in the list must not load it again, since the file would bring back
    // "Stereo".
    EXPECT_EQ(cell(*e, 3, 2), "Mono") << "the unsaved edit is still there";
    EXPECT_EQ(days(*e), (QStringList{"Week.sch", "Saturday.sch", "Sunday.sch", "New date..."}));
    EXPECT_EQ(QDir(dataDir).entryList(QDir::Files), QStringList{"Week.sch"});

    // Cancelled before any file was shown: nothing is selected again.
    const auto fresh = open();
    answerNewDate({}, seen);
    choose(*fresh, "New date...");
    EXPECT_TRUE(seen);
    EXPECT_EQ(dayList(*fresh)->currentIndex(), -1);
}

// A new date's file starts empty, is listed among the dates in date order,
// and is saved in the usual format; today itself is no past date.
TEST_F(EditorTest, NewDateFileStartsEmptyAndIsSavedLikeTheOthers)
{
    writeFile("Week.sch", {{3, {-1, 0}}});
    writeFile("2026-12-25.sch", {{3, {-1, 1}}});
    writeFile("2027-01-01.sch", {});
    const auto d = device(16);
    clock.set(Today, QTime(9, 0));
    const auto e = open(address(*d));
    firePreselectTimer(*e);
    ASSERT_EQ(dayList(*e)->currentText(), "Sunday.sch");
    // Item 18 is selected further down, so the list has to reach beyond it.
    ASSERT_GT(presetList(*e)->count(), 20);
    // The date file shown first has a filled row 3, so the empty grid expected later proves that
    // the old content was cleared.
    choose(*e, "2026-12-25.sch");
    ASSERT_EQ(cell(*e, 3, 2), "Mono");

    bool seen = false;
    answerNewDate({QDate(2026, 12, 31)}, seen);
    choose(*e, "New date...");
    ASSERT_TRUE(seen);
    EXPECT_EQ(days(*e), (QStringList{"Week.sch", "Saturday.sch", "Sunday.sch", "2026-12-25.sch",
                                     "2026-12-31.sch", "2027-01-01.sch", "New date..."}));
    EXPECT_EQ(dayList(*e)->currentText(), "2026-12-31.sch");
    for (int row = 0; row < 96; ++row)
        ASSERT_TRUE(cell(*e, row, 1).isEmpty() && cell(*e, row, 2).isEmpty()) << row;
    EXPECT_FALSE(QFile::exists(file("2026-12-31.sch"))) << "nothing is written before Save";

    selectRow(*e, 3);
    click(*e, "setMonoButton");
    // Sixteen factory items come first, so item 18 is the third user preset, code 32 + 2 = 34, as
    // the saved file shows below.
    selectListItem(*e, 18); // "03 User: ..."
    selectRow(*e, 40);
    click(*e, "setPresetButton");
    click(*e, "saveButton");
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(readBytes(file("2026-12-31.sch")), scheduleBytes({{3, {-1, 1}}, {40, {34, -1}}}));

    answerNewDate({Today}, seen);
    choose(*e, "New date...");
    ASSERT_TRUE(seen);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(dayList(*e)->currentText(), "2026-12-20.sch");
    // Positions 0 to 2 are held by Week.sch, Saturday.sch and Sunday.sch, so the first date stands
    // at 3. The 20th was added last but is sorted in before the others.
    EXPECT_EQ(dayList(*e)->currentIndex(), 3) << "the earliest date comes first";
}

// With no presenter in place, the boxes as the operator sees them: "Save
// error" bare and without an owner, the refusal a warning over its dialog;
// both in the program's look.
TEST_F(EditorTest, MessageBoxesKeepTheirIconTitleAndOwner)
{
    // Takes out the presenter set by the fixture, so that real message boxes appear. They block
    // until closed, so each trigger below needs an answer prepared for it.
    ErrorBox::setPresenter({});
    ASSERT_TRUE(QDir(dataDir).mkdir("Saturday.sch")); // cannot be replaced by a file
    clock.set(Today, QTime(9, 0));
    const auto e = open();
    bool newDateSeen = false;

    struct Case
    {
        const char *what;
        std::function<void()> trigger;
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QString ownerClass;
    };
    const Case cases[] = {
        {"a failed save",
         [&] {
             choose(*e, "Saturday.sch");
             click(*e, "saveButton");
         },
         QMessageBox::NoIcon, "", "Save error", ""},
        {"a past date",
         [&] {
             // Two modal windows are stacked here: pressing OK opens the warning over the dialog,
             // answerNextMessageBox() deals with the warning, and the dialog is then cancelled.
             answerNewDate({Today.addDays(-1)}, newDateSeen);
             choose(*e, "New date...");
             EXPECT_TRUE(newDateSeen);
         },
         QMessageBox::Warning, "New date",
         "The date 2026-12-19 has already passed. Choose today or a later date.",
         "talvoris::ui::NewDateDialog"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<SeenMessageBox> box;
        // Armed before the trigger, which does not return while the box is open. What was seen is
        // put into box, which stays empty if no box came.
        answerNextMessageBox(box);
        c.trigger();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->icon, c.icon);
        EXPECT_EQ(box->title, c.title);
        EXPECT_EQ(box->text, c.text);
        EXPECT_EQ(box->textFormat, Qt::AutoText);
        EXPECT_EQ(box->ownerClass, c.ownerClass);
        // Checked for content first, because two empty style sheets would also compare equal.
        EXPECT_FALSE(box->styleSheet.isEmpty());
        EXPECT_EQ(box->styleSheet, e->styleSheet());
    }
}
