/*
 * Builds and tears down one main window around each test.
 */
#include "support/MainWindowFixture.h"

#include "platform/ErrorBox.h"

#include <QGuiApplication>

using namespace talvoris::platform_widgets;
using namespace talvoris::ui;

void MainWindowFixture::SetUp()
{
    ASSERT_TRUE(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    ErrorBox::setPresenter([this](const QString &text) { errorBoxes << text; });
    buildWindow();
}

void MainWindowFixture::TearDown()
{
    controls.reset();
    window.reset(); // the window goes first, while the station it shows is still there
    // The presenter captures this fixture, so it must not outlive the test.
    ErrorBox::setPresenter({});
}

void MainWindowFixture::buildWindow()
{
    // The controls hold bare pointers into the window, so they go first.
    controls.reset();
    window.reset();
    window = std::make_unique<MainWindow>(station);
    controls.emplace(*window);
}
