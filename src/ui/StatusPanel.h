#pragma once

#include <QFrame>

namespace talvoris::ui {

// The panel behind the title and the status rows. Some of its rows are
// hidden while they mean nothing (the timetable's row in manual mode);
// screen readers are shown only the rows on screen, so a hidden "Schedule:"
// is never read out. Qt's own accessibility lists every child widget, hidden
// or not, with an "invisible" state that not every reader honours.
class StatusPanel : public QFrame
{
    Q_OBJECT
public:
    explicit StatusPanel(QWidget *parent = nullptr);
};

} // namespace talvoris::ui
