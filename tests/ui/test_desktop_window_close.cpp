// Closing the window on a real X server: the question in schedule mode,
// none in manual mode or at the session's end.
#include "DesktopWindowFixture.h"

using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::ui;

namespace {

// Closing the window in schedule mode would stop the timetable: the operator
// is asked first, Cancel keeps the program running. Manual mode and the
// session's end close without a question.
TEST_F(DesktopWindowTest, ClosingInScheduleModeAsksFirst)
{
    WindowWithStation own;
    MainWindow &form = own.window;
    const MainWindowControls ui(own);
    ui.scheduleSwitch->setOn(true);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    std::optional<SeenMessageBox> box;
    answerNextMessageBox(box, 5000, QMessageBox::Cancel);
    EXPECT_FALSE(form.close());
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text, MainWindow::CloseInScheduleModeQuestion);
    EXPECT_EQ(box->text, QStringLiteral("Schedule mode is on. Closing Talvoris stops the "
                                        "timetable. Close anyway?"));
    EXPECT_EQ(box->title, QStringLiteral("Talvoris"));
    EXPECT_EQ(box->ownerClass, QStringLiteral("talvoris::ui::MainWindow"));
    EXPECT_TRUE(box->buttons.contains(QStringLiteral("Close")));
    EXPECT_TRUE(box->buttons.contains(QStringLiteral("Cancel")));
    EXPECT_EQ(box->buttons.size(), 2);
    EXPECT_EQ(box->defaultButton, QStringLiteral("Cancel")) << "a slip of Enter keeps it";
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(ui.scheduleSwitch->isOn());
    EXPECT_EQ(form.endReason(), journal::EndReason::Unknown);

    answerNextMessageBox(box, 5000, QMessageBox::Close);
    EXPECT_TRUE(form.close());
    ASSERT_TRUE(box.has_value());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.endReason(), journal::EndReason::WindowClosed);
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(DesktopWindowTest, ClosingInManualModeAsksNothing)
{
    WindowWithStation own;
    MainWindow &form = own.window;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    std::optional<SeenMessageBox> box;
    answerNextMessageBox(box, 1000, QMessageBox::Cancel);
    EXPECT_TRUE(form.close());
    QTest::qWait(1200);
    EXPECT_FALSE(box.has_value());
    EXPECT_EQ(form.endReason(), journal::EndReason::WindowClosed);
}

// The session ends: Qt's quit event closes the windows, nobody is asked. Run
// in a process of its own (CTest does): the quit event ends every event loop
// of the process from then on, message boxes' included.
TEST_F(DesktopWindowTest, SessionEndClosesWithoutQuestion)
{
    {
        WindowWithStation own;
        MainWindow &form = own.window;
        const MainWindowControls ui(own);
        ui.scheduleSwitch->setOn(true);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        std::optional<SeenMessageBox> box;
        answerNextMessageBox(box, 1000, QMessageBox::Cancel);
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
        QTest::qWait(1200);
        EXPECT_FALSE(box.has_value()) << "asked: " << box->text.toStdString();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.endReason(), journal::EndReason::SessionEnd);
    }
}

} // namespace
