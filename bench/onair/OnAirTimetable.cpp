/*
 * Writes, deletes and reads back quarter-hour timetable files, and answers which codes are in
 * force on a date. A lookup tries up to three files in turn and stores the parsed day with the
 * name of the file it settled on. Later lookups of that date touch no file until a write or
 * removal through the same object empties the cache.
 */
#include "OnAirTimetable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The leading decimal number of `text` (after blanks), -1 without one.
int leadingNumber(const QByteArray &text)
{
    int i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int digits = 0;
    long long value = 0;
    // Ten digits fit in a long long, so the sum cannot overflow; any further digits are ignored.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 10) {
        value = value * 10 + (text[i++] - '0');
        ++digits;
    }
    // A lone sign or an empty field therefore reads the same as a written "-1".
    if (digits == 0)
        return -1;
    return int(negative ? -value : value);
}

} // namespace

OnAirTimetable::OnAirTimetable(QString dataDirectory) : m_dir(std::move(dataDirectory)) {}

OnAirDay OnAirTimetable::randomDay(std::mt19937 &random)
{
    // Codes 0..15 and 32..47 are the device numbers themselves; 16..31 name
    // list positions whose device numbers are 16 higher; 99 names none.
    static const int codes[] = {0, 1, 2, 3, 5, 7, 8, 11, 15, 20, 33, 35, 40, 47, 99};
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> code(0, int(std::size(codes)) - 1);
    OnAirDay day;
    for (int slot = 0; slot < 96; ++slot) {
        if (percent(random) < 35)
            day[slot].preset = codes[code(random)];
        const bool skippedInSpring = slot >= 8 && slot <= 11;
        // Drawn for skipped slots too, so the skip does not shift the random sequence of later
        // slots.
        const int m = percent(random);
        // Of 100 draws, 0..3 give code 0, 4..6 give 1 and 7 gives 2.
        if (!skippedInSpring && m < 8)
            day[slot].mono = m < 4 ? 0 : (m < 7 ? 1 : 2);
    }
    return day;
}

bool OnAirTimetable::write(const QString &name, const OnAirDay &day)
{
    QByteArray bytes = "SCH.01\r\n0000000000\r\n";
    for (const OnAirSlot &slot : day)
        bytes += QByteArray::number(slot.preset) + " | " + QByteArray::number(slot.mono) + "\r\n";
    // Everything goes, not one date: a weekday file or Week.sch can stand behind many cached
    // dates.
    m_cache.clear();
    QFile file(m_dir + QLatin1Char('/') + name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool OnAirTimetable::remove(const QString &name)
{
    m_cache.clear();
    return QFile::remove(m_dir + QLatin1Char('/') + name);
}

QString OnAirTimetable::weekdayFileName(const QDate &date)
{
    static const char *names[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                  "Friday", "Saturday", "Sunday"};
    // dayOfWeek() runs from 1 (Monday) to 7, but is 0 for an invalid date, so the date must be
    // valid.
    return QString::fromLatin1(names[date.dayOfWeek() - 1]) + QStringLiteral(".sch");
}

QString OnAirTimetable::dateFileName(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".sch");
}

OnAirDay OnAirTimetable::read(const QString &name, bool *accepted) const
{
    OnAirDay day;
    *accepted = false;
    QFile file(m_dir + QLatin1Char('/') + name);
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return day;
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("SCH.01\r\n"))
        return day;
    *accepted = true;
    // 20 bytes are the two header lines: 8 for "SCH.01" and 12 for the zeros, each with its CR LF.
    const QList<QByteArray> lines = bytes.mid(20).split('\n');
    // Slots beyond the last line keep their -1 codes.
    for (int slot = 0; slot < 96 && slot < lines.size(); ++slot) {
        const QByteArray &line = lines[slot];
        day[slot].preset = leadingNumber(line);
        const int bar = line.indexOf('|');
        day[slot].mono = bar < 0 ? -1 : leadingNumber(line.mid(bar + 1));
    }
    return day;
}

// The reference points into the cache and dangles after the next write() or remove().
const OnAirDay &OnAirTimetable::day(const QDate &date)
{
    auto found = m_cache.find(date);
    if (found != m_cache.end())
        return found->second.second;
    bool accepted = false;
    QString name = dateFileName(date);
    OnAirDay codes = read(name, &accepted);
    if (!accepted) {
        name = weekdayFileName(date);
        if (QFileInfo(m_dir + QLatin1Char('/') + name).isFile()) {
            codes = read(name, &accepted);
        } else {
            name = QStringLiteral("Week.sch");
            codes = read(name, &accepted);
        }
    }
    return m_cache.emplace(date, std::make_pair(name, codes)).first->second.second;
}

QString OnAirTimetable::fileName(const QDate &date)
{
    // Fills the cache entry, so at() finds the date.
    day(date);
    return m_cache.at(date).first;
}
