// The main window's ties to the desktop: the preset-selection message, the
// tray icon and always-on-top.
#include "ui/MainWindow.h"

#include "platform/PresetComboBox.h"
#include "platform/SwitchControl.h"
#include "ui/DesktopIntegration.h"

#include <QWindow>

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
        m_desktop = std::make_unique<DesktopIntegration>(*this);
    m_desktop->registerPresetSelection();
}

void MainWindow::installDesktopIntegration()
{
    if (!m_desktop)
        m_desktop = std::make_unique<DesktopIntegration>(*this);
    m_desktop->installTrayIcon();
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
