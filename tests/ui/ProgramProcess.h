#pragma once

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// The real program, started the way a launcher starts it: a process of its
// own with this test's environment (bus, display, runtime directory) and
// settings. CTest names the binary in TALVORIS_PROGRAM.
class ProgramProcess
{
public:
    explicit ProgramProcess(const QString &configHome)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        m_process.setProcessEnvironment(environment);
    }
    ~ProgramProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    static QString program() { return qEnvironmentVariable("TALVORIS_PROGRAM"); }

    // Changes the environment the program will start with; an empty value
    // takes the variable out.
    void setEnvironment(const QString &name, const QString &value)
    {
        QProcessEnvironment environment = m_process.processEnvironment();
        if (value.isEmpty())
            environment.remove(name);
        else
            environment.insert(name, value);
        m_process.setProcessEnvironment(environment);
    }

    void start(const QStringList &arguments = {}) { m_process.start(program(), arguments); }
    void terminate() { m_process.terminate(); }
    bool started() { return m_process.waitForStarted(10000); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // Keeps this thread's event loop running meanwhile: the program may be
    // calling back into this process.
    bool waitForEnd(int timeoutMs)
    {
        return waitUntil([this] { return !running(); }, timeoutMs);
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool endedNormally() const
    {
        return m_process.exitStatus() == QProcess::NormalExit && !running();
    }
    int exitCode() const { return m_process.exitCode(); }
    QString standardError() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// How a run of the program on the command line ended, and what it printed.
struct ProgramRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program with `arguments` as a shell would, in this process's
// environment, to its end. The event loop runs meanwhile: the program may be
// calling back into this process.
inline ProgramRun runCommandLine(const QStringList &arguments)
{
    QProcess process;
    process.start(ProgramProcess::program(), arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000));
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// A settings file that points the program at a device.
inline bool writeSettingsWithDevice(const QString &configHome, const std::string &address)
{
    const QString folder = configHome + QStringLiteral("/Veltrona");
    QFile file(folder + QStringLiteral("/Marlo.ini"));
    return QDir().mkpath(folder) && file.open(QIODevice::WriteOnly) &&
           file.write("[Settings]\r\nhostIP=" + QByteArray::fromStdString(address) + "\r\n") > 0;
}
