/*
 * Builds a modal form around a calendar and lets it end as accepted only with a date that is not
 * before the day given to the constructor. The OK button and a day activated in the calendar both
 * lead to accept(), which either closes the dialog or shows a refusal box and leaves it open. The
 * caller reads chosenDate() once exec() has returned Accepted.
 */
#include "ui/NewDateDialog.h"

#include "platform/ErrorBox.h"
#include "ui/Placement.h"
#include "ui/Style.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvoris::ui {

NewDateDialog::NewDateDialog(QWidget *parent, const QDate &today) : QDialog(parent), m_today(today)
{
    setObjectName(QStringLiteral("NewDateDialog"));
    setWindowTitle(QStringLiteral("New date"));
    Style::apply(this);
    buildControls();

    // The arguments of these signals are dropped: accept() reads the date from the calendar
    // itself, so both ways of confirming pass the same test.
    connect(m_okButton, &QPushButton::clicked, this, &NewDateDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &NewDateDialog::reject);
    connect(m_calendar, &QCalendarWidget::activated, this, &NewDateDialog::accept);
}

void NewDateDialog::buildControls()
{
    m_dateLabel = named(new QLabel(QStringLiteral("Date of the timetable:"), this), "dateLabel");
    m_calendar = named(new QCalendarWidget(this), "calendar");
    // The calendar opens on the limit itself, so confirming without picking a day is accepted.
    m_calendar->setSelectedDate(m_today);
    m_okButton = named(new QPushButton(QStringLiteral("OK"), this), "okButton");
    m_okButton->setDefault(true);
    m_cancelButton = named(new QPushButton(QStringLiteral("Cancel"), this), "cancelButton");

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_dateLabel);
    layout->addWidget(m_calendar);
    layout->addLayout(buttons);
}

QString NewDateDialog::pastDateMessage(const QDate &date)
{
    return QStringLiteral("The date %1 has already passed. Choose today or a later date.")
        .arg(date.toString(QStringLiteral("yyyy-MM-dd")));
}

QDate NewDateDialog::chosenDate() const
{
    return m_calendar->selectedDate();
}

void NewDateDialog::accept()
{
    // A timetable for a past date would never be used.
    if (chosenDate() < m_today) {
        showRefusal(pastDateMessage(chosenDate()));
        return;
    }
    // Today itself passes: yesterday is refused above, while today and tomorrow reach this line.
    QDialog::accept();
}

void NewDateDialog::showRefusal(const QString &text)
{
    platform_widgets::ErrorBox::Message box;
    box.icon = QMessageBox::Warning;
    box.title = QStringLiteral("New date");
    box.text = text;
    box.owner = this;
    box.styleSheet = styleSheet();
    platform_widgets::ErrorBox::showMessage(box);
}

} // namespace talvoris::ui
