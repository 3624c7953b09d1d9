#include "AppPaths.h"
#include "FifoSupport.h"
#include "MainForm.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <sys/resource.h>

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
    QByteArray readFile(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

// Opening a pipe for reading waits for a writer: the window would never appear.
TEST_F(AppFilesTest, SettingsFileThatIsAPipeGivesTheDefaultsAtOnce)
{
    FifoInPlace fifo(settings);
    ASSERT_TRUE(fifo.made());
    QElapsedTimer clock;
    clock.start();
    TForm1 form;
    EXPECT_LT(clock.elapsed(), 1000) << "start-up waited for a writer of the pipe";
    EXPECT_EQ(form.Label_HostIP_Value->text(), QString());
    EXPECT_EQ(form.WorkMode, 0);
    EXPECT_EQ(form.IdHTTP1.connectTimeoutMs(), 1000);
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
    env.insert("QT_QPA_PLATFORM", "offscreen");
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
    EXPECT_EQ(readFile(settings), content);
}

} // namespace
