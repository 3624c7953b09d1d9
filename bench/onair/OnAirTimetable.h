#pragma once

#include <QDate>
#include <QString>

#include <array>
#include <map>
#include <random>

// One quarter hour of a timetable as the simulated year writes and reads it.
struct OnAirSlot
{
    int preset = -1;
    int mono = -1;
};
using OnAirDay = std::array<OnAirSlot, 96>;

// The simulated year's timetable files in the data folder: it writes them
// byte for byte and reads them back with a reader of its own, so that what
// the oracle expects never rests on the station's own file code.
class OnAirTimetable
{
public:
    explicit OnAirTimetable(QString dataDirectory);

    // A day of random codes: presets in about a third of the slots (now and
    // then a code that names no preset), mono codes in a few slots. The
    // quarter hours that summer time skips (02:00..02:45) get no mono code:
    // what the station owes a skipped slot's mono code is not decided.
    static OnAirDay randomDay(std::mt19937 &random);

    bool write(const QString &name, const OnAirDay &day);
    bool remove(const QString &name);

    // The slots in force on `date`: the date's own file, else the weekday's
    // file, else "Week.sch"; a file that is missing or not "SCH.01" counts as
    // absent (the weekday's file, when present, is used however it reads).
    const OnAirDay &day(const QDate &date);
    // The name of the file `day` read for `date`.
    QString fileName(const QDate &date);

    static QString weekdayFileName(const QDate &date);
    static QString dateFileName(const QDate &date);

private:
    OnAirDay read(const QString &name, bool *accepted) const;

    QString m_dir;
    std::map<QDate, std::pair<QString, OnAirDay>> m_cache;
};
