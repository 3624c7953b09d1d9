#include "MemoryFile.h"
#include "schedule/ScheduleFile.h"

#include <cstdlib>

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
    return 0;
}
