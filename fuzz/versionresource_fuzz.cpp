// Any bytes as a version resource section: decoding never reads outside the
// input, and whatever decodes survives writing and reading back unchanged.
#include "platform/versionresource.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zeq::TVersionResource resource;
    if (!zeq::DecodeVersionResource(reinterpret_cast<const char*>(data), size, resource))
        return 0;

    // Look-ups reach every value of the first table of each key.
    for (const zeq::TVersionStringTable& table : resource.StringTables)
        if (resource.FindStringTable(table.Key) == &table)
            for (const auto& [name, value] : table.Values)
                if (resource.FindValue(table.Key, name) == std::nullopt)
                    std::abort();

    const QByteArray again = zeq::EncodeVersionResource(resource);
    zeq::TVersionResource reread;
    if (!zeq::DecodeVersionResource(again.constData(), std::size_t(again.size()), reread) || !(reread == resource))
        std::abort();
    return 0;
}
