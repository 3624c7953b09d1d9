// The main window's ties to the desktop: the tray icon, always-on-top, its
// placement and the question before it closes.
#include "ui/MainWindow.h"

#include "platform/ErrorBox.h"
#include "platform/PresetComboBox.h"
#include "platform/SwitchControl.h"
#include "station/Station.h"
#include "ui/DesktopIntegration.h"
#include "ui/WindowSettings.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace talvoris::ui {

// Defined here, where DesktopIntegration is complete.
MainWindow::~MainWindow()
{
    // The tray icon goes first, while the controls that a late request would
    // reach still exist.
    m_desktop.reset();
}

void MainWindow::createDesktopIntegration()
{
    m_desktop = std::make_unique<DesktopIntegration>(m_clock);
    DesktopIntegration *desktop = m_desktop.get();
    platform::connectGuarded(desktop, &DesktopIntegration::showRequested, this,
                             &MainWindow::showFromTray);
    platform::connectGuarded(desktop, &DesktopIntegration::quitRequested, this,
                             &MainWindow::quitFromTray);
    // The station's own word, whether it runs here or in a service: a
    // timetable command the device did not take is told to the desktop.
    connect(m_station, &station::Station::commandNotTaken, desktop,
            [desktop](bool mono, journal::CommandSource source) {
                if (source == journal::CommandSource::Timetable)
                    desktop->scheduledCommandNotTaken(mono);
            });
    connect(desktop, &DesktopIntegration::scheduleModeRequested, this, [this](bool on) {
        platform::runGuarded([&] {
            m_station->setScheduleMode(on);
            showStation();
        });
    });
}

void MainWindow::showFromTray()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::onAlwaysOnTopSwitched()
{
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, m_alwaysOnTopSwitch->isOn());
    // QWidget::setWindowFlags would re-create the native window: it hides the
    // window and the window manager may place it anew. Instead the widget
    // takes the flag without telling the window system, and the existing
    // native window changes only its stacking; a window not created yet gets
    // the flag when it is.
    overrideWindowFlags(flags);
    if (QWindow *window = windowHandle())
        window->setFlags(flags);
    // Remembered for the next start, in the window's own file.
    reportSettingsWrite(WindowSettings::writeAlwaysOnTop(m_alwaysOnTopSwitch->isOn()));
}

void MainWindow::reportSettingsWrite(const WindowSettings::Written &written)
{
    if (written)
        return;
    if (m_built) {
        emit settingsNotWritten(written.file, written.values);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, file = written.file, values = written.values] {
            emit settingsNotWritten(file, values);
        },
        Qt::QueuedConnection);
}

bool MainWindow::canKeepWindowOnTop(const QString &platformName)
{
    // Wayland gives a program no way to ask for a place above other windows:
    // Qt's Wayland platform takes the flag and the compositor never hears of it.
    return !platformName.startsWith(QLatin1String("wayland"));
}

void MainWindow::adaptToDesktop(const QString &platformName)
{
    // On Wayland the compositor alone places windows; a position read back
    // there is always 0,0 and is neither stored nor restored.
    m_placesItsWindow = !platformName.startsWith(QLatin1String("wayland"));
    if (canKeepWindowOnTop(platformName))
        return;
    // A switch that does nothing would tell the operator a lie.
    m_alwaysOnTopSwitch->setEnabled(false);
    m_alwaysOnTopSwitch->setToolTip(
        QStringLiteral("Not available on this desktop: Wayland does not let a program keep its "
                       "window above others."));
}

void MainWindow::restorePlacement()
{
    const WindowSettings::Values stored = WindowSettings::read();
    if (m_alwaysOnTopSwitch->isEnabled() && stored.alwaysOnTop.value_or(false))
        m_alwaysOnTopSwitch->setOn(true); // as the operator's click does
    if (!m_placesItsWindow || !stored.corner)
        return;
    // A position on a screen that is gone (a monitor unplugged since) would
    // put the window out of reach: the window manager places it instead.
    const QPoint corner = *stored.corner;
    const QRect inside(corner, QSize(40, 40));
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(inside)) {
            move(corner);
            return;
        }
    }
}

void MainWindow::rememberPlacement()
{
    if (!m_placesItsWindow || !testAttribute(Qt::WA_WState_Created))
        return;
    reportSettingsWrite(WindowSettings::writeCorner(pos()));
}

void MainWindow::guideFirstStart()
{
    // Nothing happens until a device is chosen: the way there gets the focus,
    // and the read-out that waits says what it waits for.
    m_discoveryButton->setFocus(Qt::OtherFocusReason);
    m_currentPresetLabel->setToolTip(QStringLiteral("No device chosen yet: press Discovery..."));
}

void MainWindow::showForActivation(const QString &activationToken)
{
    // Qt's Wayland platform hands the token in XDG_ACTIVATION_TOKEN to the
    // compositor at the window's next activation request, and uses it once.
    if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(u"wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    showFromTray();
}

journal::EndReason MainWindow::endReason() const
{
    if (m_endReason == journal::EndReason::Unknown && m_applicationQuitting)
        return journal::EndReason::SessionEnd;
    return m_endReason;
}

void MainWindow::quitFromTray()
{
    // The program ends without closing the window first: the operator chose
    // Quit, so there is nothing to ask.
    m_endReason = journal::EndReason::QuitFromTray;
    emit quitRequested();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The application's quit event comes before the windows it closes: from
    // the session manager at the session's end, or after the last window closed.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        m_applicationQuitting = true;
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_endReason == journal::EndReason::Unknown) {
        if (m_applicationQuitting) {
            m_endReason = journal::EndReason::SessionEnd;
        } else if (m_station->state().scheduleMode && m_station->endsWithView() &&
                   !confirmCloseInScheduleMode()) {
            event->ignore();
            return;
        } else {
            m_endReason = journal::EndReason::WindowClosed;
        }
    }
    event->accept();
}

bool MainWindow::confirmCloseInScheduleMode()
{
    // Closing by a slip must not stop the timetable: Cancel is the default
    // and what Escape gives.
    QMessageBox box(QMessageBox::Question, windowTitle(), CloseInScheduleModeQuestion,
                    QMessageBox::Close | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Close)->setText(QStringLiteral("Close"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Close);
}

} // namespace talvoris::ui
