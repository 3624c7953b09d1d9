#include "platform/HttpWire.h"

#include <cstdlib>

using namespace talvoris::platform;

// The first byte chooses how the answer is cut into pieces, as a network may.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t step = 1 + data[0] % 64;
    const char *answer = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;
    constexpr qint64 cap = 4096;
    HttpWire::ResponseReader reader(cap, 1024);
    for (size_t at = 0; at < length && reader.state() == HttpWire::ResponseReader::State::NeedMore;
         at += step)
        reader.feed(answer + at, qint64(std::min(step, length - at)));
    reader.finish();
    if (reader.body().size() > cap)
        abort();
    return 0;
}
