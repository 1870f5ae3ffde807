// Statement texts as any connection may send them: tokenized, parsed and rewritten for SQLite,
// for a store database (master as schema "master") and for master itself.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "provider/SqlTokenizer.h"
#include "provider/StatementParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ledgerhub::provider;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto tokens = TokenizeSql(text)) {
        // Every token lies inside the text, in order.
        std::size_t last = 0;
        for (const SqlToken& token : *tokens) {
            if (token.begin < last || token.end <= token.begin || token.end > text.size()) {
                __builtin_trap();
            }
            last = token.end;
        }
    }
    ParseStatement(text, "master");
    ParseStatement(text, "main");
    return 0;
}
