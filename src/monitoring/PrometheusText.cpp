/*
 * Builds the text of the metrics page from a health reading, the program's version and the
 * process's own figures. render() hands one Writer through the section functions, each of which
 * appends whole metric families, and returns the collected text as UTF-8. readProcessFigures() is
 * a separate step that gathers its numbers from /proc beforehand, so rendering itself reads no
 * files. Values that are not known are left off the page instead of being written as 0, which a
 * scraper would take for a measurement.
 */
#include "monitoring/PrometheusText.h"

#include "monitoring/StationHealth.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace talvoris::monitoring {

namespace PrometheusText {

namespace {

// A file that cannot be opened gives an empty array, which the callers' size checks turn into
// figures left unset.
QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    // /proc files report no size: read until the end.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A number as Prometheus reads it: integers without a fraction, others with
// enough digits to round-trip.
QString number(double value)
{
    // The default of six digits would turn the time 1735689600 into 1.73569e+09 and lose seconds;
    // 17 digits keep it whole.
    return QString::number(value, 'g', 17);
}

// Appends to one string and checks no order: the caller must write family() once, then all samples
// of that family together, before the next family begins, as the text format asks.
class Writer
{
public:
    void family(const char *name, const char *type, const char *help)
    {
        // Name, help and type go in unescaped, so they must be plain text without line breaks or
        // backslashes.
        m_text += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
                      .arg(QLatin1String(name), QLatin1String(help), QLatin1String(type));
    }
    void sample(const QString &name, double value,
                const QList<QPair<QString, QString>> &labels = {})
    {
        m_text += name;
        // Without labels the braces are left out too. A sample "a" of value 2 with the label b set
        // to "c" becomes a{b="c"} 2. Only the label's value is escaped; its name is written as
        // given.
        if (!labels.isEmpty()) {
            QStringList parts;
            for (const auto &[label, labelValue] : labels)
                parts << label + QStringLiteral("=\"") + escapeLabelValue(labelValue) + u'"';
            m_text += u'{' + parts.join(u',') + u'}';
        }
        m_text += u' ' + number(value) + u'\n';
    }
    // Fits a family of a single sample without labels; families with labels call family() and
    // sample() themselves.
    void gauge(const char *name, const char *help, double value)
    {
        family(name, "gauge", help);
        sample(QLatin1String(name), value);
    }
    QByteArray bytes() const { return m_text.toUtf8(); }

private:
    QString m_text;
};

void writeDevice(Writer &out, const StationHealth::Reading &reading)
{
    const control::ControlSnapshot &state = reading.state;
    out.gauge("talvoris_device_reachable", "1 when the last status request was answered.",
              state.deviceReachable ? 1 : 0);
    if (reading.lastAnswerUnixMs) {
        out.gauge("talvoris_device_last_answer_timestamp_seconds",
                  "Unix time of the last answered status request.",
                  double(*reading.lastAnswerUnixMs) / 1000.0);
    }
    // The number is given twice: as a value to compare with the intended one, and as a label
    // beside the preset's name. A text cannot be a sample's value, so it travels as a label on a
    // constant 1, and another preset makes another series.
    if (state.currentPresetNumber) {
        out.gauge("talvoris_preset_number", "The preset the device reports.",
                  *state.currentPresetNumber);
        out.family("talvoris_preset_info", "gauge",
                   "1, with the preset's number and preset list entry.");
        out.sample(QStringLiteral("talvoris_preset_info"), 1,
                   {{QStringLiteral("number"), QString::number(*state.currentPresetNumber)},
                    {QStringLiteral("name"), state.currentPreset}});
    }
    // Before the first answer the output would be a mere default, so it is held back; once an
    // answer has come, the last report stays on the page while the device is silent.
    if (state.deviceReachable || reading.everAnswered)
        out.gauge("talvoris_output_mono", "1 mono, 0 stereo, as the device last reported.",
                  state.output == control::OutputMode::Mono ? 1 : 0);
}

// The two intended values appear only while set, whereas talvoris_on_air_as_intended is written
// either way and reads 1 when nothing is intended.
void writeIntent(Writer &out, const StationHealth::Reading &reading)
{
    const control::ControlSnapshot &state = reading.state;
    if (state.intendedPresetNumber)
        out.gauge("talvoris_intended_preset_number", "The preset that should be on air.",
                  *state.intendedPresetNumber);
    if (state.intendedOutput)
        out.gauge("talvoris_intended_output_mono", "1 when mono should be on air, 0 stereo.",
                  *state.intendedOutput == control::OutputMode::Mono ? 1 : 0);
    out.gauge("talvoris_on_air_as_intended",
              "1 when the device's report equals the intent (or nothing is intended).",
              StationHealth::asIntended(state) ? 1 : 0);
    out.gauge("talvoris_schedule_mode", "1 when schedule mode is on.", state.scheduleMode ? 1 : 0);
    out.family("talvoris_timetable_info", "gauge",
               "1, with the timetable file in force and its state.");
    out.sample(
        QStringLiteral("talvoris_timetable_info"), 1,
        {{QStringLiteral("file"), state.scheduleFile},
         {QStringLiteral("state"), control::ControlBus::timetableStateText(state.timetableState)}});
}

void writeCounters(Writer &out, const StationHealth::Reading &reading)
{
    // Header lines are written even while the map is empty, so a family is announced before its
    // first sample exists.
    out.family("talvoris_commands_total", "counter", "Preset and mono commands sent.");
    // The key lists kind, source and result in that order; value() gives an empty text for an
    // absent part instead of reading out of range.
    for (auto it = reading.commands.cbegin(); it != reading.commands.cend(); ++it)
        out.sample(QStringLiteral("talvoris_commands_total"), double(it.value()),
                   {{QStringLiteral("kind"), it.key().value(0)},
                    {QStringLiteral("source"), it.key().value(1)},
                    {QStringLiteral("result"), it.key().value(2)}});
    out.family("talvoris_device_requests_total", "counter", "Requests made of the device.");
    for (auto it = reading.requests.cbegin(); it != reading.requests.cend(); ++it)
        out.sample(QStringLiteral("talvoris_device_requests_total"), double(it.value()),
                   {{QStringLiteral("request"), it.key().first},
                    {QStringLiteral("result"), it.key().second}});

    out.family("talvoris_device_request_duration_seconds", "histogram",
               "Time of each device request.");
    // The reading counts each request in one bucket, while the format wants every bucket to
    // include the smaller ones: counts of 3, 2 and 1 are written as 3, 5 and 6.
    quint64 cumulative = 0;
    for (std::size_t i = 0; i < StationHealth::DurationBuckets.size(); ++i) {
        cumulative += reading.durations.buckets[i];
        out.sample(QStringLiteral("talvoris_device_request_duration_seconds_bucket"),
                   double(cumulative),
                   {{QStringLiteral("le"), number(StationHealth::DurationBuckets[i])}});
    }
    // Taken from the total, not the running sum, so that requests slower than the last bound are
    // included: with a sum of 6 and a count of 7, one request was. It must equal the _count sample
    // below.
    out.sample(QStringLiteral("talvoris_device_request_duration_seconds_bucket"),
               double(reading.durations.count), {{QStringLiteral("le"), QStringLiteral("+Inf")}});
    out.sample(QStringLiteral("talvoris_device_request_duration_seconds_sum"),
               reading.durations.sum);
    out.sample(QStringLiteral("talvoris_device_request_duration_seconds_count"),
               double(reading.durations.count));

    out.family("talvoris_device_losses_total", "counter", "Times the device stopped answering.");
    out.sample(QStringLiteral("talvoris_device_losses_total"), double(reading.deviceLosses));
}

// These names carry no talvoris_ prefix because they are the usual ones of Prometheus client
// libraries, which ready-made dashboards look for.
void writeProcess(Writer &out, const ProcessFigures &process)
{
    out.gauge("process_resident_memory_bytes", "Resident memory size in bytes.",
              process.residentBytes);
    out.family("process_cpu_seconds_total", "counter",
               "Total user and system CPU time in seconds.");
    out.sample(QStringLiteral("process_cpu_seconds_total"), process.cpuSeconds);
    out.gauge("process_start_time_seconds", "Start time of the process in Unix seconds.",
              process.startTimeSeconds);
    out.gauge("process_open_fds", "Number of open file descriptors.", process.openFds);
}

} // namespace

// Works character by character, so a backslash added here is not escaped again, as could happen
// with replacements in turn. The value a"b\c becomes a\"b\\c.
QString escapeLabelValue(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'"')
            escaped += QStringLiteral("\\\"");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else
            escaped += c;
    }
    return escaped;
}

// Each figure is set only when its source could be read and has enough fields; otherwise it keeps
// the value it was initialised with.
ProcessFigures readProcessFigures()
{
    ProcessFigures figures;
    const double pageSize = double(::sysconf(_SC_PAGESIZE));
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    // The second field is the resident size in pages: 5000 pages of 4096 bytes are 20480000 bytes.
    const QList<QByteArray> statm = readProcFile(QStringLiteral("/proc/self/statm")).split(' ');
    if (statm.size() > 1)
        figures.residentBytes = statm.at(1).toDouble() * pageSize;
    // The fields after the command name, which may hold blanks and brackets.
    const QByteArray stat = readProcFile(QStringLiteral("/proc/self/stat"));
    // The last ')' ends the name even when the name holds brackets itself. Skipping it and the
    // blank puts field 3 at index 0, so field n stands at n - 3: 14, 15 and 22 become 11, 12 and
    // 19. An empty file gives too few fields and is skipped below.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime, stime and starttime are fields 14, 15 and 22 of the whole line.
    if (fields.size() > 19 && ticks > 0) {
        figures.cpuSeconds = (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
        // The process's start is counted in ticks since boot, so the boot time from the btime line
        // is added: 1700000000 plus 4200 ticks at 100 a second is 1700000042.
        double bootTime = 0;
        for (const QByteArray &line : readProcFile(QStringLiteral("/proc/stat")).split('\n'))
            if (line.startsWith("btime "))
                bootTime = line.mid(6).trimmed().toDouble();
        figures.startTimeSeconds = bootTime + fields.at(19).toDouble() / ticks;
    }
    // QDir::System is needed for descriptors of sockets, pipes and devices, which QDir::Files
    // alone would leave out of the count.
    figures.openFds =
        double(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    return figures;
}

QByteArray render(const StationHealth::Reading &reading, const QString &version,
                  const ProcessFigures &process)
{
    Writer out;
    // The sections may be reordered freely, as none depends on another's text; a family must stay
    // within one section so that its samples are not torn apart.
    writeDevice(out, reading);
    writeIntent(out, reading);
    writeCounters(out, reading);
    out.family("talvoris_build_info", "gauge", "1, with the program's version.");
    out.sample(QStringLiteral("talvoris_build_info"), 1, {{QStringLiteral("version"), version}});
    writeProcess(out, process);
    return out.bytes();
}

} // namespace PrometheusText

} // namespace talvoris::monitoring
