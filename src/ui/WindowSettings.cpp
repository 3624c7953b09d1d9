/*
 * Reads and stores the window's on-top flag and corner. Reading picks one file as a whole, the
 * window's own or else the settings file, and never fills gaps in one from the other. Each write
 * starts from what reading gives, replaces one value and stores the set.
 */
#include "ui/WindowSettings.h"

#include "platform/ProfileFile.h"
#include "station/AppPaths.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <limits>

namespace talvoris::ui {

namespace WindowSettings {

namespace {

// Marks a missing key; a real coordinate of 0 or -1 must stay distinct from it.
constexpr int Absent = std::numeric_limits<int>::min();

// The [Window] values of one file; none when it holds none of the three keys
// (or there is no file). A lone left or top counts: that file has been
// written, even if it gives no corner.
std::optional<Values> readFrom(const QString &file)
{
    if (file.isEmpty())
        return std::nullopt;
    const int onTop = platform::ProfileFile::readInt(file, Section, AlwaysOnTopKey, Absent);
    const int left = platform::ProfileFile::readInt(file, Section, LeftKey, Absent);
    const int top = platform::ProfileFile::readInt(file, Section, TopKey, Absent);
    if (onTop == Absent && left == Absent && top == Absent)
        return std::nullopt;
    Values values;
    // Any stored number but 1 counts as off: 2 gives false, while a missing key leaves the flag
    // unset.
    if (onTop != Absent)
        values.alwaysOnTop = onTop == 1;
    if (left != Absent && top != Absent)
        values.corner = QPoint(left, top);
    return values;
}

Written write(const Values &values)
{
    QList<QPair<QString, QString>> texts;
    if (values.alwaysOnTop)
        texts.append(
            {AlwaysOnTopKey, *values.alwaysOnTop ? QStringLiteral("1") : QStringLiteral("0")});
    if (values.corner) {
        texts.append({LeftKey, QString::number(values.corner->x())});
        texts.append({TopKey, QString::number(values.corner->y())});
    }
    const QString file = station::AppPaths::windowSettingsFile();
    // An empty path counts as a failed write. Values that are unset are not passed on at all.
    if (!file.isEmpty() && platform::ProfileFile::writeTexts(file, Section, texts))
        return {};
    QStringList names;
    for (const auto &text : texts)
        names << Section + u'/' + text.first;
    // Names everything in the failed write, not just the value that changed: moving the window
    // with the flag set also lists "Window/alwaysOnTop".
    return {false, file, names.join(QStringLiteral(", "))};
}

} // namespace

Values read()
{
    // A lone left in this file is enough to end the search, even though the result then has no
    // corner.
    if (const std::optional<Values> own = readFrom(station::AppPaths::windowSettingsFile()))
        return *own;
    return readFrom(station::AppPaths::settingsFile()).value_or(Values{});
}

Written writeAlwaysOnTop(bool on)
{
    Values values = read();
    values.alwaysOnTop = on;
    return write(values);
}

Written writeCorner(const QPoint &corner)
{
    Values values = read();
    values.corner = corner;
    return write(values);
}

} // namespace WindowSettings

} // namespace talvoris::ui
