#include "MemoryFile.h"
#include "schedule/ScheduleFile.h"

#include <cstdlib>

using namespace talvoris::schedule;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const MemoryFile file(data, size);
    const ScheduleReadResult result =
        readScheduleFile(file.path(), {QByteArray("SCH.01\r\n"), QByteArray("SCH.02\r\n")});
    if (result.outcome == ScheduleReadOutcome::Accepted && size < 20 + 96) {
        // Fewer bytes than slot lines can never fill every slot.
        if (result.slotResults.back().has_value())
            abort();
    }
    // The same bytes as a timetable sent over the bus: one taken is exactly
    // what the writer writes for it.
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<ScheduleTable> table = scheduleTableOfFileBytes(content)) {
        if (scheduleFileBytes(*table) != content)
            abort();
    }
    return 0;
}
