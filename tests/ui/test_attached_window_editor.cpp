// The schedule editor of a window attached to a service: it lists the
// service's presets and saves through the service (AttachedWindowFixture.h).
#include "AttachedWindowFixture.h"

using namespace talvoris::schedule;
using namespace talvoris::station;
using namespace talvoris::ui;

namespace {

// The editor of a window attached to the service lists the service's presets
// and saves through it: the service writes the file, journals it and reads
// today's timetable again; a file it cannot write is the editor's "Save
// error", and a name that is no timetable's is refused.
TEST_F(AttachedWindowTest, EditorSavesThroughTheService)
{
    ScheduleEditor editor(window.get(), *proxy);
    auto *dayList = editor.findChild<QComboBox *>("dayList");
    auto *presetList = editor.findChild<QListWidget *>("presetList");
    auto *grid = editor.findChild<QTableWidget *>("scheduleGrid");
    auto *save = editor.findChild<QPushButton *>("saveButton");
    ASSERT_TRUE(dayList && presetList && grid && save);

    ScheduleEditorTestSeam::loadPresetList(editor);
    ASSERT_EQ(presetList->count(), 32);
    EXPECT_EQ(presetList->item(0)->text(), "01 Factory: Rock");
    EXPECT_EQ(presetList->item(17)->text(), "02 User: My preset 2");
    EXPECT_EQ(device.requestCount(), 0u) << "the editor asks the device nothing";

    // Week.sch with user preset 2 (device number 33) at 10:00 and mono at 00:45.
    dayList->setCurrentIndex(dayList->findText("Week.sch"));
    presetList->setCurrentRow(17);
    grid->selectRow(40);
    editor.findChild<QPushButton *>("setPresetButton")->click();
    grid->selectRow(3);
    editor.findChild<QPushButton *>("setMonoButton")->click();
    save->click();

    QByteArray expected = "SCH.01\r\n0000000000\r\n";
    for (int slot = 0; slot < ScheduleSlotCount; ++slot)
        expected += slot == 40 ? "33 | -1\r\n" : slot == 3 ? "-1 | 1\r\n" : "-1 | -1\r\n";
    const QString week = AppPaths::dataFile("Week.sch");
    ASSERT_TRUE(waitUntil([&] { return readBytes(week) == expected; })) << readBytes(week).data();
    ASSERT_TRUE(waitUntil([&] { return journalLines().contains("timetable saved: " + week); }))
        << journalLines().join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return service->state().scheduleFile == "Week.sch"; }))
        << "the service reads today's timetable again";

    // A file the service cannot write: journaled there, the box here.
    ASSERT_TRUE(QDir(AppPaths::dataDirectory()).mkdir("Saturday.sch"));
    dayList->setCurrentIndex(dayList->findText("Saturday.sch"));
    save->click();
    ASSERT_TRUE(waitUntil([&] { return !errorBoxes.isEmpty(); }));
    EXPECT_EQ(std::exchange(errorBoxes, {}), QStringList{"Save error"});
    EXPECT_TRUE(journalLines().constLast().startsWith(
        "timetable save failed: " + AppPaths::dataFile("Saturday.sch") + " ("));
    QDir(AppPaths::dataDirectory()).rmdir("Saturday.sch");

    // Refused by the service before anything is written or journaled.
    const qsizetype lines = journalLines().size();
    std::optional<QString> answer;
    QObject caller;
    proxy->saveTimetable("../Week.sch", expected, &caller,
                         [&](const QString &error) { answer = error; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->contains("no timetable's name")) << answer->toStdString();
    EXPECT_FALSE(QFile::exists(QFileInfo(AppPaths::dataDirectory()).path() + "/Week.sch"));
    settle();
    EXPECT_EQ(journalLines().size(), lines);
}

} // namespace
