/*
 * Cuts SQL text into a flat list of tokens in one pass from left to right. TokenizeSql picks a
 * token's kind from its first characters, has ReadDelimited unquote strings and quoted names, and
 * records byte offsets into the input, which the statement parser uses to copy the text around
 * what it changes. An unclosed string, name or block comment makes the whole result nullopt, so no
 * partial list reaches the caller.
 */
#include "provider/SqlTokenizer.h"

namespace ledgerhub::provider {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes from 0x80 up count as letters, which keeps a UTF-8 name in one piece. The cast matters
// where char is signed, as such bytes would compare as negative.
bool IsWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '@' || c == '#' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsWordPart(char c) { return IsWordStart(c) || IsDigit(c); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Reads a literal or name that ends with `close`, where a doubled `close` stands for one.
// Returns the offset after the closing character, or npos when it never closes.
std::size_t ReadDelimited(std::string_view text, std::size_t start, char close,
                          std::string& value) {
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] != close) {
            value += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == close) {
            // With a quote as close, it''s' gives it's: one quote of the pair is kept, the other
            // skipped.
            value += close;
            ++i;
        } else {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace

bool SqlToken::IsName() const {
    return kind == SqlTokenKind::Word || kind == SqlTokenKind::Bracketed ||
           kind == SqlTokenKind::Quoted;
}

// A bracketed or quoted name does not match, so [database] can name an object without being taken
// for the keyword.
bool SqlToken::IsKeyword(std::string_view keyword) const {
    return kind == SqlTokenKind::Word && platform::EqualsIgnoringAsciiCase(value, keyword);
}

bool SqlToken::IsSymbol(char symbol) const {
    return kind == SqlTokenKind::Symbol && value.size() == 1 && value[0] == symbol;
}

std::optional<std::vector<SqlToken>> TokenizeSql(std::string_view text) {
    std::vector<SqlToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsBlank(c)) {
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            const std::size_t lineEnd = text.find('\n', i);
            i = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            // The search starts after the opening pair, so its star cannot also close the comment.
            // Comments do not nest.
            const std::size_t commentEnd = text.find("*/", i + 2);
            if (commentEnd == std::string_view::npos) return std::nullopt;
            i = commentEnd + 2;
            continue;
        }
        SqlToken token;
        token.begin = i;
        std::size_t next = i + 1;
        // Tested before the word branch: N also starts a word, and N'abc' would otherwise become a
        // word and a string.
        if ((c == 'N' || c == 'n') && i + 1 < text.size() && text[i + 1] == '\'') {
            token.kind = SqlTokenKind::String;
            token.unicodePrefix = true;
            next = ReadDelimited(text, i + 2, '\'', token.value);
        } else if (c == '\'') {
            token.kind = SqlTokenKind::String;
            next = ReadDelimited(text, i + 1, '\'', token.value);
        } else if (c == '[') {
            token.kind = SqlTokenKind::Bracketed;
            next = ReadDelimited(text, i + 1, ']', token.value);
        } else if (c == '"') {
            token.kind = SqlTokenKind::Quoted;
            next = ReadDelimited(text, i + 1, '"', token.value);
        } else if (IsWordStart(c)) {
            token.kind = SqlTokenKind::Word;
            while (next < text.size() && IsWordPart(text[next])) ++next;
            token.value = text.substr(i, next - i);
        } else if (IsDigit(c)) {
            // A sign stays outside: -1.5 gives the symbol - and the number 1.5. Dots are not
            // counted here, so whoever converts the value must check it.
            token.kind = SqlTokenKind::Number;
            while (next < text.size() && (IsDigit(text[next]) || text[next] == '.')) ++next;
            token.value = text.substr(i, next - i);
        } else {
            token.kind = SqlTokenKind::Symbol;
            token.value = std::string(1, c);
        }
        // An npos from ReadDelimited must stop here, before it is stored as an offset.
        if (next == std::string_view::npos) return std::nullopt;
        token.end = next;
        tokens.push_back(std::move(token));
        i = next;
    }
    return tokens;
}

}  // namespace ledgerhub::provider
