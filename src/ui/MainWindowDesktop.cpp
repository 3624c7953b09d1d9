// The main window's ties to the desktop: the preset-selection message, the
// tray icon and always-on-top.
#include "ui/MainWindow.h"

#include "platform/ErrorBox.h"
#include "platform/PresetComboBox.h"
#include "platform/SwitchControl.h"
#include "ui/DesktopIntegration.h"

#include <QWindow>

#include <functional>

namespace {

// Runs another program's request as that program's command: the journal
// names `source` for what it sends, and an error it lets escape is shown in
// the standard box; both before the caller gets its reply.
void runRequest(MainWindow &window, Journal::CommandSource source,
                const std::function<void()> &command)
{
    const CommandSourceScope scope(window, source);
    runGuarded(command);
}

} // namespace

// Defined here, where DesktopIntegration is complete.
MainWindow::~MainWindow()
{
    // The tray icon and the bus service go first, while the controls that a
    // late call would reach still exist.
    m_desktop.reset();
}

void MainWindow::registerWindowMessages()
{
    // Where other desktops register a window message, another program reaches
    // this one through the session bus; without a bus, or with the name held
    // by another instance, the program runs on without it.
    if (!m_desktop)
        createDesktopIntegration();
    m_desktop->registerPresetSelection(controlSnapshot());
}

void MainWindow::installDesktopIntegration()
{
    if (!m_desktop)
        createDesktopIntegration();
    m_desktop->installTrayIcon();
}

void MainWindow::createDesktopIntegration()
{
    m_desktop = std::make_unique<DesktopIntegration>();
    DesktopIntegration *desktop = m_desktop.get();
    connectGuarded(desktop, &DesktopIntegration::showRequested, this, &MainWindow::showFromTray);
    // Direct connections: the bus caller's reply waits until the command has run.
    connect(
        desktop, &DesktopIntegration::presetSelectionRequested, this,
        [this](qint64 position, Journal::CommandSource source, CommandAnswer *answer) {
            runRequest(*this, source, [&] {
                if (answer)
                    *answer = selectPresetOnRequest(position);
                else
                    selectPresetFromMessage(position);
            });
        },
        Qt::DirectConnection);
    connect(
        desktop, &DesktopIntegration::monoRequested, this,
        [this](bool on, Journal::CommandSource source, CommandAnswer *answer) {
            runRequest(*this, source, [&] {
                if (answer)
                    *answer = setMonoOnRequest(on);
                else
                    m_monoSwitch->setOn(on);
            });
        },
        Qt::DirectConnection);
    connect(
        desktop, &DesktopIntegration::scheduleModeRequested, this,
        [this](bool on, Journal::CommandSource source) {
            runRequest(*this, source, [&] { m_scheduleSwitch->setOn(on); });
        },
        Qt::DirectConnection);
}

void MainWindow::selectPresetFromMessage(qint64 lParam)
{
    // Only the low 32 bits count, read as a signed number, as a 32-bit
    // sender's message parameter would be. A changed index sends the preset
    // command through onPresetListChanged before this returns.
    const auto index = static_cast<qint32>(static_cast<quint32>(lParam));
    m_presetList->setSelectedIndex(index);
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
}
