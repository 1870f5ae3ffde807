/*
 * Looks up a procedure's parameter list and body in sysprocedures, checks the argument count and
 * runs the body's statements in turn inside a savepoint. Arguments are matched to the list by
 * position, and the list to the body's parameters by name. If a statement fails, the savepoint is
 * rolled back and the error text tells why.
 */
#include "provider/StoredProcedure.h"

#include <memory>
#include <vector>

#include "provider/SqlTokenizer.h"
#include "provider/SqliteHandle.h"

namespace ledgerhub::provider {

namespace {

// The added comma flushes the last name, so "@Year, @Month" gives {"@Year", "@Month"}. Spaces and
// empty entries are dropped, and an empty list gives no names.
std::vector<std::string> SplitParameters(const std::string& list) {
    std::vector<std::string> names;
    std::string current;
    for (const char c : list + ",") {
        if (c == ',') {
            if (!current.empty()) names.push_back(current);
            current.clear();
        } else if (c != ' ') {
            current += c;
        }
    }
    return names;
}

bool BindArgument(sqlite3_stmt* statement, int index, const ExecArgument& argument) {
    if (const auto* number = std::get_if<std::int64_t>(&argument)) {
        return sqlite3_bind_int64(statement, index, *number) == SQLITE_OK;
    }
    if (const auto* text = std::get_if<std::string>(&argument)) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on the
        // argument's lifetime.
        return sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }
    return sqlite3_bind_null(statement, index) == SQLITE_OK;
}

// Runs each statement of the body with the arguments bound by parameter name.
bool RunBody(sqlite3* db, const std::string& body, const std::vector<std::string>& parameters,
             const std::vector<ExecArgument>& arguments, std::string& error) {
    // Statements are compiled one at a time, after the previous one has run, so a later one can
    // use a table that an earlier one created.
    const char* rest = body.c_str();
    while (*rest != '\0') {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, rest, -1, &raw, &tail) != SQLITE_OK) {
            error = sqlite3_errmsg(db);
            sqlite3_finalize(raw);
            return false;
        }
        rest = tail;
        if (raw == nullptr) continue;  // blanks or comments
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, sqlite3_finalize);
        // SQLite numbers parameters from 1 within each statement. If @Month comes first there,
        // index 1 finds position 1 in the list and takes arguments[1]. A nameless "?" matches
        // nothing and is refused.
        for (int index = 1; index <= sqlite3_bind_parameter_count(raw); ++index) {
            const char* name = sqlite3_bind_parameter_name(raw, index);
            std::size_t position = 0;
            while (position < parameters.size() &&
                   (name == nullptr ||
                    !platform::EqualsIgnoringAsciiCase(parameters[position], name))) {
                ++position;
            }
            // The size test must stay first: it keeps arguments[position] in range, given that the
            // caller has checked that both lists are equally long.
            if (position == parameters.size() || !BindArgument(raw, index, arguments[position])) {
                error = "the procedure uses an unknown parameter";
                return false;
            }
        }
        // Rows are stepped through and dropped; a SELECT in the body returns nothing to the
        // caller.
        int result = sqlite3_step(raw);
        while (result == SQLITE_ROW) result = sqlite3_step(raw);
        if (result != SQLITE_DONE) {
            error = sqlite3_errmsg(db);
            return false;
        }
    }
    return true;
}

}  // namespace

bool RunStoredProcedure(sqlite3* db, const ExecProcedure& call, std::string& error) {
    CSqliteStatement lookup(db, "SELECT parameters, body FROM sysprocedures WHERE name = ?1");
    if (lookup.Bind(1, call.name).Step() != SQLITE_ROW) {
        error = "no procedure " + call.name;
        return false;
    }
    const std::vector<std::string> parameters = SplitParameters(lookup.Text(0));
    const std::string body = lookup.Text(1);
    // Parameters and body are already copied out. The reset ends the read on sysprocedures, so it
    // does not stay open while the body runs.
    sqlite3_reset(lookup.Get());
    if (parameters.size() != call.arguments.size()) {
        error = "the procedure " + call.name + " takes " + std::to_string(parameters.size()) +
                " arguments";
        return false;
    }
    // A savepoint, unlike BEGIN, also works inside a transaction that is already open.
    if (sqlite3_exec(db, "SAVEPOINT procedure", nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    const bool done = RunBody(db, body, parameters, call.arguments, error);
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so RELEASE is needed
    // in both cases. With no outer transaction that RELEASE is the commit and can itself fail.
    if (!done) sqlite3_exec(db, "ROLLBACK TO procedure", nullptr, nullptr, nullptr);
    const bool released =
        sqlite3_exec(db, "RELEASE procedure", nullptr, nullptr, nullptr) == SQLITE_OK;
    // After a failed body its own message is kept, not replaced by one from the clean-up.
    if (done && !released) error = sqlite3_errmsg(db);
    return done && released;
}

}  // namespace ledgerhub::provider
