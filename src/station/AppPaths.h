#pragma once

#include "platform/Clock.h"

#include <QList>
#include <QPair>
#include <QString>

namespace talvoris::station {

// Where the program keeps its files: DataDirectory is the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config) followed by
// "/Veltrona"; the SettingsFile "Marlo.ini", the window's own "Window.ini" and
// the schedule files live in it.
namespace AppPaths {

// The environment variable naming the per-user configuration folder.
inline constexpr char ConfigHomeVariable[] = "XDG_CONFIG_HOME";

// The per-user configuration folder; empty when it cannot be determined.
QString userConfigFolder();

// Why the program cannot have its data folder ("neither XDG_CONFIG_HOME nor
// HOME names an absolute folder"); empty when it can.
QString missingFolderReason();

// Works out DataDirectory and SettingsFile once, creates DataDirectory with
// any folder above it that is missing (ignoring the result: an existing or uncreatable folder is no
// error) and keeps both for the whole process; both stay empty when missingFolderReason() is not.
// Temporaries that interrupted saves of the settings or of a timetable left in it, older than a
// minute by `clock`, are removed.
void initialise(const platform::Clock &clock = platform::Clock::system());

const QString &dataDirectory();
const QString &settingsFile();
// The window's placement and always-on-top: a file of their own, so that each
// file has one writer process (the station writes the SettingsFile, in the
// service or in the window's program; only the window writes this one).
// Empty when there is no DataDirectory.
QString windowSettingsFile();

// A file directly inside DataDirectory; empty when there is none.
QString dataFile(const QString &name);

} // namespace AppPaths

// The settings file's sections and keys.
namespace Settings {

inline const QString Section = QStringLiteral("Settings");
inline const QString CacheSection = QStringLiteral("Cache");
inline const QString HostIpKey = QStringLiteral("hostIP");
inline const QString WorkModeKey = QStringLiteral("workMode");
inline const QString TimeOutKey = QStringLiteral("timeOut");
// Where the Prometheus metrics are served ("127.0.0.1:9733"); absent: not at all.
inline const QString MetricsSection = QStringLiteral("Metrics");
inline const QString MetricsAddressKey = QStringLiteral("address");

QString readText(const QString &section, const QString &key, const QString &defaultValue = {});
// Settings/hostIP when it is a device address (DeviceAddress); empty, with
// the reason journaled, when it is not: a hand-edited file must not send the
// commands to another path or host part.
QString readDeviceAddress();
// Stores `address` as Settings/hostIP after the same check; false with the
// reason in *refusal when refused (nothing is written then), false with an
// empty reason when the write failed.
bool writeDeviceAddress(const QString &address, QString *refusal);
int readInt(const QString &section, const QString &key, int defaultValue);
// The result is not looked at by any caller: a failed write is silent.
bool writeText(const QString &section, const QString &key, const QString &value);
// Several keys of one section in one write of the file.
bool writeTexts(const QString &section, const QList<QPair<QString, QString>> &values);

} // namespace Settings

} // namespace talvoris::station
