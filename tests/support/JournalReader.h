#pragma once

#include <QString>
#include <QStringList>

// The journal's events in the file at `path`, without their time stamps
// (empty when there is no file).
QStringList journalEvents(const QString &path);
