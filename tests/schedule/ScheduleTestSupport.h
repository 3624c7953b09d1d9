#pragma once

#include "schedule/ScheduleFile.h"
#include "support/FakeClock.h"
#include "support/JournalReader.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>

// A timetable given by its non-empty entries.
using SlotMap = std::map<int, talvoris::schedule::ScheduleSlotCodes>;

inline talvoris::schedule::ScheduleTable timetable(const SlotMap &entries)
{
    talvoris::schedule::ScheduleTable table;
    for (const auto &[slot, codes] : entries)
        table[slot] = codes;
    return table;
}

// Writes the bytes of a schedule file by hand, so the tests of the runner and
// the editor do not rest on the writer they may be checking.
inline QByteArray scheduleBytes(const SlotMap &entries, const QByteArray &version = "SCH.01\r\n")
{
    QByteArray bytes = version + "0000000000\r\n";
    const talvoris::schedule::ScheduleTable table = timetable(entries);
    for (const talvoris::schedule::ScheduleSlotCodes &s : table)
        bytes += QByteArray::number(s.preset) + " | " + QByteArray::number(s.mono) + "\r\n";
    return bytes;
}

inline QString fixturePath(const QString &relative)
{
    return qEnvironmentVariable("TALVORIS_FIXTURES") + "/" + relative;
}

// A test with its own empty configuration folder (XDG_CONFIG_HOME points at
// it, the data folder inside exists) and a clock of its own.
class ScheduleFolderTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QString dataDir = config.path() + "/Veltrona";
    FakeClock clock;

    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QDir().mkpath(dataDir);
    }

    QString file(const QString &name) const { return dataDir + "/" + name; }
    void writeFile(const QString &name, const SlotMap &entries,
                   const QByteArray &version = "SCH.01\r\n")
    {
        ASSERT_TRUE(writeBytes(file(name), scheduleBytes(entries, version)));
    }
};
