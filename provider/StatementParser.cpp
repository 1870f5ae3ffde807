/*
 * Turns one SQL text into a Statement value. ParseStatement tokenizes the text and looks at the
 * leading keywords: EXEC, BACKUP, RESTORE, DBCC and DROP DATABASE go to hand-written parsers that
 * share one CTokenCursor, and other text is rewritten for SQLite and passed on as PlainSql. Once
 * one of those forms is recognised, a mistake in it gives nullopt; it does not fall back to
 * PlainSql. The parsers check syntax only: whether a database, file or login exists is left to
 * whoever runs the statement.
 */
#include "provider/StatementParser.h"

#include <charconv>

#include "provider/SqlTokenizer.h"

namespace ledgerhub::provider {

namespace {

// One entry of a WITH list. The two move texts are filled for MOVE and stay empty for other
// keywords.
struct WithOption {
    std::string keyword;
    std::string moveFrom;
    std::string moveTo;
};

// A forward-only reader over the token list. A Take method advances when the next token fits and
// otherwise leaves the position alone, so alternatives can be tried one after another. A parser
// that fails after several takes does not rewind, so its caller has to give up on the statement.
class CTokenCursor {
public:
    explicit CTokenCursor(const std::vector<SqlToken>& tokens) : m_tokens(tokens) {}

    // Null at the end of the list. The pointer goes into the token vector, so it stays valid after
    // Skip.
    const SqlToken* Peek() const { return m_pos < m_tokens.size() ? &m_tokens[m_pos] : nullptr; }
    void Skip() { ++m_pos; }

    bool TakeKeyword(std::string_view keyword) {
        if (Peek() == nullptr || !Peek()->IsKeyword(keyword)) return false;
        ++m_pos;
        return true;
    }

    bool TakeSymbol(char symbol) {
        if (Peek() == nullptr || !Peek()->IsSymbol(symbol)) return false;
        ++m_pos;
        return true;
    }

    // Keywords are not reserved here: a bare word such as database is taken as a name too, so test
    // for expected keywords first.
    std::optional<std::string> TakeName() {
        if (Peek() == nullptr || !Peek()->IsName()) return std::nullopt;
        return m_tokens[m_pos++].value;
    }

    std::optional<std::string> TakeString() {
        if (Peek() == nullptr || Peek()->kind != SqlTokenKind::String) return std::nullopt;
        return m_tokens[m_pos++].value;
    }

    // Only statement terminators are left.
    bool AtEnd() const {
        for (std::size_t i = m_pos; i < m_tokens.size(); ++i) {
            if (!m_tokens[i].IsSymbol(';')) return false;
        }
        return true;
    }

private:
    // Held by reference: the vector must outlive the cursor, as it does in ParseStatement.
    const std::vector<SqlToken>& m_tokens;
    std::size_t m_pos = 0;
};

std::optional<std::int64_t> ParseInteger(std::string_view digits, bool negative) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole token must be used up: 1.5 stops at the dot and is refused, as is a number too
    // large for 64 bits.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // The digits carry no sign, so value is zero or more here and negating it cannot overflow.
    return negative ? -value : value;
}

bool TakeArgument(CTokenCursor& cursor, ExecArgument& argument) {
    if (auto text = cursor.TakeString()) {
        argument = std::move(*text);
        return true;
    }
    // The tokenizer delivers a sign as a symbol of its own, so -5 arrives as two tokens. At most
    // one sign is taken.
    const bool negative = cursor.TakeSymbol('-');
    const bool positive = !negative && cursor.TakeSymbol('+');
    const SqlToken* token = cursor.Peek();
    if (token == nullptr) return false;
    if (token->kind == SqlTokenKind::Number) {
        auto value = ParseInteger(token->value, negative);
        if (!value) return false;
        cursor.Skip();
        argument = *value;
        return true;
    }
    // A sign must be followed by a number; -abc is refused.
    if (negative || positive) return false;
    // Must come before TakeName, which would accept the bare word null as a text. [null] is not a
    // keyword and does become the text null.
    if (cursor.TakeKeyword("null")) {
        argument = std::monostate();
        return true;
    }
    // T-SQL takes a bare word as a text argument.
    if (auto word = cursor.TakeName()) {
        argument = std::move(*word);
        return true;
    }
    return false;
}

// NULL has no text and gives nullopt, which lets callers refuse it where a value is required. An
// integer is written out anew, so an argument typed as 0042 comes back as 42.
std::optional<std::string> ArgumentText(const ExecArgument& argument) {
    if (const auto* text = std::get_if<std::string>(&argument)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&argument)) return std::to_string(*number);
    return std::nullopt;
}

std::optional<Statement> ParseExec(CTokenCursor& cursor) {
    auto name = cursor.TakeName();
    if (!name) return std::nullopt;
    while (cursor.TakeSymbol('.')) {  // dbo.proc: the schema is not kept
        // Each further part replaces the one before, so master.dbo.sp_password ends as
        // sp_password.
        name = cursor.TakeName();
        if (!name) return std::nullopt;
    }
    std::vector<ExecArgument> arguments;
    // A call without arguments is valid. After a comma another argument must follow, so a trailing
    // comma fails in TakeArgument.
    if (!cursor.AtEnd()) {
        do {
            ExecArgument argument;
            if (!TakeArgument(cursor, argument)) return std::nullopt;
            arguments.push_back(std::move(argument));
        } while (cursor.TakeSymbol(','));
        if (!cursor.AtEnd()) return std::nullopt;
    }
    if (platform::EqualsIgnoringAsciiCase(*name, "sp_addlogin")) {
        // A third argument is accepted, but its value is dropped.
        if (arguments.size() < 2 || arguments.size() > 3) return std::nullopt;
        auto login = ArgumentText(arguments[0]);
        auto password = ArgumentText(arguments[1]);
        if (!login || !password) return std::nullopt;
        return AddLogin{std::move(*login), std::move(*password)};
    }
    if (platform::EqualsIgnoringAsciiCase(*name, "sp_password")) {
        if (arguments.size() != 3) return std::nullopt;
        auto newPassword = ArgumentText(arguments[1]);
        auto login = ArgumentText(arguments[2]);
        if (!newPassword || !login) return std::nullopt;
        // The arguments come as old password, new password, login. Only the first may be NULL: its
        // nullopt is passed on, and SetPassword gives it the meaning that the old password is not
        // checked.
        return SetPassword{ArgumentText(arguments[0]), std::move(*newPassword), std::move(*login)};
    }
    if (platform::EqualsIgnoringAsciiCase(*name, "sp_addsrvrolemember")) {
        if (arguments.size() != 2) return std::nullopt;
        auto login = ArgumentText(arguments[0]);
        auto role = ArgumentText(arguments[1]);
        if (!login || !role) return std::nullopt;
        return AddServerRoleMember{std::move(*login), std::move(*role)};
    }
    // Other names are passed on with their arguments as parsed; whether such a procedure exists is
    // not decided here.
    return ExecProcedure{std::move(*name), std::move(arguments)};
}

// FROM DISK = '...' or TO DISK = '...'.
std::optional<std::string> TakeDisk(CTokenCursor& cursor, std::string_view direction) {
    // The three parts are taken in order and the first mismatch stops the rest. The path must be a
    // string literal, since TakeString refuses bare words and numbers.
    if (!cursor.TakeKeyword(direction) || !cursor.TakeKeyword("disk") || !cursor.TakeSymbol('=')) {
        return std::nullopt;
    }
    return cursor.TakeString();
}

// [WITH option, ...] up to the end of the statement. Options other than MOVE may carry a value,
// which is not kept.
std::optional<std::vector<WithOption>> TakeOptions(CTokenCursor& cursor) {
    std::vector<WithOption> options;
    // No options is a success with an empty list, distinct from the nullopt of a syntax error.
    if (cursor.AtEnd()) return options;
    if (!cursor.TakeKeyword("with")) return std::nullopt;
    do {
        const SqlToken* token = cursor.Peek();
        // An option's name must be a bare word, so WITH at the end of the text, a trailing comma
        // or a bracketed name is refused.
        if (token == nullptr || token->kind != SqlTokenKind::Word) return std::nullopt;
        // The keyword is kept as written and not checked against a list. Callers pick out the ones
        // they know, and an unknown option passes without effect.
        WithOption option{token->value, {}, {}};
        cursor.Skip();
        if (platform::EqualsIgnoringAsciiCase(option.keyword, "move")) {
            auto from = cursor.TakeString();
            if (!from || !cursor.TakeKeyword("to")) return std::nullopt;
            auto to = cursor.TakeString();
            if (!to) return std::nullopt;
            option.moveFrom = std::move(*from);
            option.moveTo = std::move(*to);
        } else if (cursor.TakeSymbol('=')) {
            // In STATS = 10 the 10 has to be read to get past it, and is then discarded.
            ExecArgument ignored;
            if (!TakeArgument(cursor, ignored)) return std::nullopt;
        }
        options.push_back(std::move(option));
    } while (cursor.TakeSymbol(','));
    // Refuses leftovers such as a second word after an option with no comma between them.
    if (!cursor.AtEnd()) return std::nullopt;
    return options;
}

// RECOVERY / NORECOVERY; nullopt when both are given.
std::optional<bool> RecoveryOption(const std::vector<WithOption>& options) {
    bool recovery = false;
    bool noRecovery = false;
    for (const WithOption& option : options) {
        recovery = recovery || platform::EqualsIgnoringAsciiCase(option.keyword, "recovery");
        noRecovery = noRecovery || platform::EqualsIgnoringAsciiCase(option.keyword, "norecovery");
    }
    if (recovery && noRecovery) return std::nullopt;
    // With neither option given this is true, so recovery is the default. Repeating the same
    // option is harmless.
    return !noRecovery;
}

// COMPRESSION / NO_COMPRESSION, neither meaning without; nullopt when both are given.
std::optional<bool> CompressionOption(const std::vector<WithOption>& options) {
    bool compression = false;
    bool noCompression = false;
    for (const WithOption& option : options) {
        compression =
            compression || platform::EqualsIgnoringAsciiCase(option.keyword, "compression");
        noCompression =
            noCompression || platform::EqualsIgnoringAsciiCase(option.keyword, "no_compression");
    }
    if (compression && noCompression) return std::nullopt;
    return compression;
}

std::optional<Statement> ParseBackup(CTokenCursor& cursor) {
    if (!cursor.TakeKeyword("database")) return std::nullopt;
    auto name = cursor.TakeName();
    if (!name) return std::nullopt;
    auto disk = TakeDisk(cursor, "to");
    if (!disk) return std::nullopt;
    // TakeOptions also checks that the statement ends here, so no AtEnd call is needed after it.
    const auto options = TakeOptions(cursor);
    if (!options) return std::nullopt;
    const auto recovery = RecoveryOption(*options);
    const auto compression = CompressionOption(*options);
    if (!recovery || !compression) return std::nullopt;
    return BackupDatabase{std::move(*name), std::move(*disk), *recovery, *compression};
}

std::optional<Statement> ParseRestore(CTokenCursor& cursor) {
    if (cursor.TakeKeyword("verifyonly")) {
        auto disk = TakeDisk(cursor, "from");
        // The options are read only to check their syntax and reach the end of the statement; none
        // of them changes the result. The same holds for the two forms below.
        if (!disk || !TakeOptions(cursor)) return std::nullopt;
        return RestoreVerifyOnly{std::move(*disk)};
    }
    if (cursor.TakeKeyword("filelistonly")) {
        auto disk = TakeDisk(cursor, "from");
        if (!disk || !TakeOptions(cursor)) return std::nullopt;
        return RestoreFileListOnly{std::move(*disk)};
    }
    if (cursor.TakeKeyword("headeronly")) {
        auto disk = TakeDisk(cursor, "from");
        if (!disk || !TakeOptions(cursor)) return std::nullopt;
        return RestoreHeaderOnly{std::move(*disk)};
    }
    const bool database = cursor.TakeKeyword("database");
    if (!database && !cursor.TakeKeyword("log")) return std::nullopt;
    auto name = cursor.TakeName();
    if (!name) return std::nullopt;
    // WITH directly after the name means that no backup file is named. LOG has no such form and
    // needs FROM DISK.
    const bool withoutFile =
        database && cursor.Peek() != nullptr && cursor.Peek()->IsKeyword("with");
    // The empty text stands for "no file", so that the check below fails only on a malformed FROM
    // clause.
    auto disk = withoutFile ? std::optional<std::string>("") : TakeDisk(cursor, "from");
    if (!disk) return std::nullopt;
    auto options = TakeOptions(cursor);
    if (!options) return std::nullopt;
    auto recovery = RecoveryOption(*options);
    if (!recovery) return std::nullopt;
    if (withoutFile) {
        if (!*recovery || options->size() != 1) return std::nullopt;
        // RestoreLogFromDisk opens no image when disk is empty, which is why this form can share
        // the type.
        return RestoreLog{std::move(*name), {}, true};
    }
    if (!database) return RestoreLog{std::move(*name), std::move(*disk), *recovery};
    RestoreDatabase restore{std::move(*name), std::move(*disk), false, *recovery, {}};
    // Several MOVE options are collected in the order written. Their logical names are not
    // compared here; ChooseTargets refuses unknown and repeated ones once the backup is open.
    for (WithOption& option : *options) {
        if (platform::EqualsIgnoringAsciiCase(option.keyword, "replace")) restore.replace = true;
        if (platform::EqualsIgnoringAsciiCase(option.keyword, "move")) {
            restore.moves.push_back({std::move(option.moveFrom), std::move(option.moveTo)});
        }
    }
    return restore;
}

// CHECKDB (name) [WITH NO_INFOMSGS]; the name bare, [bracketed] or as a string. Nothing else
// of DBCC is known, so nothing else passes.
std::optional<Statement> ParseDbcc(CTokenCursor& cursor) {
    if (!cursor.TakeKeyword("checkdb") || !cursor.TakeSymbol('(')) return std::nullopt;
    auto name = cursor.TakeName();
    if (!name) name = cursor.TakeString();
    if (!name || !cursor.TakeSymbol(')')) return std::nullopt;
    // Without WITH the test stops at its first half and parsing goes on. After WITH, no_infomsgs
    // must follow.
    if (cursor.TakeKeyword("with") && !cursor.TakeKeyword("no_infomsgs")) return std::nullopt;
    if (!cursor.AtEnd()) return std::nullopt;
    return CheckDatabase{std::move(*name)};
}

// True when no blank or comment lies between the two tokens, as the tokenizer's offsets then meet.
bool Adjacent(const SqlToken& left, const SqlToken& right) { return left.end == right.begin; }

// The text again with N prefixes dropped and master..T / master.dbo.T pointed at the schema
// that holds the catalogue. String literals are copied as written, so their quoting stays.
std::string RewriteForSqlite(std::string_view text, const std::vector<SqlToken>& tokens,
                             std::string_view masterSchema) {
    std::string sql;
    sql.reserve(text.size());
    // The offset up to which text has been dealt with, copied or left out on purpose. An edit
    // appends the text from here to its token and then moves this past what it drops, so blanks
    // and comments in between survive.
    std::size_t copied = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const SqlToken& token = tokens[i];
        if (token.unicodePrefix) {
            sql.append(text.substr(copied, token.begin - copied));
            // Skips just the N. The quote and the literal follow with the next copy, so N'it''s'
            // becomes 'it''s'.
            copied = token.begin + 1;
            continue;
        }
        // At least two tokens must follow, as the shortest form handled, master.., has two dots. A
        // bracketed [master] is not a keyword and is left alone.
        if (!token.IsKeyword("master") || i + 2 >= tokens.size()) continue;
        const SqlToken& dot = tokens[i + 1];
        if (!dot.IsSymbol('.') || !Adjacent(token, dot)) continue;
        // In master..T the second dot is two tokens on; in master.dbo.T the word dbo sits there
        // and the dot is one further. A plain master.T has no second dot and is left as written.
        std::size_t last = i + 2;  // the second dot
        if (tokens[last].IsKeyword("dbo") && Adjacent(dot, tokens[last])) ++last;
        if (last >= tokens.size() || !tokens[last].IsSymbol('.') ||
            !Adjacent(tokens[last - 1], tokens[last])) {
            continue;
        }
        sql.append(text.substr(copied, token.begin - copied));
        sql.append(masterSchema);
        sql.push_back('.');
        // Copying resumes right after the second dot. With the schema cat, both master..T and
        // master.dbo.T become cat.T.
        copied = tokens[last].end;
        // Continues with the token after the second dot, since those up to it have been replaced.
        i = last;
    }
    sql.append(text.substr(copied));
    return sql;
}

}  // namespace

std::optional<Statement> ParseStatement(std::string_view text, std::string_view masterSchema) {
    const auto tokens = TokenizeSql(text);
    // Text holding nothing but blanks and comments has no tokens and is refused like an
    // unterminated literal.
    if (!tokens || tokens->empty()) return std::nullopt;
    CTokenCursor cursor(*tokens);
    if (cursor.TakeKeyword("exec") || cursor.TakeKeyword("execute")) return ParseExec(cursor);
    if (cursor.TakeKeyword("backup")) return ParseBackup(cursor);
    if (cursor.TakeKeyword("restore")) return ParseRestore(cursor);
    if (cursor.TakeKeyword("dbcc")) return ParseDbcc(cursor);
    // For DROP TABLE the word drop is already taken when the second test fails. That does no harm,
    // because the rewrite below works from the token list and not from the cursor.
    if (cursor.TakeKeyword("drop") && cursor.TakeKeyword("database")) {
        auto name = cursor.TakeName();
        // One name and nothing but semicolons after it: a list of databases is refused.
        if (!name || !cursor.AtEnd()) return std::nullopt;
        return DropDatabase{std::move(*name)};
    }
    return PlainSql{RewriteForSqlite(text, *tokens, masterSchema)};
}

}  // namespace ledgerhub::provider
