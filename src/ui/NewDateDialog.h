#pragma once

#include <QCalendarWidget>
#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <functional>

// Asks the schedule editor's operator for the date of a new date timetable.
// A date already past is refused with a message and the dialog stays open,
// so another date can be picked or the choice cancelled.
class NewDateDialog : public QDialog
{
    Q_OBJECT
public:
    NewDateDialog(QWidget *parent, const QDate &today);

    // Tests replace the modal refusal box; an empty function restores it.
    static void setRefusalPresenter(std::function<void(const QString &)> presenter);

    // The refusal's text for a date before today.
    static QString pastDateMessage(const QDate &date);

    QDate chosenDate() const;

    QLabel *LabelDate = nullptr;
    QCalendarWidget *CalendarDate = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;

    void accept() override;

private:
    void showRefusal(const QString &text);

    QDate m_today;
};
