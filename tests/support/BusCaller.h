#pragma once

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

// Another program on the session bus: a connection of its own that calls from
// a thread of its own, so that this thread's event loop is free to answer.
// Keeps the reply and the moment it came.
class BusCaller
{
public:
    using Clock = std::chrono::steady_clock;

    struct Result
    {
        QDBusMessage reply;
        Clock::time_point repliedAt;
    };

    explicit BusCaller(const QString &connectionName)
        : m_name(connectionName),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
    }
    ~BusCaller()
    {
        if (m_thread.joinable())
            m_thread.join();
        QDBusConnection::disconnectFromBus(m_name);
    }
    BusCaller(const BusCaller &) = delete;
    BusCaller &operator=(const BusCaller &) = delete;

    QDBusConnection &bus() { return m_bus; }

    // Starts a blocking call; the caller keeps the event loop running (or
    // runs a modal dialog) until done() says the reply is in.
    void start(const QDBusMessage &call)
    {
        m_done = false;
        m_thread = std::thread([this, call] {
            m_result.reply = m_bus.call(call, QDBus::Block, 20000);
            m_result.repliedAt = Clock::now();
            m_done = true;
        });
    }
    bool done() const { return m_done; }
    // Runs the event loop until the reply is in.
    Result finish()
    {
        EXPECT_TRUE(waitUntil([this] { return done(); }, 25000)) << "no reply";
        m_thread.join();
        return m_result;
    }

    Result call(const QDBusMessage &message)
    {
        start(message);
        return finish();
    }

private:
    QString m_name;
    QDBusConnection m_bus;
    std::thread m_thread;
    std::atomic<bool> m_done{true};
    Result m_result;
};
