// The real program and its journal: what stands at the journal's path, and
// where the copies of its lines go. Each run is a program of its own
// (offscreen, no session bus, its own runtime folder) against the device
// simulator on 127.0.0.1.
#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "support/FifoSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

using namespace talvoris::devicesim;
using namespace talvoris::journal;
namespace journal = talvoris::journal;

namespace {

const QByteArray TargetContent = "IMPORTANT DATA\n";
const QString Started = QStringLiteral(" program started, version ");
const QString NotWritten = QStringLiteral("journal file not written");

// One start of the program with a home, settings pointing at the simulator
// and a state folder of its own; standard error goes to a file, as it does
// to a session log.
class ProgramRun
{
public:
    explicit ProgramRun(const std::string &device)
    {
        const QString config = home.path() + "/config";
        QDir().mkpath(config + "/Veltrona");
        writeBytes(config + "/Veltrona/Marlo.ini",
                   "[Settings]\r\nhostIP=" + QByteArray::fromStdString(device) + "\r\n");
        QDir().mkpath(home.path() + "/runtime");
        QDir().mkpath(home.path() + "/state/Veltrona");
        writeBytes(errorFile(), {});

        environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"JOURNAL_STREAM", journal::CopyToStandardErrorVariable})
            environment.remove(QString::fromUtf8(name));
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", config);
        environment.insert("XDG_STATE_HOME", home.path() + "/state");
        setProgramOfItsOwn(environment, home.path() + "/runtime");
    }
    ~ProgramRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QString journal() const { return home.path() + "/state/Veltrona/talvoris.log"; }
    QString errorFile() const { return home.path() + "/stderr.txt"; }
    QString standardError() const { return readFile(errorFile()); }

    void start()
    {
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(errorFile());
        process.start(qEnvironmentVariable("TALVORIS_PROGRAM", QStringLiteral(TALVORIS_PROGRAM)),
                      QStringList());
    }
    // Ends the program as a session does, and waits for its end.
    bool end()
    {
        process.terminate();
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit;
    }

    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess process;
};

// How long the program took until it polled the device: it is up, its
// window built and its timers running. -1 when it did not within 15 s.
qint64 timeUntilUp(ProgramRun &run, DeviceSimulator &device)
{
    QElapsedTimer clock;
    clock.start();
    run.start();
    if (!waitUntil([&] { return device.requestCount() > 0; }, 15000))
        return -1;
    return clock.elapsed();
}

enum class InPlace { Nothing, Pipe, LinkToFile, Folder, DanglingLink };

struct InPlaceRow
{
    const char *what;
    InPlace thing;
};

class JournalPath : public ::testing::TestWithParam<InPlaceRow>
{
protected:
    void SetUp() override { ASSERT_TRUE(device.start()); }
    DeviceSimulator device;
};

// Whatever stands at the journal's path, the program comes up as fast as
// ever, keeps what is there as it was, and writes its lines to standard
// error with one warning naming the path.
TEST_P(JournalPath, TheProgramComesUpAndLeavesItAlone)
{
    ProgramRun run(device.address());
    const QString path = run.journal();
    const QString target = run.home.path() + "/target.txt";
    const QByteArray name = QFile::encodeName(path);
    switch (GetParam().thing) {
    case InPlace::Nothing:
        break;
    case InPlace::Pipe:
        ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
        break;
    case InPlace::LinkToFile:
        ASSERT_TRUE(writeBytes(target, TargetContent));
        ASSERT_TRUE(QFile::link(target, path));
        break;
    case InPlace::Folder:
        ASSERT_TRUE(QDir().mkdir(path));
        break;
    case InPlace::DanglingLink:
        ASSERT_TRUE(QFile::link(target, path));
        break;
    }

    const qint64 up = timeUntilUp(run, device);
    std::cout << GetParam().what << ": up after " << up << " ms\n";
    ASSERT_GE(up, 0) << "the program did not poll the device within 15 s";
    EXPECT_LT(up, 5000);
    ASSERT_TRUE(run.end());

    struct stat status;
    ASSERT_EQ(::lstat(name.constData(), &status), 0);
    const QString errors = run.standardError();
    if (GetParam().thing == InPlace::Nothing) {
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_TRUE(readFile(path).contains(Started)) << readFile(path).toStdString();
        EXPECT_FALSE(errors.contains(NotWritten)) << errors.toStdString();
        return;
    }
    switch (GetParam().thing) {
    case InPlace::Pipe:
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        break;
    case InPlace::LinkToFile:
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        EXPECT_EQ(readBytes(target), TargetContent);
        break;
    case InPlace::Folder:
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_TRUE(QDir(path).isEmpty());
        break;
    case InPlace::DanglingLink:
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        EXPECT_FALSE(QFileInfo::exists(target)) << "the link's target was created";
        break;
    case InPlace::Nothing:
        break;
    }
    // The lines went to standard error, and why was said there once.
    EXPECT_TRUE(errors.contains(Started)) << errors.toStdString();
    EXPECT_TRUE(errors.contains(" program ended, version ")) << errors.toStdString();
    EXPECT_EQ(errors.count(NotWritten), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(path)) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, JournalPath,
                         ::testing::Values(InPlaceRow{"nothing", InPlace::Nothing},
                                           InPlaceRow{"namedPipe", InPlace::Pipe},
                                           InPlaceRow{"linkToAFile", InPlace::LinkToFile},
                                           InPlaceRow{"folder", InPlace::Folder},
                                           InPlaceRow{"danglingLink", InPlace::DanglingLink}),
                         [](const ::testing::TestParamInfo<InPlaceRow> &info) {
                             return std::string(info.param.what);
                         });

// Standard error in a session log (a file nothing rotates) gets no journal
// lines; the systemd journal, named by $JOURNAL_STREAM, and the tests'
// switch get each one, the systemd journal with its priority in front. The
// journal file has them all in every case.
TEST(JournalCopies, GoToTheSystemJournalOrWhenAskedForNotToASessionLog)
{
    DeviceSimulator device;
    ASSERT_TRUE(device.start());
    enum class Copy { None, SystemJournal, Switch };
    const struct
    {
        const char *what;
        Copy copy;
    } rows[] = {
        {"session log", Copy::None},
        {"systemd journal", Copy::SystemJournal},
        {"TALVORIS_JOURNAL_STDERR=1", Copy::Switch},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ProgramRun run(device.address());
        struct stat status;
        ASSERT_EQ(::stat(QFile::encodeName(run.errorFile()).constData(), &status), 0);
        if (row.copy == Copy::SystemJournal)
            run.environment.insert("JOURNAL_STREAM", QStringLiteral("%1:%2")
                                                         .arg(qulonglong(status.st_dev))
                                                         .arg(qulonglong(status.st_ino)));
        if (row.copy == Copy::Switch)
            run.environment.insert(journal::CopyToStandardErrorVariable, "1");
        run.start();
        ASSERT_TRUE(waitUntil([&] { return readFile(run.journal()).contains(Started); }, 15000));
        ASSERT_TRUE(run.end());

        EXPECT_TRUE(readFile(run.journal()).contains(" program ended, version "));
        const QString errors = run.standardError();
        const QString started = Started.trimmed();
        const QString ended = QStringLiteral("program ended, version ");
        EXPECT_EQ(errors.contains(started), row.copy != Copy::None) << errors.toStdString();
        EXPECT_EQ(errors.contains(ended), row.copy != Copy::None);
        // Only the systemd journal reads a priority in front of each line;
        // it stamps the lines itself, so they come without the program's stamp.
        for (const QString &line : errors.split('\n', Qt::SkipEmptyParts)) {
            if (!line.contains(started) && !line.contains(ended))
                continue;
            if (row.copy == Copy::SystemJournal)
                EXPECT_TRUE(line.startsWith("<6>program ")) << line.toStdString();
            else
                EXPECT_TRUE(line.startsWith("talvoris.journal: 20")) << line.toStdString();
        }
    }
}

// The window journals nothing itself: what it could not store of its own
// settings reaches the journal through the program that built it, here its
// place as the program ends.
TEST(ProgramJournal, AWindowSettingsWriteThatFailedIsJournaled)
{
    DeviceSimulator device;
    ASSERT_TRUE(device.start());
    ProgramRun run(device.address());
    const QString windowFile = run.home.path() + "/config/Veltrona/Window.ini";
    ASSERT_TRUE(QDir().mkpath(windowFile)); // a folder in the file's place
    ASSERT_GE(timeUntilUp(run, device), 0) << "the program did not poll the device within 15 s";
    ASSERT_TRUE(run.end());

    const QString lines = readFile(run.journal());
    EXPECT_TRUE(
        lines.contains("settings write failed: " + windowFile + " (Window/left, Window/top)"))
        << lines.toStdString();
    EXPECT_LT(lines.indexOf("settings write failed: "), lines.indexOf(" program ended, version "));
}

} // namespace
