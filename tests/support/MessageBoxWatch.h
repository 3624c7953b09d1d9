#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <optional>

// A message box as the operator saw it.
struct SeenMessageBox
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    Qt::TextFormat textFormat = Qt::AutoText;
    QString ownerClass; // the owning window's class; empty: no owner
    QString styleSheet;
    QStringList buttons; // the buttons' texts
    QString defaultButton;

    explicit SeenMessageBox(const QMessageBox &box)
        : icon(box.icon()), title(box.windowTitle()), text(box.text()),
          textFormat(box.textFormat()), styleSheet(box.styleSheet())
    {
        for (const QAbstractButton *button : box.buttons())
            buttons << button->text();
        if (const QPushButton *button = box.defaultButton())
            defaultButton = button->text();
        if (const QWidget *owner = box.parentWidget())
            ownerClass = QString::fromLatin1(owner->metaObject()->className());
    }
};

// Waits for the next modal message box (with no test presenter in place, the
// real one), records how it looks and presses its OK button (or `answer`), as
// the operator would. Gives up after timeoutMs without a box.
inline void answerNextMessageBox(std::optional<SeenMessageBox> &seen, int timeoutMs = 5000,
                                 QMessageBox::StandardButton answer = QMessageBox::Ok)
{
    seen.reset();
    auto *poll = new QTimer;
    poll->setInterval(10);
    auto *deadline = new QTimer(poll);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, poll, &QObject::deleteLater);
    QObject::connect(poll, &QTimer::timeout, [poll, &seen, answer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll->stop();
        poll->deleteLater();
        seen.emplace(*box);
        box->button(answer)->click();
    });
    poll->start();
    deadline->start(timeoutMs);
}
