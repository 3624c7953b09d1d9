#pragma once

// The window on a real X server, for the window tests that need one (the
// tray, the window's place and its flags, closing it): each binary that
// includes this runs under its own dbus-run-session and xvfb-run, on the
// xcb platform, with a stand-in notification area on that private bus.
#include "FakeStatusNotifierWatcher.h"
#include "devicesim/DeviceSimulator.h"
#include "platform/ErrorBox.h"
#include "platform/SwitchControl.h"
#include "station/Station.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/MessageBoxWatch.h"
#include "support/StationCoreTestSeam.h"
#include "support/TestSupport.h"
#include "support/WindowWithStation.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>
#include <optional>

inline FakeNotificationArea *notificationArea = nullptr;

// The notification area must be on the bus before Qt first asks whether
// there is one, and Qt asks only once per process.
class NotificationAreaEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_area = std::make_unique<FakeNotificationArea>();
        if (m_area->start())
            notificationArea = m_area.get();
    }
    void TearDown() override
    {
        notificationArea = nullptr;
        m_area.reset();
    }

private:
    std::unique_ptr<FakeNotificationArea> m_area;
};

inline ::testing::Environment *const notificationAreaEnvironment =
    ::testing::AddGlobalTestEnvironment(new NotificationAreaEnvironment);

class DesktopWindowTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QStringList errorBoxes;
    QDBusConnection bus = QDBusConnection::sessionBus();

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run under xvfb-run on the xcb platform (CTest does)";
        ASSERT_TRUE(bus.isConnected()) << "run under dbus-run-session (CTest does)";
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        talvoris::platform_widgets::ErrorBox::setPresenter(
            [this](const QString &text) { errorBoxes << text; });
    }
    void TearDown() override { talvoris::platform_widgets::ErrorBox::setPresenter({}); }

    // Lets the window system's answers (map, configure, property changes) in.
    static void settle(int ms = 300) { QTest::qWait(ms); }

    // Calls the tray icon the way the notification area does when the user
    // clicks it; the icon answers on this thread, so the loop keeps running.
    QDBusMessage callItem(const QString &item, const QString &method, const QVariantList &args)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                           QStringLiteral("org.kde.StatusNotifierItem"), method);
        call.setArguments(args);
        QDBusPendingCall pending = bus.asyncCall(call, 10000);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }, 15000));
        settle(100);
        return pending.reply();
    }

    QVariant itemProperty(const QString &item, const QString &name)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            item, QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.kde.StatusNotifierItem") << name;
        QDBusPendingCall pending = bus.asyncCall(call, 10000);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }, 15000));
        const QDBusMessage reply = pending.reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().at(0).value<QDBusVariant>().variant();
    }

    // One of the icon pictures of the item's (width, height, ARGB bytes) array.
    struct Pixmap
    {
        int width = 0;
        int height = 0;
        QByteArray pixels;
    };

    // Reads the item's array of icon pictures where `arg` stands at it.
    static QList<Pixmap> readPixmaps(const QDBusArgument &arg)
    {
        QList<Pixmap> pixmaps;
        arg.beginArray();
        while (!arg.atEnd()) {
            Pixmap pixmap;
            arg.beginStructure();
            arg >> pixmap.width >> pixmap.height >> pixmap.pixels;
            arg.endStructure();
            pixmaps.append(pixmap);
        }
        arg.endArray();
        return pixmaps;
    }

    // The title of the tooltip the notification area shows: the second string
    // of the (icon name, icon pixmaps, title, text) structure.
    QString toolTipTitle(const QString &item)
    {
        const QVariant value = itemProperty(item, QStringLiteral("ToolTip"));
        if (!value.canConvert<QDBusArgument>())
            return QStringLiteral("<no tooltip>");
        const QDBusArgument arg = value.value<QDBusArgument>();
        QString iconName, title, text;
        arg.beginStructure();
        arg >> iconName;
        readPixmaps(arg);
        arg >> title >> text;
        arg.endStructure();
        return title;
    }

    // The icon pictures the notification area gets.
    QList<Pixmap> iconPixmaps(const QString &item)
    {
        const QVariant value = itemProperty(item, QStringLiteral("IconPixmap"));
        if (!value.canConvert<QDBusArgument>())
            return {};
        return readPixmaps(value.value<QDBusArgument>());
    }

    // The icon pictures' bytes, one after the other.
    QByteArray iconPixels(const QString &item)
    {
        QByteArray all;
        for (const Pixmap &pixmap : iconPixmaps(item))
            all += pixmap.pixels;
        return all;
    }

    // How many whole icon pictures the notification area gets.
    int iconPixmapCount(const QString &item)
    {
        int count = 0;
        for (const Pixmap &pixmap : iconPixmaps(item))
            if (pixmap.width > 0 && pixmap.height > 0 &&
                pixmap.pixels.size() == qsizetype(pixmap.width) * pixmap.height * 4)
                ++count;
        return count;
    }
};
