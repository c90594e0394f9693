// Feeds the settings store's reader. Whatever it accepts must be written back
// in a form that reads back the same, so a store never breaks its own file.
#include <cstdint>
#include <cstdlib>

#include "components/store/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto doc = Registry::Document::parse(text);
    if (!doc)
        return 0;
    const QByteArray written = doc->toText();
    const auto again = Registry::Document::parse(written);
    if (!again || !(*again == *doc) || again->toText() != written)
        std::abort();
    return 0;
}
