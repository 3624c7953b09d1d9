#pragma once

#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "platform/StableTimer.h"
#include "station/StationCore.h"
#include "support/FakeClock.h"
#include "support/StationCoreTestSeam.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A station test's world, as the service runs the station but on the test's
// thread: a bare StationCore (built by start(), once the test has written its
// files), the device simulator, the fake clock the station is built with,
// and a configuration folder of its own (XDG_CONFIG_HOME) holding the data
// folder and the journal. Its programs run on a core application
// (tests/station/CoreGtestMain.cpp): no widget can hide in the station.
class StationFixture : public ::testing::Test
{
protected:
    QTemporaryDir config;
    talvoris::devicesim::DeviceSimulator device;
    FakeClock clock;
    QString dataDir = config.path() + QStringLiteral("/Veltrona");
    QString journal = config.path() + QStringLiteral("/talvoris.log");
    std::unique_ptr<talvoris::station::StationCore> station;

    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        talvoris::journal::open(journal);
        ASSERT_TRUE(device.start());
        ASSERT_TRUE(QDir().mkpath(dataDir));
    }

    void TearDown() override
    {
        station.reset();
        talvoris::journal::close();
    }

    QByteArray deviceAddress() const { return QByteArray::fromStdString(device.address()); }

    // A file in the data folder.
    void writeData(const QString &name, const QByteArray &bytes)
    {
        ASSERT_TRUE(writeBytes(dataDir + u'/' + name, bytes));
    }
    // Settings naming the simulator, and whatever else `extra` holds.
    void writeSettings(const QByteArray &extra = {})
    {
        writeData(QStringLiteral("Marlo.ini"),
                  "[Settings]\r\nhostIP=" + deviceAddress() + "\r\n" + extra);
    }

    // The station starts as the program starts it, on the fake clock.
    virtual void start()
    {
        station = std::make_unique<talvoris::station::StationCore>(nullptr, clock);
    }

    // One of the station's timers ("catalogueTimer", "statusTimer",
    // "scheduleTimer"), found by its object name. A timer that is missing ends
    // the program at once: every check after it would be void.
    talvoris::platform::StableTimer *timer(const char *name) const
    {
        auto *found =
            station->findChild<talvoris::platform::StableTimer *>(QString::fromLatin1(name));
        if (!found)
            qFatal("The station has no timer \"%s\".", name);
        return found;
    }
};
