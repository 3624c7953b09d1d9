// A simulated year of the station: the station core without a window, driven
// through its clock seams against two in-process device simulators, with a
// numbered script of outages, restarts, choices, clock steps, timetable
// reloads and changes of device. An oracle written from the rules alone says
// what should be on air; the run counts where the device ran something else,
// and the commands sent again, to the wrong device, or never.
//
//   onair_year [--variant N] [--days N] [--start YYYY-MM-DD] [--verbose] [--script]
//              [--journal FILE]
//   onair_year --scenario NAME|all      replay a fault found in the station
//   onair_year --list-scenarios
//
// Exits 1 when any count is above zero, 2 on a usage or set-up error. With
// ONAIR_TRACE set, every request a device gets goes to standard error.
#include "OnAirSimulation.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

void print(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
}

struct Options
{
    unsigned variant = 1;
    int days = 365;
    QDate start = QDate(2025, 1, 1);
    QString scenario;
    QString journal;
    bool verbose = false;
    bool script = false;
};

bool parse(const QStringList &arguments, Options *options)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        const QString value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        bool ok = true;
        if (a == QLatin1String("--variant")) {
            options->variant = value.toUInt(&ok);
            ++i;
        } else if (a == QLatin1String("--days")) {
            options->days = value.toInt(&ok);
            ok = ok && options->days > 0;
            ++i;
        } else if (a == QLatin1String("--start")) {
            options->start = QDate::fromString(value, Qt::ISODate);
            ok = options->start.isValid();
            ++i;
        } else if (a == QLatin1String("--scenario")) {
            options->scenario = value;
            ok = !value.isEmpty();
            ++i;
        } else if (a == QLatin1String("--journal")) {
            options->journal = value;
            ok = !value.isEmpty();
            ++i;
        } else if (a == QLatin1String("--verbose")) {
            options->verbose = true;
        } else if (a == QLatin1String("--script")) {
            options->script = true;
        } else if (a == QLatin1String("--list-scenarios")) {
            for (const QString &name : OnAirScript::scenarioNames())
                print(name);
            std::exit(0);
        } else {
            ok = false;
        }
        if (!ok) {
            print(QStringLiteral("onair_year: bad argument %1").arg(a));
            return false;
        }
    }
    return true;
}

// Runs one script; prints its counts and violations; true when all are zero.
bool runScript(const OnAirScript &script, const Options &options, bool summaryOnly,
               OnAirCounts *out)
{
    OnAirSimulation simulation(script, options.variant);
    simulation.setJournalPath(options.journal);
    if (options.script)
        for (const QString &line : simulation.scriptLines())
            print(QStringLiteral("script  ") + line);
    QElapsedTimer real;
    real.start();
    QString error;
    if (!simulation.run(&error)) {
        print(QStringLiteral("onair_year: ") + error);
        std::exit(2);
    }
    const OnAirCounts counts = simulation.counts();
    *out = counts;
    const std::vector<OnAirViolation> violations = simulation.violations();
    const int shown =
        options.verbose ? int(violations.size()) : std::min<int>(20, int(violations.size()));
    for (int i = 0; i < shown; ++i) {
        const OnAirViolation &v = violations[size_t(i)];
        print(QStringLiteral("%1  %2: %3").arg(v.clockText, v.count, v.text));
        if (options.verbose)
            for (const QString &line : simulation.eventsBefore(v.monotonicMs, 6))
                print(QStringLiteral("      after  ") + line);
    }
    if (shown < int(violations.size()))
        print(QStringLiteral("... %1 more (--verbose shows all, with the events before each)")
                  .arg(violations.size() - size_t(shown)));
    if (summaryOnly)
        return counts.clean();
    print(QString());
    print(
        QStringLiteral("%1: %2 events, %3 device requests, %4 checks, %5 commands, %6 s real time")
            .arg(script.name)
            .arg(script.events.size())
            .arg(simulation.deviceRequests())
            .arg(counts.checks)
            .arg(counts.commands)
            .arg(double(real.elapsed()) / 1000.0, 0, 'f', 1));
    print(QStringLiteral("| count                | value | goal |"));
    print(QStringLiteral("|----------------------|-------|------|"));
    print(QStringLiteral("| wrong quarter hours  | %1 | 0    |").arg(counts.wrongQuarterHours, 5));
    print(QStringLiteral("| repeated commands    | %1 | 0    |").arg(counts.repeatedCommands, 5));
    print(
        QStringLiteral("| misdirected commands | %1 | 0    |").arg(counts.misdirectedCommands, 5));
    print(QStringLiteral("| missed commands      | %1 | 0    |").arg(counts.missedCommands, 5));
    return counts.clean();
}

} // namespace

int main(int argc, char **argv)
{
    // The station offers itself on the session bus; a benchmark never does.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talvoris-bench-bus");
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(app.arguments(), &options))
        return 2;

    if (options.scenario.isEmpty()) {
        OnAirCounts counts;
        print(QStringLiteral("onair_year: variant %1, %2 days from %3, Europe/Berlin")
                  .arg(options.variant)
                  .arg(options.days)
                  .arg(options.start.toString(Qt::ISODate)));
        return runScript(OnAirScript::random(options.variant, options.days, options.start), options,
                         false, &counts)
                   ? 0
                   : 1;
    }

    const QStringList names = options.scenario == QLatin1String("all")
                                  ? OnAirScript::scenarioNames()
                                  : QStringList{options.scenario};
    struct Row
    {
        QString name;
        OnAirCounts counts;
    };
    std::vector<Row> rows;
    for (const QString &name : names) {
        const OnAirScript script = OnAirScript::scenario(name);
        if (script.name.isEmpty()) {
            print(QStringLiteral("onair_year: no scenario %1 (--list-scenarios)").arg(name));
            return 2;
        }
        print(QStringLiteral("== ") + name);
        OnAirCounts counts;
        runScript(script, options, true, &counts);
        rows.push_back({name, counts});
    }
    print(QString());
    print(QStringLiteral(
        "| scenario                     | wrong q.h. | repeated | misdirected | missed |"));
    print(QStringLiteral(
        "|------------------------------|------------|----------|-------------|--------|"));
    bool clean = true;
    for (const Row &row : rows) {
        clean = clean && row.counts.clean();
        print(QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                  .arg(row.name, -28)
                  .arg(row.counts.wrongQuarterHours, 10)
                  .arg(row.counts.repeatedCommands, 8)
                  .arg(row.counts.misdirectedCommands, 11)
                  .arg(row.counts.missedCommands, 6));
    }
    return clean ? 0 : 1;
}
