#pragma once

#include <QPoint>
#include <QString>

#include <optional>

namespace talvoris::ui {

// The main window's own settings, under [Window] in AppPaths::windowSettingsFile():
// always on top ("1" or "0") and the frame's top left corner. Only the window
// writes that file, and the window writes no other: the station rewrites the
// whole settings file at each change, from the service's process too, and two
// processes replacing one file undo each other's changes.
//
// Earlier versions kept these values in the settings file's [Window] section.
// While the window's file holds none of them, that section gives them; it is
// read, never changed, and the first write copies what was read into the
// window's file, after which the section is not read again.
namespace WindowSettings {

inline const QString Section = QStringLiteral("Window");
inline const QString AlwaysOnTopKey = QStringLiteral("alwaysOnTop");
inline const QString LeftKey = QStringLiteral("left");
inline const QString TopKey = QStringLiteral("top");

struct Values
{
    std::optional<bool> alwaysOnTop;
    // Only when both left and top are stored.
    std::optional<QPoint> corner;

    bool operator==(const Values &other) const
    {
        return alwaysOnTop == other.alwaysOnTop && corner == other.corner;
    }
};

// What the window restores at start.
Values read();

// What became of a write: true when stored; otherwise the file and the
// values lost ("Window/left, Window/top"), for the one who reports it.
struct Written
{
    bool stored = true;
    QString file;
    QString values;

    explicit operator bool() const { return stored; }
};

// Each stores its value with every other one read() gives, in one write of the
// window's file.
Written writeAlwaysOnTop(bool on);
Written writeCorner(const QPoint &corner);

} // namespace WindowSettings

} // namespace talvoris::ui
