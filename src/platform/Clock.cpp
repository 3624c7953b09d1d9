#include "platform/Clock.h"

#include <chrono>

namespace talvoris::platform {

namespace {

class SystemClock final : public Clock
{
public:
    QDateTime localTime() const override { return QDateTime::currentDateTime(); }
    QDateTime utcTime() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 monotonicMs() const override
    {
        using namespace std::chrono;
        return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
};

} // namespace

std::optional<QDateTime> Clock::readLocalTime() const
{
    QDateTime now = localTime();
    if (!now.isValid())
        return std::nullopt;
    return now;
}

const Clock &Clock::system()
{
    // Stateless and never destroyed: a journal line written while the
    // process ends may still read it.
    static const SystemClock *const clock = new SystemClock;
    return *clock;
}

} // namespace talvoris::platform
