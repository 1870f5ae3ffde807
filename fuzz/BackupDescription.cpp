// A backup's .desc file as the catalogue reads it: any bytes. A text that the code page holds
// exactly must come back unchanged from the bytes the writer makes of it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ledgerhub/backup/Description.h"
#include "ledgerhub/platform/CodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ledgerhub;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string text = backup::DescriptionText(bytes);
    // Every stored byte makes at most one unit.
    if (text.size() > backup::kDescriptionBytes) __builtin_trap();
    const std::string ansi = platform::WideToAnsi(text);
    if (ansi.size() <= backup::kDescriptionBytes && platform::AnsiToWide(ansi) == text &&
        backup::DescriptionText(backup::DescriptionFileBytes(text)) != text) {
        __builtin_trap();
    }
    return 0;
}
