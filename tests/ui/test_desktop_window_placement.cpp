// Always on top and the window's place on a real X server: the switch keeps
// the window where it is, the place and the choice come back at the next
// start, and a desktop that cannot keep a window above others is told.
#include "DesktopWindowFixture.h"

using namespace talvoris::ui;

namespace {

TEST_F(DesktopWindowTest, AlwaysOnTopKeepsPositionAndSize)
{
    WindowWithStation own;
    MainWindow &form = own.window;
    const MainWindowControls ui(own);
    EXPECT_FALSE(ui.alwaysOnTopSwitch->isOn()) << "off without a stored choice";
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    form.move(210, 160);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    settle();
    const QRect before = form.geometry();
    const QPoint framePosition = form.pos();
    const WId nativeWindow = form.winId();

    for (const bool on : {true, false, true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        ui.alwaysOnTopSwitch->setOn(on); // as the operator's click does
        settle();
        EXPECT_EQ(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint), on);
        ASSERT_NE(form.windowHandle(), nullptr);
        EXPECT_EQ(form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), on);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.geometry(), before);
        EXPECT_EQ(form.pos(), framePosition);
        EXPECT_EQ(form.windowHandle()->geometry(), before) << "as the X server has it";
        EXPECT_EQ(form.winId(), nativeWindow) << "the native window is kept, not re-created";
    }
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(DesktopWindowTest, AlwaysOnTopSetBeforeTheWindowIsShown)
{
    WindowWithStation own;
    MainWindow &form = own.window;
    const MainWindowControls ui(own);
    ui.alwaysOnTopSwitch->setOn(true);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_NE(form.windowHandle(), nullptr);
    EXPECT_TRUE(form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
}

// Always on top and the window's place come back at the next start, from the
// window's own file. The first start after an earlier version restores what
// that version kept in the settings file's [Window] section, and leaves the
// settings file as it was.
TEST_F(DesktopWindowTest, PlacementIsRememberedAcrossStarts)
{
    const QString folder = config.path() + QStringLiteral("/Veltrona");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString settings = folder + QStringLiteral("/Marlo.ini");
    const QString windowSettings = folder + QStringLiteral("/Window.ini");
    const QByteArray before = "[Settings]\r\nhostIP=\r\nworkMode=0\r\n[Cache]\r\n16=User 1\r\n"
                              "[Window]\r\nalwaysOnTop=1\r\nleft=300\r\ntop=200\r\n";
    ASSERT_TRUE(writeBytes(settings, before));
    {
        WindowWithStation own;
        MainWindow &form = own.window;
        const MainWindowControls ui(own);
        EXPECT_TRUE(ui.alwaysOnTopSwitch->isOn()) << "the earlier version's choice";
        EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        settle();
        EXPECT_EQ(form.pos(), QPoint(300, 200)) << "the earlier version's place";
        ui.alwaysOnTopSwitch->setOn(false);
        form.move(321, 234);
        settle();
        ASSERT_EQ(form.pos(), QPoint(321, 234));
        form.rememberPlacement();
    }
    EXPECT_EQ(readBytes(settings), before) << "the settings file is the station's alone";
    EXPECT_EQ(readBytes(windowSettings), "[Window]\nalwaysOnTop=0\nleft=321\ntop=234\n");

    {
        WindowWithStation againShown;
        MainWindow &again = againShown.window;
        const MainWindowControls ui(againShown);
        EXPECT_FALSE(ui.alwaysOnTopSwitch->isOn());
        ui.alwaysOnTopSwitch->setOn(true);
        again.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
        settle();
        EXPECT_EQ(again.pos(), QPoint(321, 234));
    }
    WindowWithStation thirdShown;
    MainWindow &third = thirdShown.window;
    EXPECT_TRUE(MainWindowControls(thirdShown).alwaysOnTopSwitch->isOn());
    EXPECT_TRUE(third.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(readBytes(settings), before);

    // A place on no screen (a monitor gone since) is left to the window manager.
    ASSERT_TRUE(
        writeBytes(windowSettings, "[Window]\r\nalwaysOnTop=0\r\nleft=5000\r\ntop=-4000\r\n"));
    WindowWithStation offScreenShown;
    MainWindow &offScreen = offScreenShown.window;
    EXPECT_FALSE(MainWindowControls(offScreenShown).alwaysOnTopSwitch->isOn());
    offScreen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&offScreen));
    settle();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(offScreen.geometry()))
        << offScreen.geometry().x() << "," << offScreen.geometry().y();
    EXPECT_EQ(readBytes(settings), before);
    EXPECT_TRUE(errorBoxes.isEmpty());
}

// Where the desktop cannot keep a window above others, the switch says so
// instead of pretending; a stored choice is kept for a desktop that can.
TEST_F(DesktopWindowTest, AlwaysOnTopDisabledWhereTheDesktopCannotKeepIt)
{
    EXPECT_TRUE(MainWindow::canKeepWindowOnTop(QStringLiteral("xcb")));
    EXPECT_FALSE(MainWindow::canKeepWindowOnTop(QStringLiteral("wayland")));
    EXPECT_FALSE(MainWindow::canKeepWindowOnTop(QStringLiteral("wayland-egl")));

    WindowWithStation own;
    MainWindow &form = own.window;
    const MainWindowControls ui(own);
    EXPECT_TRUE(ui.alwaysOnTopSwitch->isEnabled()) << "X11 keeps windows on top";
    EXPECT_TRUE(ui.alwaysOnTopSwitch->toolTip().isEmpty());
    MainWindowTestSeam::adaptToDesktop(form, QStringLiteral("wayland"));
    EXPECT_FALSE(ui.alwaysOnTopSwitch->isEnabled());
    EXPECT_TRUE(ui.alwaysOnTopSwitch->toolTip().contains(QStringLiteral("Wayland")))
        << ui.alwaysOnTopSwitch->toolTip().toStdString();
}

} // namespace
