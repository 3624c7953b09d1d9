#include "station/AppPaths.h"

#include "device/DeviceAddress.h"
#include "journal/JournalEvents.h"
#include "platform/ProfileFile.h"
#include "platform/SafeFile.h"
#include "platform/UserFolders.h"
#include "schedule/ScheduleFile.h"

#include <QDir>
#include <QMutex>

namespace talvoris::station {

namespace {
QString g_dataDirectory;
QString g_settingsFile;

const QString SettingsFileName = QStringLiteral("Marlo.ini");
const QString WindowSettingsFileName = QStringLiteral("Window.ini");
// A save takes milliseconds; a temporary this old belongs to no save any more.
constexpr std::chrono::seconds StaleTemporaryAge{60};

// A save killed between writing its temporary and renaming it leaves the
// temporary behind; nothing else would ever remove it. The program's own files
// are the settings, the window's settings, the weekday timetables and the date
// timetables (which have no fixed names: any real date file's name counts).
void removeStaleTemporaries(const QString &folder, const platform::Clock &clock)
{
    QStringList fixedNames = schedule::scheduleFileNames();
    fixedNames << SettingsFileName << WindowSettingsFileName;
    platform::SafeFile::removeStaleTemporaries(
        folder,
        [&fixedNames](const QString &fileName) {
            return fixedNames.contains(fileName) ||
                   schedule::dateOfScheduleFileName(fileName).has_value();
        },
        StaleTemporaryAge, clock);
}
} // namespace

namespace AppPaths {

QString userConfigFolder()
{
    return platform::UserFolders::baseFolder(ConfigHomeVariable, QStringLiteral("/.config"));
}

QString missingFolderReason()
{
    if (!userConfigFolder().isEmpty())
        return {};
    return platform::UserFolders::noBaseFolderReason(ConfigHomeVariable);
}

void initialise(const platform::Clock &clock)
{
    // Without a configuration folder the maker's folder would land at the
    // file system's root; main() refuses to start then, and nothing else is
    // to create it there either.
    const QString base = userConfigFolder();
    if (base.isEmpty()) {
        g_dataDirectory.clear();
        g_settingsFile.clear();
        return;
    }
    g_dataDirectory = platform::UserFolders::vendorFolderIn(base);
    // With the folders above it: a fresh account on a box without a desktop
    // may have no ~/.config yet, and the service is the first to write there.
    QDir().mkpath(g_dataDirectory);
    g_settingsFile = g_dataDirectory + u'/' + SettingsFileName;
    removeStaleTemporaries(g_dataDirectory, clock);
}

const QString &dataDirectory()
{
    return g_dataDirectory;
}

const QString &settingsFile()
{
    return g_settingsFile;
}

QString windowSettingsFile()
{
    return dataFile(WindowSettingsFileName);
}

QString dataFile(const QString &name)
{
    if (g_dataDirectory.isEmpty())
        return {};
    return g_dataDirectory + u'/' + name;
}

} // namespace AppPaths

namespace Settings {

namespace {

// "Settings/hostIP"; a write of many values (the preset names) is named by
// its section and count.
QString valuesNamed(const QString &section, const QList<QPair<QString, QString>> &values)
{
    if (values.size() > 3)
        return QStringLiteral("%1 (%2 values)").arg(section).arg(values.size());
    QStringList names;
    for (const auto &value : values)
        names << section + u'/' + value.first;
    return names.join(QStringLiteral(", "));
}

} // namespace

QString readText(const QString &section, const QString &key, const QString &defaultValue)
{
    return platform::ProfileFile::readText(AppPaths::settingsFile(), section, key, defaultValue);
}

int readInt(const QString &section, const QString &key, int defaultValue)
{
    return platform::ProfileFile::readInt(AppPaths::settingsFile(), section, key, defaultValue);
}

QString readDeviceAddress()
{
    const QString address = readText(Section, HostIpKey);
    if (address.isEmpty())
        return {};
    const QString refusal = device::DeviceAddress::refusal(address);
    if (refusal.isEmpty())
        return address;
    journal::deviceAddressRefused(QStringLiteral("settings file"), refusal);
    return {};
}

bool writeDeviceAddress(const QString &address, QString *refusal)
{
    *refusal = device::DeviceAddress::refusal(address);
    return refusal->isEmpty() && writeText(Section, HostIpKey, address);
}

bool writeText(const QString &section, const QString &key, const QString &value)
{
    return writeTexts(section, {{key, value}});
}

bool writeTexts(const QString &section, const QList<QPair<QString, QString>> &values)
{
    // Each write reads, changes and replaces the whole file: threads of one
    // process take turns, so none undoes another's. Nothing orders two
    // processes: only the station writes this file (the window has its own).
    static QMutex oneWriterAtATime;
    const QMutexLocker lock(&oneWriterAtATime);
    const QString &file = AppPaths::settingsFile();
    if (!file.isEmpty() && platform::ProfileFile::writeTexts(file, section, values))
        return true;
    // The caller goes on as if written; the journal keeps what was lost.
    journal::settingsWriteFailed(file, valuesNamed(section, values));
    return false;
}

} // namespace Settings

} // namespace talvoris::station
