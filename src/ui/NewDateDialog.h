#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;
class QLabel;
class QPushButton;

namespace talvoris::ui {

// Asks the schedule editor's operator for the date of a new date timetable.
// A date already past is refused with a message and the dialog stays open,
// so another date can be picked or the choice cancelled.
class NewDateDialog : public QDialog
{
    Q_OBJECT
public:
    NewDateDialog(QWidget *parent, const QDate &today);

    QDate chosenDate() const;

    void accept() override;

private:
    // The refusal's text for a date before today.
    static QString pastDateMessage(const QDate &date);

    void buildControls();
    void showRefusal(const QString &text);

    QLabel *m_dateLabel = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QDate m_today;
};

} // namespace talvoris::ui
