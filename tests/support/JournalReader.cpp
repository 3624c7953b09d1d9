/*
 * Splits a journal, read whole, into event texts line by line.
 */
#include "support/JournalReader.h"

#include <QFile>

QStringList journalEvents(const QString &path)
{
    QFile file(path);
    QStringList events;
    if (!file.open(QIODevice::ReadOnly))
        return events;
    // Drops the empty piece after the last newline too.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.size() > 24)
            events << QString::fromUtf8(line.mid(24)); // after "yyyy-MM-dd HH:mm:ss.zzz "
    return events;
}
