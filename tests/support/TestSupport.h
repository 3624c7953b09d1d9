#pragma once

#include "support/Printers.h"

#include <gtest/gtest.h>

// Kept for the files that rely on them through this header.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

#include <functional>
#include <ostream>
#include <string>

// Runs the event loop until the condition holds or the time is up; returns
// whether it held. Use instead of fixed sleeps.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

inline QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// The whole file; "<missing>" when it cannot be read, so that a missing file
// never passes for an empty one.
QByteArray readBytes(const QString &path);

// The whole file as UTF-8 text ("<missing>" when it cannot be read).
QString readFile(const QString &path);

// Writes the file anew, making its folder first; whether all of it was written.
bool writeBytes(const QString &path, const QByteArray &bytes);

// Writes the file anew or fails the test.
void writeFile(const QString &path, const QByteArray &bytes);

// Makes a started program one of its own: offscreen, no session bus and a
// runtime folder of its own, so neither another test's program nor one the
// developer runs holds the single-instance lock or answers for it.
void setProgramOfItsOwn(QProcessEnvironment &environment, const QString &runtimeFolder);
