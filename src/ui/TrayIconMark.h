#pragma once

#include <QIcon>

namespace talvoris::ui {

// The tray icon's marked look: the program's icon dimmed, with a warning
// badge (a red disc with a white "!") over its lower right part. The badge
// is drawn for each size a notification area asks for, not scaled down from
// one picture, so it stays readable at 16 pixels.
namespace TrayIconMark {

// The sizes drawn; a notification area picks the nearest.
inline constexpr int Sizes[] = {16, 22, 24, 32, 48, 64};

QIcon marked(const QIcon &normal);

} // namespace TrayIconMark

} // namespace talvoris::ui
