#include "ui/NewDateDialog.h"

#include "ui/Style.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

std::function<void(const QString &)> &refusalPresenter()
{
    static std::function<void(const QString &)> presenter;
    return presenter;
}

} // namespace

NewDateDialog::NewDateDialog(QWidget *parent, const QDate &today) : QDialog(parent), m_today(today)
{
    setObjectName(QStringLiteral("FormNewDate"));
    setWindowTitle(QStringLiteral("New date"));
    Style::apply(this);

    LabelDate = new QLabel(QStringLiteral("Date of the timetable:"), this);
    LabelDate->setObjectName(QStringLiteral("LabelDate"));
    CalendarDate = new QCalendarWidget(this);
    CalendarDate->setObjectName(QStringLiteral("CalendarDate"));
    CalendarDate->setSelectedDate(today);
    ButtonOk = new QPushButton(QStringLiteral("OK"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOk);
    buttons->addWidget(ButtonCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LabelDate);
    layout->addWidget(CalendarDate);
    layout->addLayout(buttons);

    connect(ButtonOk, &QPushButton::clicked, this, &NewDateDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &NewDateDialog::reject);
    connect(CalendarDate, &QCalendarWidget::activated, this, &NewDateDialog::accept);
}

void NewDateDialog::setRefusalPresenter(std::function<void(const QString &)> presenter)
{
    refusalPresenter() = std::move(presenter);
}

QString NewDateDialog::pastDateMessage(const QDate &date)
{
    return QStringLiteral("The date %1 has already passed. Choose today or a later date.")
        .arg(date.toString(QStringLiteral("yyyy-MM-dd")));
}

QDate NewDateDialog::chosenDate() const
{
    return CalendarDate->selectedDate();
}

void NewDateDialog::accept()
{
    // A timetable for a past date would never be used.
    if (chosenDate() < m_today) {
        showRefusal(pastDateMessage(chosenDate()));
        return;
    }
    QDialog::accept();
}

void NewDateDialog::showRefusal(const QString &text)
{
    if (refusalPresenter()) {
        refusalPresenter()(text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("New date"), text, QMessageBox::Ok, this);
    Style::apply(&box);
    box.exec();
}
