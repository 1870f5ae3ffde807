#pragma once
// Splits a T-SQL text into tokens: names (bare, [bracketed] or "quoted"), string literals (with
// '' doubling, with or without the N prefix), numbers and single-character symbols. Comments
// and blanks fall between tokens. Offsets let a caller rebuild the text around changed tokens.

#include "ledgerhub/platform/Text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledgerhub::provider {

enum class SqlTokenKind { Word, Bracketed, Quoted, String, Number, Symbol };

struct SqlToken {
    SqlTokenKind kind = SqlTokenKind::Symbol;
    // Names without their brackets or quotes, strings without quotes and with '' made ', the
    // number or symbol as written.
    std::string value;
    std::size_t begin = 0;  // offset of the first character (the N of N'...')
    std::size_t end = 0;    // offset after the last character
    bool unicodePrefix = false;

    bool IsName() const;
    // A bare word equal to the keyword, ignoring ASCII case.
    bool IsKeyword(std::string_view keyword) const;
    bool IsSymbol(char symbol) const;
};

// nullopt for an unterminated literal, name or comment.
std::optional<std::vector<SqlToken>> TokenizeSql(std::string_view text);

}  // namespace ledgerhub::provider
