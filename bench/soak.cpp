// Soak under faults: runs the real talvoris program under Xvfb for MINUTES
// (default 10) against the device simulator on 127.0.0.1, in schedule mode,
// with a week timetable that selects another preset and flips stereo/mono at
// every quarter hour, while the simulator plays one fault after another: away
// across two quarter-hour changes, down, an endless stream of interim answers,
// a document nested 140,000 levels deep, error status, malformed body, empty
// body, slow answer, huge answer, each followed by a stretch of normal answers.
// The device is also away when the program starts (after a power cut the PC
// boots faster than the processor) and appears kAwayAtStart seconds later.
//
// The program's wall clock runs 60 times fast, so a quarter hour passes every
// 15 s. libfaketime reads the clock from a file that this program moves on four
// times a second; its own speed factor ("x60") is not used because it also
// divides every poll() time-out by 60, which would cut the program's connect
// and read time-outs to a few milliseconds. The monotonic clock stays real,
// so the program's timers and time-outs run as they do on a desk.
//
// It reports, and exits non-zero unless all hold:
//   - the program is alive at the end;
//   - its resident memory stayed flat;
//   - after every fault the status requests came back at one-second spacing,
//     within the 15 s rhythm the program keeps while the device fails;
//   - every scheduled change reached the simulator, in the timetable's order;
//     when the program next got an answer after the device was away, what the
//     timetable had in force then arrived once (only where the device did not
//     already run it), and a change replaced by a newer quarter hour while the
//     device was away never arrived; no command that reached the device was
//     ever sent again;
//   - the preset list was filled after the device appeared at start, within
//     2 s of the program's first answer from it (seen as the preset names
//     written to the settings file's Cache section), and after every outage
//     the catalogue was read once, with no further extra requests.
//
//   bench_soak [MINUTES] [BUILD_DIR]   BUILD_DIR: where talvoris and the simulator
//                                      are (default: the tree this was built in)
//   bench_soak 2                       a short run: away at start, away, down
//
// It starts an Xvfb of its own. Logs go to a temporary folder that is removed
// after a pass and kept (its path is printed) after a failure, or always with
// SOAK_KEEP_LOGS=1.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Ctrl-C or a kill ends the run through the event loop, so that the programs
// it started are ended too.
int signalPipe[2] = {-1, -1};
void onSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// The programs started here end with this one even if it is killed outright.
void endWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

constexpr int kQuarter = 15;     // real seconds per simulated quarter hour (x60)
constexpr int kStartHour = 9;    // simulated start 09:56; 10:00, the first change,
constexpr int kStartMinute = 56; // comes 4 s later
constexpr int kFirstChange = 4;  // real seconds from start to the first change
constexpr int kFirstSlot = 39;   // 09:45..09:59
constexpr int kAwayAtStart = 10; // real seconds after the start the device appears
const QStringList kFaults = {"away",      "down",  "interim", "deep", "error",
                             "malformed", "empty", "slow",    "huge"};

// Device presets: 16 factory (0..15) and all 16 user presets (32..47).
int presetCode(int slot)
{
    const int i = (slot * 5) % 32;
    return i < 16 ? i : i + 16;
}
int monoCode(int slot)
{
    return slot % 2;
}

struct Phase
{
    double from;
    double to;
    QString name;
};

struct LogLine
{
    double time;
    QString kind; // "GET", "fault", ...
    QString arg;
};

std::optional<double> median(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const size_t k = values.size();
    return k % 2 ? values[k / 2] : (values[k / 2 - 1] + values[k / 2]) / 2;
}

QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

// Runs the event loop for ms milliseconds (the clock file and the cache
// watcher keep running meanwhile).
void spin(qint64 ms)
{
    if (ms <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

class Soak
{
public:
    Soak(int minutes, QString appBin, QString simBin)
        : minutes_(minutes), duration_(minutes * 60), appBin_(std::move(appBin)),
          simBin_(std::move(simBin))
    {
    }
    ~Soak() { cleanup(); }

    int run();
    void abandon() { cleanup(); }

private:
    double now() const { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }
    double sinceStart() const { return now() - t0_; }
    void sleepUntil(double t)
    {
        // Bounded: t lies inside the run, and a wall clock set back meanwhile
        // cannot make one wait longer than the whole run.
        spin(std::min(qint64((t - sinceStart()) * 1000), qint64(duration_ + 10) * 1000));
    }
    void sendFault(const QString &name)
    {
        sim_.write((name + "\n").toUtf8());
        sim_.waitForBytesWritten(1000);
    }
    void writeClock();
    long rssKib() const;
    std::vector<LogLine> deviceLog() const;
    double runnerDelay() const;
    bool startXvfb(QString *display);
    void cleanup();

    int failures_ = 0;
    void fail(const QString &what)
    {
        std::printf("FAIL: %s\n", qPrintable(what));
        ++failures_;
    }

    int minutes_;
    int duration_;
    QString appBin_;
    QString simBin_;
    QTemporaryDir work_;
    QString config_;
    QString deviceLogPath_;
    QProcess xvfb_;
    QProcess sim_;
    QProcess app_;
    qint64 busPid_ = 0;
    double t0_ = 0;
    qint64 simStart_ = 0; // seconds since 1970 of the simulated start
    double cacheSeen_ = -1;
    bool passed_ = false;
    bool cleaned_ = false;
};

bool Soak::startXvfb(QString *display)
{
    xvfb_.setProgram("Xvfb");
    xvfb_.setChildProcessModifier(endWithParent);
    xvfb_.setArguments({"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    xvfb_.setStandardErrorFile(work_.filePath("xvfb.err"));
    xvfb_.start();
    if (!xvfb_.waitForStarted(5000))
        return false;
    QElapsedTimer waited;
    waited.start();
    QByteArray out;
    while (waited.elapsed() < 10000 && !out.contains('\n') && xvfb_.state() == QProcess::Running) {
        xvfb_.waitForReadyRead(500);
        out += xvfb_.readAllStandardOutput();
    }
    const QByteArray number = out.trimmed();
    if (number.isEmpty())
        return false;
    *display = ":" + QString::fromLatin1(number);
    return true;
}

void Soak::writeClock()
{
    // The time file holds the offset from the real time, so that the program
    // reads simStart + 60 x (seconds since t0).
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 offsetMs = simStart_ * 1000 + 60 * (nowMs - qint64(t0_ * 1000)) - nowMs;
    const qint64 offset = offsetMs / 1000; // truncated toward zero, as the shell did
    const QString clock = work_.filePath("clock");
    writeFile(clock + ".new",
              (offset < 0 ? QString("%1s\n") : QString("+%1s\n")).arg(offset).toUtf8());
    ::rename(QFile::encodeName(clock + ".new").constData(), QFile::encodeName(clock).constData());
}

long Soak::rssKib() const
{
    const QString status = readAll(QString("/proc/%1/status").arg(app_.processId()));
    static const QRegularExpression re("^VmRSS:\\s+(\\d+)", QRegularExpression::MultilineOption);
    const auto m = re.match(status);
    return m.hasMatch() ? m.captured(1).toLong() : 0;
}

std::vector<LogLine> Soak::deviceLog() const
{
    std::vector<LogLine> lines;
    const QStringList text = readAll(deviceLogPath_).split('\n', Qt::SkipEmptyParts);
    for (const QString &line : text) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() < 3)
            continue;
        bool ok = false;
        const double t = f[0].toDouble(&ok);
        if (ok)
            lines.push_back({t, f[1], f[2]});
    }
    return lines;
}

// How long after a quarter hour begins the program acts on it: as long as it
// took at the last change whose preset command reached the simulator.
double Soak::runnerDelay() const
{
    double last = 1;
    for (const LogLine &l : deviceLog()) {
        if (l.kind != "GET" || !l.arg.startsWith("/syscmd.cgi?"))
            continue;
        const double t = l.time - t0_ - kFirstChange;
        if (t < 0)
            continue;
        const double d = t - kQuarter * int(t / kQuarter);
        if (d < 1.6)
            last = d;
    }
    return last;
}

void Soak::cleanup()
{
    if (cleaned_)
        return;
    cleaned_ = true;
    sim_.closeWriteChannel();
    for (QProcess *p : {&app_, &sim_, &xvfb_}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
    if (busPid_ > 0)
        ::kill(pid_t(busPid_), SIGTERM);
    if (passed_ && qEnvironmentVariable("SOAK_KEEP_LOGS") != "1") {
        work_.remove();
    } else {
        work_.setAutoRemove(false);
        std::printf("logs kept in %s\n", qPrintable(work_.path()));
    }
    std::fflush(stdout);
}

int Soak::run()
{
    QString faketimeLib;
    for (const QFileInfo &dir : QDir("/usr/lib").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString candidate = dir.filePath() + "/faketime/libfaketime.so.1";
        if (QFile::exists(candidate)) {
            faketimeLib = candidate;
            break;
        }
    }
    if (faketimeLib.isEmpty()) {
        std::fprintf(stderr, "libfaketime is missing (Debian package faketime)\n");
        return 2;
    }
    for (const QString &bin : {appBin_, simBin_}) {
        if (!QFileInfo(bin).isExecutable()) {
            std::fprintf(stderr, "%s is missing: build talvoris and talvoris-devicesim\n",
                         qPrintable(bin));
            return 2;
        }
    }
    if (!work_.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    QString display;
    if (!startXvfb(&display)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }

    config_ = work_.filePath("config");
    deviceLogPath_ = work_.filePath("device.log");
    QDir().mkpath(config_ + "/Veltrona");
    QDir().mkpath(work_.filePath("runtime"));
    QFile::setPermissions(work_.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // --- the timetable: every quarter hour another preset, mono on and off in turn
    QByteArray week = "SCH.01\r\n0000000000\r\n";
    for (int slot = 0; slot < 96; ++slot)
        week += QString("%1 | %2\r\n").arg(presetCode(slot)).arg(monoCode(slot)).toUtf8();
    writeFile(config_ + "/Veltrona/Week.sch", week);

    // The device starts on a preset the first slot does not name, in stereo.
    const int startPreset = presetCode(kFirstSlot + 7);

    // --- the simulator, fed fault commands on its standard input
    sim_.setProgram(simBin_);
    sim_.setChildProcessModifier(endWithParent);
    sim_.setArguments({"--port", "0", "--current", QString::number(startPreset), "--log",
                       "--log-times", "--control"});
    sim_.setStandardOutputFile(deviceLogPath_);
    sim_.setStandardErrorFile(work_.filePath("device.err"));
    sim_.start();
    sim_.waitForStarted(5000);
    QString port;
    static const QRegularExpression listening("listening on http://127\\.0\\.0\\.1:(\\d+)");
    for (int i = 0; i < 50 && port.isEmpty(); ++i) {
        const auto m = listening.match(readAll(deviceLogPath_));
        if (m.hasMatch())
            port = m.captured(1);
        else
            spin(100);
    }
    if (port.isEmpty()) {
        std::printf("the device simulator did not start\n%s",
                    qPrintable(readAll(work_.filePath("device.err"))));
        return 1;
    }
    writeFile(config_ + "/Veltrona/Marlo.ini",
              QString("[Settings]\r\nhostIP=127.0.0.1:%1\r\nworkMode=2\r\ntimeOut=1000\r\n")
                  .arg(port)
                  .toUtf8());

    // The device is away when the program starts.
    sendFault("down");
    for (int i = 0;
         i < 50 &&
         !readAll(deviceLogPath_)
              .contains(QRegularExpression(" fault down$", QRegularExpression::MultilineOption));
         ++i)
        spin(100);

    // A private session bus, so the program offers its D-Bus method as it does
    // on a desktop without meeting the user's own session or a running Talvoris.
    QString busAddress = "unix:path=/nonexistent/talvoris-soak-bus";
    {
        QProcess bus;
        bus.start("dbus-daemon", {"--session", "--fork", "--nopidfile", "--print-address=1",
                                  "--print-pid=1", "--address=unix:path=" + work_.filePath("bus")});
        if (bus.waitForFinished(10000) && bus.exitStatus() == QProcess::NormalExit &&
            bus.exitCode() == 0) {
            const QStringList out =
                QString::fromUtf8(bus.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            if (out.size() >= 2) {
                busAddress = out[0].trimmed();
                busPid_ = out[1].trimmed().toLongLong();
            }
        }
    }

    // The fast clock.
    const QDate today = QDate::currentDate();
    simStart_ = QDateTime(today, QTime(kStartHour, kStartMinute)).toSecsSinceEpoch();
    t0_ = now();
    writeClock();
    QTimer clockTimer;
    clockTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&clockTimer, &QTimer::timeout, [this] { writeClock(); });
    clockTimer.start(250);

    // Its output (shown should it die) carries the journal's lines as well.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.remove("WAYLAND_DISPLAY");
    env.insert("XDG_CONFIG_HOME", config_);
    env.insert("XDG_STATE_HOME", work_.filePath("state"));
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    env.insert("LD_PRELOAD", faketimeLib);
    env.insert("FAKETIME_TIMESTAMP_FILE", work_.filePath("clock"));
    env.insert("FAKETIME_NO_CACHE", "1");
    env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    env.insert("XDG_RUNTIME_DIR", work_.filePath("runtime"));
    env.insert("TALVORIS_JOURNAL_STDERR", "1");
    app_.setProcessEnvironment(env);
    app_.setProgram(appBin_);
    app_.setChildProcessModifier(endWithParent);
    app_.setProcessChannelMode(QProcess::MergedChannels);
    app_.setStandardOutputFile(work_.filePath("talvoris.log"));
    app_.start();
    app_.waitForStarted(5000);

    // The catalogue load writes the preset names to the Cache section of the
    // settings file (replaced as a whole, never half-written): the moment it
    // first appears is the moment the preset list was filled.
    QTimer cacheTimer;
    static const QRegularExpression cacheSection("^\\[Cache\\]",
                                                 QRegularExpression::MultilineOption |
                                                     QRegularExpression::CaseInsensitiveOption);
    QObject::connect(&cacheTimer, &QTimer::timeout, [this, &cacheTimer] {
        if (readAll(config_ + "/Veltrona/Marlo.ini").contains(cacheSection)) {
            cacheSeen_ = sinceStart();
            cacheTimer.stop();
        }
    });
    cacheTimer.start(50);

    // --- the fault plan, in real seconds after the start
    // First the device is away from before the start until kAwayAtStart: the
    // changes of 09:45 and 10:00 are made while it is away and the 10:15 one
    // replaces them before the program's 15 s rhythm meets the device again.
    // Then every 30 s (two quarter hours) one fault, from the second 30 s on.
    // "away" closes the port 4 s before a quarter-hour change and opens it
    // half a second after the program acted on the next one: the first change
    // is replaced by the second, which is in force when the status tick a
    // second later meets the device again and goes out then. "down" and
    // "interim" lie inside a quarter hour (an interim stream holds each request
    // to its read time-out; a command that met it would count as sent, without
    // an answer, and never go out again). Any other fault lasts 9 s around a
    // quarter-hour change, so the scheduled commands of that change meet it;
    // 21 s of normal answers follow.
    std::vector<Phase> plan{{-1, kAwayAtStart, "away-at-start"}};
    for (int block = 1;; ++block) {
        const int change = kFirstChange + kQuarter * (1 + 2 * block);
        const int begin = change - 4;
        if (begin + 30 > duration_)
            break;
        const QString name = kFaults[(block - 1) % kFaults.size()];
        if (name == "away")
            plan.push_back({double(begin), double(change + kQuarter),
                            name}); // the end is settled while running
        else if (name == "down" || name == "interim")
            plan.push_back({double(begin + 7), double(begin + 14), name});
        else
            plan.push_back({double(begin), double(begin + 9), name});
    }

    struct Event
    {
        double at;
        enum { Fault, AfterChange, Sample } what;
        QString arg;
    };
    std::vector<Event> events;
    for (const Phase &p : plan) {
        if (p.name == "away-at-start") {
            events.push_back({p.to, Event::Fault, "normal"}); // down since before the start
        } else if (p.name == "away") {
            events.push_back({p.from, Event::Fault, "down"});
            events.push_back({p.to, Event::AfterChange, "normal"});
        } else {
            events.push_back({p.from, Event::Fault, p.name});
            events.push_back({p.to, Event::Fault, "normal"});
        }
    }
    for (int t = 5; t <= duration_; t += 5)
        events.push_back({double(t), Event::Sample, {}});
    std::stable_sort(events.begin(), events.end(),
                     [](const Event &a, const Event &b) { return a.at < b.at; });

    std::printf("Soak: %d min against the simulator on 127.0.0.1:%s, schedule mode on;\n", minutes_,
                qPrintable(port));
    std::printf("simulated clock from %s %02d:%02d, 60 times fast (a quarter hour every %d s).\n",
                qPrintable(today.toString(Qt::ISODate)), kStartHour, kStartMinute, kQuarter);
    QString planText;
    for (const Phase &p : plan)
        planText += QString("%1 %2-%3  ").arg(p.name).arg(p.from).arg(p.to);
    std::printf("Fault plan (seconds after start): %s\n", qPrintable(planText));
    std::printf("The device is away from before the start until %d s. 'away' spans two\n",
                kAwayAtStart);
    std::printf(
        "quarter-hour changes and ends half a second after the program acted on the second.\n");
    std::fflush(stdout);

    std::vector<std::pair<int, long>> rss;
    std::optional<double> diedAt;
    for (const Event &e : events) {
        sleepUntil(e.at);
        if (app_.state() != QProcess::Running) {
            diedAt = e.at;
            break;
        }
        switch (e.what) {
        case Event::Fault:
            sendFault(e.arg);
            break;
        case Event::AfterChange:
            sleepUntil(e.at + runnerDelay() + 0.5);
            sendFault(e.arg);
            break;
        case Event::Sample:
            rss.push_back({int(e.at), rssKib()});
            break;
        }
    }
    sendFault("normal");
    spin(200); // the simulator logs the last fault line
    {
        // Every sample, for the logs kept after a failure.
        QByteArray samples;
        for (const auto &[at, kib] : rss)
            samples += QByteArray::number(at) + ' ' + QByteArray::number(qint64(kib)) + '\n';
        writeFile(work_.filePath("rss"), samples);
    }
    clockTimer.stop();
    cacheTimer.stop();

    // --- checks
    std::printf("\n== alive\n");
    if (!diedAt && app_.state() == QProcess::Running) {
        const QString stat = readAll(QString("/proc/%1/stat").arg(app_.processId()));
        const QStringList f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // Fields 14 and 15 of the whole line (utime, stime) are 12 and 13 after the name.
        const double ticks = double(sysconf(_SC_CLK_TCK));
        const double cpu = f.size() > 12 ? (f[11].toLongLong() + f[12].toLongLong()) / ticks : 0;
        std::printf("talvoris (pid %lld) alive after %d s; CPU time %.1f s (%.2f %% of one core; "
                    "libfaketime's clock reads included)\n",
                    app_.processId(), duration_, cpu,
                    100 * QString::number(cpu, 'f', 1).toDouble() / duration_);
    } else {
        fail(QString("talvoris died (gone at about %1 s); its output:")
                 .arg(diedAt ? *diedAt : duration_));
        const QStringList out = readAll(work_.filePath("talvoris.log")).split('\n');
        std::printf("%s\n",
                    qPrintable(out.mid(std::max<qsizetype>(0, out.size() - 21)).join('\n')));
    }

    std::printf("\n== memory (VmRSS, KiB)\n");
    // Flat: once every kind of answer has been met (the end of the first round
    // of faults, or the first minute in a run too short for a round) the
    // resident size may not grow past the highest size seen until then by more
    // than 1 MiB or 5 %. The allocator keeps the buffer of a capped huge answer
    // for a while (about 2 MiB, given back minutes later), so the reference is
    // the highest sample of that first stretch, not its last.
    {
        const double roundEnd =
            plan.size() > size_t(kFaults.size()) ? plan[kFaults.size()].to + 5 : 60;
        bool ok = true;
        if (rss.empty()) {
            std::printf("no samples\n");
            ok = false;
        } else {
            const double settled = roundEnd < duration_ ? roundEnd : 60;
            size_t ref = 0, lastEarly = 0;
            for (size_t i = 0; i < rss.size(); ++i)
                if (rss[i].first <= settled && rss[i].second >= rss[ref].second)
                    ref = i;
            for (size_t i = 0; i < rss.size(); ++i)
                if (rss[i].first <= settled)
                    lastEarly = i;
            QString line;
            for (size_t i = 0; i < rss.size(); ++i)
                if (i == 0 || i == ref || i + 1 == rss.size() || rss[i].first % 60 == 0)
                    line += QString("%1s:%2 ").arg(rss[i].first).arg(rss[i].second);
            std::printf("samples: %s\n", qPrintable(line));
            long max = 0;
            for (size_t i = lastEarly; i < rss.size(); ++i)
                max = std::max(max, rss[i].second);
            const long allowed = std::max(long(rss[ref].second * 0.05), 1024L);
            std::printf("first %ld KiB (at %d s), reference %ld KiB (highest until %d s, at %d s), "
                        "last %ld KiB (at %d s), "
                        "highest after %d s %ld KiB\n",
                        rss[0].second, rss[0].first, rss[ref].second, int(settled), rss[ref].first,
                        rss.back().second, rss.back().first, int(settled), max);
            if (rss.back().second == 0) {
                std::printf("no last sample\n");
                ok = false;
            } else if (max - rss[ref].second > allowed) {
                std::printf("grew by %ld KiB (allowed %ld)\n", max - rss[ref].second, allowed);
                ok = false;
            } else {
                std::printf("flat: growth after the reference %ld KiB (allowed %ld)\n",
                            max - rss[ref].second, allowed);
            }
        }
        if (!ok)
            fail("resident memory did not stay flat");
    }

    const std::vector<LogLine> log = deviceLog();

    // The faults as the simulator played them, named as in the plan: the end
    // of an "away" was settled while running.
    std::vector<Phase> played;
    {
        bool open = false;
        double from = 0;
        size_t k = 0;
        for (const LogLine &l : log) {
            if (l.kind != "fault")
                continue;
            const double t = l.time - t0_;
            if (open) {
                played.push_back(
                    {from, t, k <= plan.size() && k > 0 ? plan[k - 1].name : QString()});
                open = false;
            }
            if (l.arg != "normal") {
                from = t;
                open = true;
                ++k;
            }
        }
        if (open)
            played.push_back({from, double(duration_),
                              k <= plan.size() && k > 0 ? plan[k - 1].name : QString()});
    }
    if (played.size() != plan.size())
        fail(QString("the simulator played %1 faults, the plan has %2")
                 .arg(played.size())
                 .arg(plan.size()));

    // Status requests, with their times relative to the start.
    std::vector<double> s;
    for (const LogLine &l : log)
        if (l.kind == "GET" && l.arg == "/Status_cfg.xml")
            s.push_back(l.time - t0_);

    // The outages (the port closed), each with the first status request the
    // program made after it: the answer that lets it catch up.
    struct Outage
    {
        double from, to, back;
        QString name;
    };
    std::vector<Outage> outages;
    for (const Phase &p : played) {
        if (!p.name.startsWith("away") && p.name != "down")
            continue;
        double back = -1;
        for (double t : s)
            if (t >= p.to) {
                back = t;
                break;
            }
        outages.push_back({p.from, p.to, back, p.name});
    }

    std::printf("\n== monitor recovery after each fault\n");
    {
        int bad = 0;
        std::printf("%-14s %9s %9s %9s %12s %15s %13s\n", "fault", "from (s)", "to (s)", "requests",
                    "longest gap", "back to 1 s at", "later median");
        const size_t m = s.size();
        for (size_t f = 0; f < played.size(); ++f) {
            const Phase &p = played[f];
            const double until = f + 1 < played.size() ? played[f + 1].from : duration_;
            int during = 0;
            double longest = 0, prev = -1;
            for (size_t i = 0; i < m; ++i) {
                if (s[i] >= p.from && s[i] < p.to)
                    ++during;
                // Gaps from the last request before the fault to the next fault.
                if ((s[i] < p.from && (i + 1 == m || s[i + 1] >= p.from)) ||
                    (s[i] >= p.from && s[i] < until)) {
                    if (prev >= 0 && s[i] - prev > longest)
                        longest = s[i] - prev;
                    prev = s[i];
                }
            }
            // Back to normal: the first status request after the fault that is
            // followed by three more at about one second each.
            std::optional<size_t> back;
            for (size_t i = 0; i + 3 < m; ++i) {
                if (s[i] < p.to || s[i + 3] >= until)
                    continue;
                if (s[i + 1] - s[i] <= 1.5 && s[i + 2] - s[i + 1] <= 1.5 &&
                    s[i + 3] - s[i + 2] <= 1.5) {
                    back = i;
                    break;
                }
            }
            if (!back) {
                std::printf("%-14s %9.1f %9.1f %9d %11.1fs %15s %13s  NOT RECOVERED\n",
                            qPrintable(p.name), p.from, p.to, during, longest, "never", "-");
                ++bad;
                continue;
            }
            std::vector<double> gaps;
            for (size_t i = *back + 1; i < m && s[i] < until; ++i)
                gaps.push_back(s[i] - s[i - 1]);
            const double med = median(gaps).value_or(0);
            const double delay = s[*back] - p.to;
            const bool slow = !(delay <= 16.5 && med <= 1.2);
            if (slow)
                ++bad;
            std::printf("%-14s %9.1f %9.1f %9d %11.1fs %13.1fs %12.2fs%s\n", qPrintable(p.name),
                        p.from, p.to, during, longest, delay, med, slow ? "  TOO SLOW" : "");
        }
        std::printf("(\"back to 1 s at\": seconds after the fault ended; at most 16.5 s = the 15 s "
                    "failure rhythm and one tick)\n");
        if (bad)
            fail("the monitor did not come back to one-second polls after every fault");
    }

    std::printf("\n== scheduled changes\n");
    {
        // Quarter hours whose change had at least 2 s to be carried out before the end.
        struct Slot
        {
            int at, slot, preset, mono;
        };
        std::vector<Slot> quarters{{0, kFirstSlot, presetCode(kFirstSlot), monoCode(kFirstSlot)}};
        for (int k = 0; kFirstChange + kQuarter * k + 2 <= duration_; ++k) {
            const int slot = (kFirstSlot + 1 + k) % 96;
            quarters.push_back(
                {kFirstChange + kQuarter * k, slot, presetCode(slot), monoCode(slot)});
        }
        // Every quarter hour must bring exactly one preset command with its
        // preset, in order. A mono command with the slot's value must arrive
        // unless the device already was in that state: that happens when the
        // previous quarter hour's mono command met a fault that leaves the
        // device unchanged (error, malformed, empty, huge, deep), so the program
        // saw the device keep its state and had nothing to change, or when the
        // device met again after an outage already ran the slot's state. The
        // device's state is followed from the commands it carried out (normal
        // and slow answers).
        // A change made while the device was away must arrive once, in its own
        // quarter hour, when the program got an answer again before the next
        // change; when the next change came first, it replaced this one, which
        // must never arrive. At start no preset goes out before the catalogue
        // has been read: the first schedule tick after the answer applies the
        // slot in force, up to a second later, so an answer within 1.5 s of the
        // next change may leave this one out.
        struct Command
        {
            double t;
            QString phase;
            bool preset;
            QString value;
        };
        std::vector<Command> cmds;
        QString phase = "normal";
        for (const LogLine &l : log) {
            if (l.kind == "fault") {
                phase = l.arg;
                continue;
            }
            if (l.kind != "GET")
                continue;
            const bool preset = l.arg.startsWith("/syscmd.cgi?curPST=");
            if (!preset && !l.arg.startsWith("/dspcmd.cgi?STG_MONO="))
                continue;
            cmds.push_back({l.time - t0_, phase, preset, l.arg.section('=', 1, 1)});
        }
        const auto carriedOut = [](const Command &c) {
            return c.phase == "normal" || c.phase == "slow";
        };
        int bad = 0, presetsOk = 0, monoSent = 0, monoSkipped = 0, caughtUp = 0, replaced = 0;
        int deviceMono = 0, beforeMono = 0;
        size_t i = 0;
        const size_t n = quarters.size();
        for (size_t k = 0; k < n; ++k) {
            const double lo = k == 0 ? -1 : quarters[k].at - 0.5;
            const double hi = k + 1 < n ? quarters[k + 1].at - 0.5 : duration_ + 1;
            const QString wantPreset = QString::asprintf("%02x", quarters[k].preset);
            const QString wantMono = QString::asprintf("%02d", quarters[k].mono);
            QString gotPresets, gotMono;
            int presetCount = 0, monoCount = 0;
            for (; i < cmds.size() && cmds[i].t < hi; ++i) {
                const Command &c = cmds[i];
                if (c.t >= lo) {
                    if (c.preset) {
                        ++presetCount;
                        gotPresets += c.value + " ";
                    } else {
                        ++monoCount;
                        gotMono += c.value + " ";
                        if (carriedOut(c))
                            deviceMono = c.value.toInt();
                    }
                } else if (!c.preset && carriedOut(c)) {
                    deviceMono = c.value.toInt();
                }
            }
            const QString clock =
                QString::asprintf("%02d:%02d", quarters[k].slot / 4, (quarters[k].slot % 4) * 15);
            bool away = false;
            double back = -1;
            for (const Outage &o : outages)
                if (quarters[k].at >= o.from && quarters[k].at < o.to) {
                    away = true;
                    back = o.back;
                }
            const double nextAt = k + 1 < n ? quarters[k + 1].at : duration_ + 1;
            // Close to the next change either order is possible; nothing sent
            // is then right as well.
            if (away && (back < 0 || back >= nextAt - 1.5)) {
                if (presetCount == 0 && monoCount == 0) {
                    ++replaced;
                    beforeMono = deviceMono;
                    continue;
                }
                if (back < 0 || back >= nextAt + 1.5) {
                    std::printf(
                        "slot %s (%.1f s): replaced while the device was away, yet sent [%s%s]\n",
                        qPrintable(clock), double(quarters[k].at), qPrintable(gotPresets),
                        qPrintable(gotMono));
                    ++bad;
                    beforeMono = deviceMono;
                    continue;
                }
            }
            const bool presetRight = presetCount == 1 && gotPresets == wantPreset + " ";
            if (away && presetRight)
                ++caughtUp;
            if (presetRight) {
                ++presetsOk;
            } else {
                std::printf("slot %s (%.1f s): preset %s expected, got [%s]\n", qPrintable(clock),
                            double(quarters[k].at), qPrintable(wantPreset), qPrintable(gotPresets));
                ++bad;
            }
            if (monoCount == 1 && gotMono == wantMono + " ") {
                ++monoSent;
            } else if (monoCount == 0 && beforeMono == quarters[k].mono) {
                ++monoSkipped;
            } else {
                std::printf("slot %s (%.1f s): mono %s expected, got [%s] (device was %02d)\n",
                            qPrintable(clock), double(quarters[k].at), qPrintable(wantMono),
                            qPrintable(gotMono), beforeMono);
                ++bad;
            }
            // The state the device is in when the next quarter hour begins.
            beforeMono = deviceMono;
        }
        for (; i < cmds.size(); ++i)
            std::printf("command after the last quarter hour: %s %s at %.1f s\n",
                        cmds[i].preset ? "preset" : "mono", qPrintable(cmds[i].value), cmds[i].t);
        std::printf("quarter hours: %d (slot %02d:%02d to %02d:%02d)\n", int(n),
                    quarters[0].slot / 4, (quarters[0].slot % 4) * 15, quarters[n - 1].slot / 4,
                    (quarters[n - 1].slot % 4) * 15);
        std::printf("preset commands: %d of %d quarter hours brought exactly their one preset "
                    "command, in order\n",
                    presetsOk, int(n));
        std::printf("changes made while the device was away: %d sent once when it answered again, "
                    "%d replaced by the "
                    "next quarter hour and never sent\n",
                    caughtUp, replaced);
        std::printf("mono commands: %d reached the simulator; %d not needed (the device already "
                    "was in that state: "
                    "after a faulted command, or when it was met again after an outage)\n",
                    monoSent, monoSkipped);
        if (bad)
            fail("not every scheduled change reached the simulator");
    }

    std::printf("\n== catching up after the device was away\n");
    {
        // The tick that first gets an answer reads the catalogue once more (a
        // second status request within half a second); after it, the device
        // gets nothing but the one-second status requests. At start the preset
        // list must be filled (the Cache section written) within 2 s of that
        // answer.
        int bad = 0;
        std::printf("%-14s %9s %9s %14s %15s %18s\n", "outage", "from (s)", "to (s)",
                    "answer at (s)", "catalogue reads", "status/s after it");
        for (const Outage &o : outages) {
            double until = duration_;
            for (const Phase &p : played)
                if (p.from > o.to) {
                    until = p.from;
                    break;
                }
            if (o.back < 0) {
                std::printf("%-14s %9.1f %9.1f %14s\n", qPrintable(o.name), o.from, o.to, "never");
                ++bad;
                continue;
            }
            int reads = 0, later = 0;
            for (double t : s) {
                if (t >= o.back && t <= o.back + 0.5)
                    ++reads;
                else if (t > o.back + 0.5 && t < until)
                    ++later;
            }
            --reads; // the status request itself
            const double span = until - o.back - 0.5;
            QString verdict;
            if (reads != 1)
                verdict += QString("  CATALOGUE READ %1 TIMES").arg(reads);
            if (later > int(span) + 1)
                verdict += "  EXTRA REQUESTS";
            if (!verdict.isEmpty())
                ++bad;
            std::printf("%-14s %9.1f %9.1f %14.1f %15d %18.2f%s\n", qPrintable(o.name), o.from,
                        o.to, o.back, reads, span > 0 ? later / span : 0, qPrintable(verdict));
            if (o.name == "away-at-start") {
                if (cacheSeen_ < 0) {
                    std::printf("the preset list was never filled\n");
                    ++bad;
                } else if (cacheSeen_ < o.to || cacheSeen_ > o.back + 2) {
                    std::printf("the preset list was filled at %.1f s, not within 2 s of the "
                                "answer at %.1f s\n",
                                cacheSeen_, o.back);
                    ++bad;
                } else {
                    std::printf("preset list filled at %.1f s: the device appeared at %.1f s, the "
                                "program met it at "
                                "%.1f s\n",
                                cacheSeen_, o.to, o.back);
                }
            }
        }
        if (bad)
            fail("the program did not catch up with the device after an outage");
    }

    std::printf("\n");
    if (failures_ == 0) {
        passed_ = true;
        std::printf("PASSED: alive, memory flat, recovered after every fault, every scheduled "
                    "change arrived,\n");
        std::printf("        caught up with the device after every outage\n");
        return 0;
    }
    std::printf("FAILED: %d check(s)\n", failures_);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    bool ok = true;
    const int minutes = args.isEmpty() ? 10 : args[0].toInt(&ok);
    if (!ok || minutes < 1 || args.size() > 2) {
        std::fprintf(stderr, "usage: bench_soak [MINUTES (at least 1)] [BUILD_DIR]\n");
        return 2;
    }
    QString appBin = QStringLiteral(TALVORIS_SOAK_APP);
    QString simBin = QStringLiteral(TALVORIS_SOAK_SIM);
    if (args.size() == 2) {
        appBin = args[1] + "/src/talvoris";
        simBin = args[1] + "/tools/devicesim/talvoris-devicesim";
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Soak soak(minutes, appBin, simBin);
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    QSocketNotifier interrupted(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&interrupted, &QSocketNotifier::activated, [&soak] {
        std::printf("interrupted\n");
        soak.abandon();
        std::exit(130);
    });
    return soak.run();
}
