/*
 * Decodes arbitrary bytes as a discovery reply and aborts when the host name, MAC address or extra
 * info is longer than its limit.
 */
#include "discovery/DiscoveryReply.h"

#include <cstdlib>

using namespace talvoris::discovery;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const DiscoveryReply reply =
        decodeDiscoveryReply(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    // The field limits hold whatever arrives.
    if (reply.hostName.size() > 255 || reply.macAddress.size() > 255 ||
        reply.extraInfo.size() > 1023)
        abort();
    return 0;
}
