/*
 * Checks the INI reads and writes of ProfileFile against real files in a temporary folder. A test
 * puts raw bytes in place or lets ProfileFile write them, then compares parsed values or the exact
 * bytes on disk. Reads must give the caller's default when the file or key cannot be had, and a
 * write that fails must report false and leave the old file as it was. The failure tests provoke
 * real refusals by the kernel, through a file size limit and a full tmpfs, and guard objects undo
 * the limit and the mount.
 */
#include "platform/ProfileFile.h"

#include "support/FifoSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace talvoris::platform;

namespace {

class ProfileFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in order of
    // declaration.
    QString path = dir.filePath(QStringLiteral("Marlo.ini"));

    // The bytes reach the disk when f is destroyed at the end. A failed ASSERT here leaves just
    // this helper, and the calling test runs on.
    void writeRaw(const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened reads as empty, so a missing file and an empty one look the
    // same to the caller.
    QByteArray readRaw() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(ProfileFileTest, MissingFileGivesDefaultsAndIsNotCreated)
{
    EXPECT_EQ(ProfileFile::readText(path, "Settings", "hostIP"), QString());
    EXPECT_EQ(ProfileFile::readText(path, "Settings", "hostIP", "x"), QString("x"));
    EXPECT_EQ(ProfileFile::readInt(path, "Settings", "timeOut", 1000), 1000);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ProfileFileTest, NamesMatchWithoutRegardToCase)
{
    writeRaw("[SETTINGS]\nHOSTIP=10.0.0.5\nWorkMode=2\n");
    EXPECT_EQ(ProfileFile::readText(path, "Settings", "hostIP"), QString("10.0.0.5"));
    EXPECT_EQ(ProfileFile::readInt(path, "settings", "workmode", 0), 2);
}

TEST_F(ProfileFileTest, IntegerReadTakesTheLeadingNumber)
{
    struct Case
    {
        const char *value;
        int expected;
    };
    // A present key with no number in it gives 0, not the default: "abc" and "" both yield 0
    // although 1000 is passed. Values beyond int saturate, as 99999999999 does at 2147483647.
    const Case cases[] = {
        {"2500", 2500},
        {"  42abc", 42},
        {"-7", -7},
        {"+3", 3},
        {"abc", 0},
        {"", 0},
        {"1", 1},
        {"2 ; comment", 2},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        // Any white space Qt knows may stand before the number, inside quotes too.
        {"\xc2\xa0"
         "42",
         42},
        {"\"\xe3\x80\x80-9\"", -9},
    };
    for (const Case &c : cases) {
        writeRaw(QByteArray("[Settings]\ntimeOut=") + c.value + "\n");
        EXPECT_EQ(ProfileFile::readInt(path, "Settings", "timeOut", 1000), c.expected) << c.value;
    }
    // Unlike a text read, an integer read takes the whole value.
    writeRaw("[Settings]\ntimeOut=" + QByteArray(300, '0') + "42\n");
    // Cut to 255 characters like a text read, this value would be zeros alone and give 0 instead
    // of 42.
    EXPECT_EQ(ProfileFile::readInt(path, "Settings", "timeOut", 1000), 42) << "300 zeros, 42";
    writeRaw("[Settings]\nother=1\n");
    EXPECT_EQ(ProfileFile::readInt(path, "Settings", "timeOut", 1000), 1000) << "absent key";
}

TEST_F(ProfileFileTest, TextReadIsCutTo255Characters)
{
    const QByteArray longValue(300, 'a');
    writeRaw("[Settings]\nhostIP=" + longValue + "\n");
    EXPECT_EQ(ProfileFile::readText(path, "Settings", "hostIP"), QString(255, u'a'));
}

TEST_F(ProfileFileTest, ValuesAreTrimmedAndUnquoted)
{
    writeRaw("[Settings]\r\n  hostIP =  192.168.1.20:8080  \r\nname=\"quoted value\"\r\n");
    EXPECT_EQ(ProfileFile::readText(path, "Settings", "hostIP"), QString("192.168.1.20:8080"));
    EXPECT_EQ(ProfileFile::readText(path, "Settings", "name"), QString("quoted value"));
}

TEST_F(ProfileFileTest, KeyIsLookedUpInItsOwnSectionOnly)
{
    // The wrong hostIP stands before [Settings], so a search that ignored section headers would
    // find it first.
    writeRaw("[Cache]\nhostIP=wrong\n[Settings]\nworkMode=2\n");
    EXPECT_EQ(ProfileFile::readText(path, "Settings", "hostIP"), QString());
    EXPECT_EQ(ProfileFile::readText(path, "Cache", "hostIP"), QString("wrong"));
}

TEST_F(ProfileFileTest, WriteCreatesFileSectionAndKey)
{
    ASSERT_TRUE(ProfileFile::writeText(path, "Settings", "workMode", "2"));
    ASSERT_TRUE(ProfileFile::writeText(path, "Cache", "0", "Rock"));
    // Goes back to a section that is no longer the last one: the key must land at the end of
    // [Settings], ahead of [Cache], not at the end of the file.
    ASSERT_TRUE(ProfileFile::writeText(path, "Settings", "hostIP", "10.1.1.1"));
    EXPECT_EQ(readRaw(), QByteArray("[Settings]\nworkMode=2\nhostIP=10.1.1.1\n[Cache]\n0=Rock\n"));
    EXPECT_EQ(ProfileFile::readInt(path, "Settings", "workMode", 0), 2);
}

TEST_F(ProfileFileTest, WriteReplacesInPlaceAndKeepsEveryOtherLine)
{
    // Covers CRLF line ends, a comment, a blank line and names in other case. The replaced line
    // takes the caller's spelling, HostIP becoming hostIP, while the header stays [settings]; the
    // added line ends in CRLF like its neighbours.
    const QByteArray before =
        "; written by hand\r\n[settings]\r\nHostIP=old\r\ntimeOut=2500\r\n\r\n"
        "[Cache]\r\n47=Old user preset\r\n";
    writeRaw(before);
    ASSERT_TRUE(ProfileFile::writeText(path, "Settings", "hostIP", "new"));
    ASSERT_TRUE(ProfileFile::writeText(path, "Cache", "3", "Talk"));
    EXPECT_EQ(readRaw(),
              QByteArray("; written by hand\r\n[settings]\r\nhostIP=new\r\ntimeOut=2500\r\n\r\n"
                         "[Cache]\r\n47=Old user preset\r\n3=Talk\r\n"));
}

TEST_F(ProfileFileTest, ControlCharactersCannotAddOrChangeLines)
{
    ASSERT_TRUE(ProfileFile::writeText(path, "Settings", "hostIP", "10.0.0.1"));
    // Written as it stands, this value would open a second [Settings] with its own hostIP and
    // workMode. Each control character becomes one blank instead, so "\r\n" reads back as two, and
    // the blank from the final tab is trimmed by the read.
    ASSERT_TRUE(ProfileFile::writeText(path, "Cache", "5",
                                       "Evil\r\n[Settings]\r\nhostIP=6.6.6.6\nworkMode=2\t"));
    EXPECT_EQ(ProfileFile::readText(path, "Settings", "hostIP"), QString("10.0.0.1"));
    EXPECT_EQ(ProfileFile::readInt(path, "Settings", "workMode", 0), 0);
    EXPECT_EQ(readRaw().count('\n'), 4); // [Settings], hostIP, [Cache], 5
    EXPECT_EQ(ProfileFile::readText(path, "Cache", "5"),
              QString("Evil  [Settings]  hostIP=6.6.6.6 workMode=2"));
}

TEST_F(ProfileFileTest, RoundTripsNonAsciiText)
{
    const QString name = QString::fromUtf8("Klassik \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac");
    ASSERT_TRUE(ProfileFile::writeText(path, "Cache", "12", name));
    EXPECT_EQ(ProfileFile::readText(path, "Cache", "12"), name);
}

TEST_F(ProfileFileTest, BadFilesGiveDefaultsAndAreNotDestroyed)
{
    // Binary garbage: readable but holding no such key.
    QByteArray garbage;
    // 131 is odd, so the low byte runs through all 256 values before it repeats, 16 rounds in 4096
    // bytes. Line breaks, NUL and brackets are thus among them.
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 131 + 7) & 0xff));
    writeRaw(garbage);
    EXPECT_EQ(ProfileFile::readInt(path, "Settings", "workMode", 0), 0);
    EXPECT_EQ(ProfileFile::readText(path, "Settings", "hostIP"), QString());

    // A huge file is not loaded, and a write does not replace what it could not read.
    writeRaw(QByteArray(8 * 1024 * 1024, 'x'));
    EXPECT_EQ(ProfileFile::readInt(path, "Settings", "timeOut", 1000), 1000);
    EXPECT_FALSE(ProfileFile::writeText(path, "Settings", "hostIP", "1.2.3.4"));
    EXPECT_EQ(QFileInfo(path).size(), 8 * 1024 * 1024);

    // An unreadable path (a directory) gives defaults, and writing to it fails.
    const QString folder = dir.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_EQ(ProfileFile::readInt(folder, "Settings", "workMode", 0), 0);
    EXPECT_FALSE(ProfileFile::writeText(folder, "Settings", "workMode", "2"));
}

TEST_F(ProfileFileTest, WriteIntoMissingFolderFailsQuietly)
{
    const QString missing = dir.filePath("no/such/folder/Marlo.ini");
    EXPECT_FALSE(ProfileFile::writeText(missing, "Settings", "workMode", "2"));
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(ProfileFileTest, WriteLeavesNoTemporaryFilesBehind)
{
    // The value differs in each round, so no write can be skipped as unchanged and each one really
    // puts a new file in place.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(ProfileFile::writeText(path, "Settings", "workMode", QString::number(i)));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Marlo.ini"});
}

} // namespace

namespace {

TEST_F(ProfileFileTest, SeveralKeysInOneWriteAndNoRewriteWithoutChange)
{
    writeRaw("[Settings]\nhostIP=1.2.3.4\n[Cache]\n3=Old\n");
    // Key 3 is replaced where it stands; 0 and 47 are new and follow at the end of the section in
    // the order given.
    ASSERT_TRUE(
        ProfileFile::writeTexts(path, "Cache", {{"0", "Rock"}, {"3", "Talk"}, {"47", "News"}}));
    EXPECT_EQ(readRaw(),
              QByteArray("[Settings]\nhostIP=1.2.3.4\n[Cache]\n3=Talk\n0=Rock\n47=News\n"));

    const QDateTime before = QFileInfo(path).lastModified();
    // Holds the time of the last metadata change, not an inode number. A replaced file would show
    // a new one even if its modification time had been carried over.
    const auto inode = QFileInfo(path).fileTime(QFileDevice::FileMetadataChangeTime);
    // Lets the clock move on, so that a rewrite would get a visibly later time stamp.
    QThread::msleep(20);
    ASSERT_TRUE(ProfileFile::writeTexts(path, "Cache", {{"0", "Rock"}, {"47", "News"}}));
    EXPECT_EQ(QFileInfo(path).lastModified(), before) << "an unchanged file is not replaced";
    EXPECT_EQ(QFileInfo(path).fileTime(QFileDevice::FileMetadataChangeTime), inode);
}

} // namespace

namespace {

// The settings file as it stands before a write that must not touch it.
const QByteArray GoodSettings = "[Settings]\nhostIP=192.168.1.40\nworkMode=2\ntimeOut=2500\n";
// What a catalogue load writes: enough to need more room than there is.
const QList<QPair<QString, QString>> PresetNames = {
    {"0", "Rock"}, {"1", "Classic"}, {"2", "Talk"}, {"3", "Dance"}, {"4", "News"}};

// Lowers the size limit of the files this process may write; the kernel then
// refuses a write beyond it as it does on a full disk (root is bound by it too).
// With SIGXFSZ ignored the write returns an error instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Must come before the limit is lowered, since SIGXFSZ ends the process by default.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Lowers the soft limit alone. The hard limit keeps its value, so the destructor may raise
        // the soft one again without special rights.
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order: the signal stays ignored until the old limit is back.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // False when the kernel refused the limit; a test must check it, or its write would run with
    // room to spare.
    bool set() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_set = false;
};

TEST_F(ProfileFileTest, WriteThatRunsOutOfRoomKeepsTheOldFileAndFails)
{
    // 0: not a byte of the new file fits; 40: it breaks off part way.
    for (const rlim_t limit : {rlim_t(0), rlim_t(40)}) {
        writeRaw(GoodSettings);
        // Starts as true so that only a write that reports failure can satisfy the check below.
        bool written = true;
        {
            // Lives in its own block, so the limit is lifted before the results are checked and
            // before the next round writes the file again.
            FileSizeLimit full(limit);
            ASSERT_TRUE(full.set());
            written = ProfileFile::writeTexts(path, "Cache", PresetNames);
        }
        EXPECT_FALSE(written) << "limit " << limit;
        EXPECT_EQ(readRaw(), GoodSettings) << "limit " << limit;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{"Marlo.ini"})
            << "no temporary is left behind";
    }
    // With room again the same write goes through.
    ASSERT_TRUE(ProfileFile::writeTexts(path, "Cache", PresetNames));
    EXPECT_EQ(ProfileFile::readText(path, "Cache", "4"), QString("News"));
    EXPECT_EQ(ProfileFile::readInt(path, "Settings", "workMode", 0), 2);
}

// A real, tiny file system filled to the last block. Mounting needs root; in
// a private mount namespace of this thread, so nothing leaks to the machine.
TEST_F(ProfileFileTest, FullDiskKeepsTheOldFileAndFails)
{
    // Without root the test is skipped on a developer's machine, but with CI set to "true" it goes
    // on, so missing rights show up as a failure there.
    if (geteuid() != 0 && qEnvironmentVariable("CI") != QLatin1String("true"))
        GTEST_SKIP() << "mounting a small file system needs root";
    const QString mountPoint = dir.filePath("full");
    ASSERT_TRUE(QDir().mkdir(mountPoint));
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "cannot make a private mount namespace";
    // Has to precede the tmpfs mount: a new namespace can still share mount events with the old
    // one until its mounts are made private.
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(mount("tmpfs", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=64k"), 0);
    // Runs on every way out of the test, failed ASSERTs included, and before the fixture removes
    // its temporary folder. MNT_DETACH detaches the mount even if something in it is still open.
    struct Unmount
    {
        QString at;
        ~Unmount() { umount2(at.toLocal8Bit().constData(), MNT_DETACH); }
    } unmount{mountPoint};

    const QString settings = mountPoint + "/Marlo.ini";
    ASSERT_TRUE(ProfileFile::writeTexts(settings, "Settings",
                                        {{"hostIP", "192.168.1.40"}, {"workMode", "2"}}));
    const QByteArray before = [&] {
        QFile f(settings);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QFile filler(mountPoint + "/filler");
    // Unbuffered, so each write meets the file system at once and the loop ends at the first block
    // refused; 64k holds at most 16 blocks of 4096 bytes.
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (filler.write(block) > 0) {
    }
    filler.close();

    EXPECT_FALSE(ProfileFile::writeTexts(settings, "Cache", PresetNames));
    QFile after(settings);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_EQ(ProfileFile::readText(settings, "Settings", "hostIP"), QString("192.168.1.40"));
    EXPECT_EQ(ProfileFile::readInt(settings, "Settings", "workMode", 0), 2);
    // QDir::Name sorts by character code here, which puts the capital M before the small f.
    EXPECT_EQ(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
              (QStringList{"Marlo.ini", "filler"}))
        << "no temporary is left behind";
}

TEST_F(ProfileFileTest, FifoIsNeitherWaitedForNorReplaced)
{
    FifoInPlace fifo(path);
    ASSERT_TRUE(fifo.made());
    // Opening a pipe for reading normally blocks until a writer appears, so the time taken by the
    // two reads and the write shows whether one of them waited.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ProfileFile::readText(path, "Settings", "hostIP", "none"), QString("none"));
    EXPECT_EQ(ProfileFile::readInt(path, "Settings", "timeOut", 1000), 1000);
    // A write needs the old contents; what cannot be read is not replaced.
    EXPECT_FALSE(ProfileFile::writeText(path, "Settings", "workMode", "2"));
    EXPECT_LT(clock.elapsed(), 1000) << "the reads waited for a writer of the pipe";
    EXPECT_TRUE(isFifo(path)) << "the pipe is still there";
}

} // namespace
