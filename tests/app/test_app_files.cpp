#include "station/AppPaths.h"
#include "support/FifoSupport.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/StationCoreTestSeam.h"
#include "support/TestSupport.h"
#include "support/WindowWithStation.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <sys/resource.h>

using namespace talvoris::station;
using namespace talvoris::ui;

namespace {

// Each test works in its own, fresh configuration folder.
class AppFilesTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QString dataDir = config.path() + "/Veltrona";
    QString settings = dataDir + "/Marlo.ini";

    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        ASSERT_TRUE(QDir().mkpath(dataDir));
    }

    void writeFile(const QString &name, const QByteArray &bytes, int ageSeconds = 0) const
    {
        QFile f(dataDir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const QDateTime when = QDateTime::currentDateTime().addSecs(-ageSeconds);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
};

// Saves that were interrupted (the program killed between writing the new
// file and renaming it) leave "<file name>.<six letters>" behind. Those older
// than a minute go at start; a save that is under way, and anything that only
// looks similar, stays.
TEST_F(AppFilesTest, StartUpRemovesStaleTemporariesOfItsOwnFilesOnly)
{
    struct Case
    {
        const char *name;
        int ageSeconds;
        bool kept;
    };
    const Case cases[] = {
        {"Marlo.ini.ggruSD", 120, false},
        {"Window.ini.PlAceS", 120, false},
        {"Week.sch.AbCdEf", 3600, false},
        {"Saturday.sch.zzzzzz", 61 * 60 * 24, false},
        {"Wednesday.sch.QwErTy", 90, false},
        {"Marlo.ini.XyZabc", 0, true}, // a save under way
        {"Window.ini.XyZabc", 0, true},
        {"Monday.sch.abcdef", 20, true}, // still younger than a minute
        {"Marlo.ini", 120, true},        // the files themselves
        {"Week.sch", 120, true},
        {"Window.ini", 120, true},
        {"window.ini.AbCdEf", 120, true},
        {"Marlo.ini.bak", 120, true}, // not six letters
        {"Marlo.ini.AbCdE", 120, true},
        {"Marlo.ini.AbCdEfG", 120, true},
        {"Marlo.ini.AbC1Ef", 120, true}, // a digit
        {"Marlo.ini.AbCdE_", 120, true},
        {"marlo.ini.AbCdEf", 120, true}, // names match exactly, case included
        {"Other.ini.AbCdEf", 120, true}, // not one of our files
        {"Holiday.sch.AbCdEf", 120, true},
        {"xWeek.sch.AbCdEf", 120, true},
        {"Marlo.ini.AbCdEf.txt", 120, true},
        {"notes.txt", 120, true},
        // Date timetables: any real date's file, nothing that only looks like one.
        {"2026-12-25.sch.AbCdEf", 120, false},
        {"2019-02-28.sch.QwErTy", 3600, false},
        {"2026-12-25.sch.XyZabc", 0, true},
        {"2026-12-25.sch", 120, true},
        {"2026-02-30.sch.AbCdEf", 120, true},
        {"2026-13-01.sch.AbCdEf", 120, true},
        {"2026-12-25.SCH.AbCdEf", 120, true},
        {"2026-12-25.sch.AbCdE1", 120, true},
        {"2026-12-25.sch.AbCdEf.sch", 120, true},
        {"2026-1-25.sch.AbCdEf", 120, true},
    };
    for (const Case &c : cases)
        writeFile(c.name, c.name, c.ageSeconds);
    ASSERT_TRUE(QDir(dataDir).mkdir("Marlo.ini.FolDer")); // only files are removed
    ASSERT_TRUE(QFile::link(dataDir + "/notes.txt", dataDir + "/Week.sch.LinKed"));

    AppPaths::initialise();

    for (const Case &c : cases)
        EXPECT_EQ(QFile::exists(dataDir + "/" + c.name), c.kept) << c.name;
    EXPECT_TRUE(QFileInfo(dataDir + "/Marlo.ini.FolDer").isDir());
    EXPECT_TRUE(QFileInfo(dataDir + "/Week.sch.LinKed").isSymLink());
    EXPECT_EQ(readBytes(dataDir + "/notes.txt"), QByteArray("notes.txt"));
}

// What saves killed half-way really leave behind (the name is the save file's
// choice, not ours) is what start-up removes once it is a minute old.
TEST_F(AppFilesTest, TemporariesOfKilledSavesAreRemovedOnceStale)
{
    writeFile("Marlo.ini", "[Settings]\nhostIP=10.0.0.9\n");
    writeFile("Week.sch", "SCH.01\r\n0000000000\r\n");
    writeFile("Sunday.sch", "SCH.01\r\n0000000000\r\n");
    const QByteArray settingsBefore = readBytes(settings);
    const QByteArray weekBefore = readBytes(dataDir + "/Week.sch");
    for (const auto &[kind, name] :
         {std::pair("settings", "Marlo.ini"), std::pair("schedule", "Week.sch"),
          std::pair("schedule", "Sunday.sch")}) {
        QProcess save;
        save.start(QStringLiteral(TALVORIS_INTERRUPTED_SAVE), {kind, dataDir + "/" + name});
        ASSERT_TRUE(save.waitForFinished(10000));
        ASSERT_EQ(save.exitStatus(), QProcess::CrashExit)
            << name << " save was not cut short: exit code " << save.exitCode() << " "
            << save.readAllStandardError().toStdString();
    }
    const QStringList left = QDir(dataDir).entryList(QDir::Files, QDir::Name);
    // (A save that creates its file leaves nothing: the file appears whole
    // under its name. Only replacing a file goes through a named temporary.)
    ASSERT_EQ(left.size(), 6) << left.join(' ').toStdString();
    EXPECT_EQ(readBytes(settings), settingsBefore) << "the old file stays whole";
    EXPECT_EQ(readBytes(dataDir + "/Week.sch"), weekBefore);
    QStringList temporaries;
    for (const QString &name : left) {
        if (name != "Marlo.ini" && name != "Week.sch" && name != "Sunday.sch")
            temporaries << name;
    }
    ASSERT_EQ(temporaries.size(), 3);

    AppPaths::initialise(); // all three are fresh: a save may still be under way
    EXPECT_EQ(QDir(dataDir).entryList(QDir::Files, QDir::Name), left);

    for (const QString &name : temporaries) {
        QFile f(dataDir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-61),
                                  QFileDevice::FileModificationTime));
    }
    AppPaths::initialise();
    EXPECT_EQ(QDir(dataDir).entryList(QDir::Files, QDir::Name),
              (QStringList{"Marlo.ini", "Sunday.sch", "Week.sch"}));
}

// Opening a pipe for reading waits for a writer: the window would never appear.
TEST_F(AppFilesTest, SettingsFileThatIsAPipeGivesTheDefaultsAtOnce)
{
    FifoInPlace fifo(settings);
    ASSERT_TRUE(fifo.made());
    QElapsedTimer clock;
    clock.start();
    WindowWithStation own;
    const MainWindowControls ui(own);
    EXPECT_LT(clock.elapsed(), 1000) << "start-up waited for a writer of the pipe";
    EXPECT_EQ(ui.deviceAddressLabel->text(), QString());
    EXPECT_EQ(StationCoreTestSeam::workMode(own.station), 0);
    EXPECT_EQ(StationCoreTestSeam::connectTimeoutMs(own.station), 1000);
}

// The program started with a file-size limit below what its first settings
// write needs (as a full disk refuses it): the write fails, the program goes on
// and the settings file stays as it was. Without SIGXFSZ ignored the kernel
// would end the program at that write.
TEST_F(AppFilesTest, ProgramOutlivesAWriteBeyondItsFileSizeLimit)
{
    // "02" reads as schedule mode; entering it writes "workMode=2" back, which
    // changes the file and so rewrites it.
    QByteArray content = "[Settings]\nworkMode=02\n[Cache]\n";
    for (int i = 0; i < 48; ++i)
        content += QByteArray::number(i) + "=A preset name of some length\n";
    writeFile("Marlo.ini", content);
    const rlim_t limit = rlim_t(content.size() / 2);

    QProcess program;
    program.setProgram(QStringLiteral(TALVORIS_PROGRAM));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("XDG_CACHE_HOME", config.path() + "/cache");
    setProgramOfItsOwn(env, config.path());
    env.insert("XDG_STATE_HOME", config.path() + "/state");
    program.setProcessEnvironment(env);
    program.setChildProcessModifier([limit] {
        // The child starts with the signal's default action (ending the
        // process), whatever this test process has set, and the low limit.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit r{};
        getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &r);
    });
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    // The write happens while the window is built, well within this time.
    const bool ended = program.waitForFinished(4000);
    EXPECT_FALSE(ended) << "the program ended: exit status " << int(program.exitStatus())
                        << ", code " << program.exitCode();
    if (!ended) {
        program.kill();
        program.waitForFinished(10000);
    }
    EXPECT_EQ(readBytes(settings), content);
}

} // namespace
