#include "station/StationThread.h"

#include "platform/Guarded.h"
#include "station/StationCore.h"

#include <QCoreApplication>
#include <QPointer>

namespace talvoris::station {

namespace {

// Long enough for the request under way to see that it was abandoned.
constexpr unsigned long ThreadEndMs = 2000;

} // namespace

StationThread::StationThread(QObject *parent, const platform::Clock &clock) : Station(parent)
{
    setObjectName(QStringLiteral("station"));
    // Built here, so that its bus service and the monitoring stay on this
    // thread; the station and its timers move to their own.
    m_core = std::make_unique<StationCore>(nullptr, clock);
    m_thread.setObjectName(QStringLiteral("station"));
    m_core->moveToThread(&m_thread);
    StationCore *core = m_core.get();
    connect(core, &Station::changed, this, &Station::changed);
    connect(core, &Station::commandNotTaken, this, &Station::commandNotTaken);
    m_thread.start();
}

StationThread::~StationThread()
{
    // The request under way ends at once; the station comes back to this
    // thread, stopped, and ends here as it would without a thread of its own.
    m_core->abortDeviceRequests();
    QThread *home = thread();
    StationCore *core = m_core.get();
    if (m_thread.isRunning()) {
        QMetaObject::invokeMethod(
            core,
            [core, home] {
                core->stopTimers();
                core->moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait(ThreadEndMs);
    }
    m_core.reset();
}

bool StationThread::isOnSessionBus() const
{
    return m_core->isOnSessionBus();
}

control::ControlSnapshot StationThread::state() const
{
    control::ControlSnapshot shown = m_core->publishedView().state;
    if (m_askedScheduleMode)
        shown.scheduleMode = *m_askedScheduleMode;
    return shown;
}

int StationThread::selectedPosition() const
{
    return m_askedPosition.value_or(m_core->publishedView().selectedPosition);
}

bool StationThread::monoSwitchOn() const
{
    return m_askedMono.value_or(m_core->publishedView().monoSwitchOn);
}

QVector<device::PresetCatalogue::Entry> StationThread::presetCatalogue() const
{
    return m_core->publishedView().presetCatalogue;
}

void StationThread::ask(std::function<void(StationCore &)> work)
{
    ++m_unhandled;
    StationCore *core = m_core.get();
    QMetaObject::invokeMethod(
        core,
        [this, core, work = std::move(work)] {
            platform::runGuarded([&] { work(*core); });
            // Told after what the station published while handling it.
            QMetaObject::invokeMethod(this, [this] { handled(); });
        },
        Qt::QueuedConnection);
}

void StationThread::handled()
{
    if (--m_unhandled > 0)
        return;
    m_askedPosition.reset();
    m_askedMono.reset();
    m_askedScheduleMode.reset();
    emit changed();
}

void StationThread::selectPreset(int position)
{
    m_askedPosition = position < 0 ? -1 : position;
    ask([position](StationCore &core) { core.selectPreset(position); });
}

void StationThread::setMono(bool on)
{
    m_askedMono = on;
    ask([on](StationCore &core) { core.setMono(on); });
}

void StationThread::setScheduleMode(bool on)
{
    m_askedScheduleMode = on;
    ask([on](StationCore &core) { core.setScheduleMode(on); });
}

void StationThread::setDeviceAddress(const QString &address)
{
    ask([address](StationCore &core) { core.setDeviceAddress(address); });
}

void StationThread::reloadTimetable()
{
    ask([](StationCore &core) { core.reloadTimetable(); });
}

void StationThread::saveTimetable(const QString &fileName, const QByteArray &content,
                                  QObject *receiver, TimetableSaved saved)
{
    // Never waited for here: the station may be in a device request for
    // seconds. The answer comes back to this thread, where the receiver lives.
    const QPointer<QObject> guard(receiver);
    ask([this, fileName, content, guard, saved = std::move(saved)](StationCore &core) {
        const QString error = core.storeTimetable(fileName, content);
        QMetaObject::invokeMethod(this, [guard, saved, error] {
            if (guard && saved)
                platform::runGuarded([&] { saved(error); });
        });
    });
}

} // namespace talvoris::station
