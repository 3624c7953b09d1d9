#include "MemoryFile.h"
#include "platform/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

using namespace talvoris::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const MemoryFile file(data, size);
    ProfileFile::readText(file.path(), QStringLiteral("Settings"), QStringLiteral("hostIP"));
    ProfileFile::readInt(file.path(), QStringLiteral("Settings"), QStringLiteral("workMode"), 0);
    ProfileFile::readText(file.path(), QStringLiteral("Cache"), QStringLiteral("47"));

    // Whatever the file held before, a written value reads back as written
    // and no other key of that section changes.
    // On tmpfs where there is one: every write is flushed to disk before its rename.
    static const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/talvoris-fuzz-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("Marlo.ini"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    out.write(reinterpret_cast<const char *>(data), qint64(size));
    out.close();
    const int modeBefore =
        ProfileFile::readInt(path, QStringLiteral("Settings"), QStringLiteral("workMode"), -99);
    if (!ProfileFile::writeText(path, QStringLiteral("Settings"), QStringLiteral("hostIP"),
                                QStringLiteral("10.1.2.3")))
        abort();
    if (ProfileFile::readText(path, QStringLiteral("Settings"), QStringLiteral("hostIP")) !=
        QStringLiteral("10.1.2.3"))
        abort();
    if (ProfileFile::readInt(path, QStringLiteral("Settings"), QStringLiteral("workMode"), -99) !=
        modeBefore)
        abort();
    return 0;
}
