/*
 * Turns a statement text into one of the Statement alternatives and carries it out. RunStatement
 * parses the text, checks the scope and the login's rights, and lets CStatementVisitor pick the
 * route. Plain SQL and procedures run on the connection's own handle, under a shared hold on its
 * state's use and, inside that, a CDatabaseTurn. Server statements go to the catalogue and file
 * functions without that hold. A failure comes back as a StatementResult with an error text, and
 * disconnected marks a connection that is no longer current.
 */
#include "provider/StatementRunner.h"

#include <memory>
#include <shared_mutex>

#include "provider/Backup.h"
#include "provider/Catalog.h"
#include "provider/DatabaseLifecycle.h"
#include "provider/IntegrityCheck.h"
#include "provider/LocalTimestamp.h"
#include "provider/Restore.h"
#include "provider/StatementParser.h"
#include "provider/StoredProcedure.h"

namespace ledgerhub::provider {

namespace {

using StatementHandle = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

StatementResult Failure(std::string error) { return {false, false, 0, std::move(error)}; }

// The error is read only after the call ran (argument order is unspecified).
template <typename Call>
StatementResult Outcome(Call call, const std::string& error) {
    // The error string is a reference and is copied into the result after call() has returned, so
    // a message written during the call is the one reported.
    const bool ok = call();
    return ok ? StatementResult{true, false, 0, {}} : Failure(error);
}

// Exactly one statement: anything but blanks, comments and ';' after it is refused.
StatementHandle PrepareSingle(sqlite3* db, const std::string& sql, std::string& error) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // SQLite compiles blanks or a lone comment to a null statement with SQLITE_OK, and so has no
    // message for it; that case gets its own text.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, &tail) != SQLITE_OK || raw == nullptr) {
        error = raw == nullptr && sqlite3_errcode(db) == SQLITE_OK ? "empty statement"
                                                                   : sqlite3_errmsg(db);
        sqlite3_finalize(raw);
        return {nullptr, sqlite3_finalize};
    }
    StatementHandle statement(raw, sqlite3_finalize);
    // Compiles what follows the first statement until the text ends. After "SELECT 1; -- done" the
    // rest yields no statement and is accepted; after "SELECT 1; SELECT 2" next is not null and
    // the call is refused before anything has run. A syntax error in the rest is refused the same
    // way.
    while (tail != nullptr && *tail != '\0') {
        sqlite3_stmt* next = nullptr;
        const int rc = sqlite3_prepare_v2(db, tail, -1, &next, &tail);
        sqlite3_finalize(next);
        if (rc != SQLITE_OK || next != nullptr) {
            error = "one statement at a time";
            return {nullptr, sqlite3_finalize};
        }
    }
    return statement;
}

// Expects the caller to hold the database's use, as RunOnOwnDatabase does. Rows go to the sink one
// by one while the statement is being stepped; with an empty sink they are stepped through and
// dropped.
StatementResult RunPlainSql(CConnection& connection, const PlainSql& plain, const RowSink& sink) {
    std::string error;
    StatementHandle statement = PrepareSingle(connection.Handle(), plain.sql, error);
    if (!statement) return Failure(error);
    // Preparing comes first because the turn has to be told whether the statement writes, and
    // SQLite knows that only from the compiled statement.
    const CDatabaseTurn turn(connection.State(), connection.Handle(),
                             sqlite3_stmt_readonly(statement.get()) == 0);
    int rc = sqlite3_step(statement.get());
    while (rc == SQLITE_ROW) {
        // A sink that stops early is a success, not an error; the remaining rows are not stepped
        // and changes stays 0.
        if (sink && !sink(statement.get())) return {true, false, 0, {}};
        rc = sqlite3_step(statement.get());
    }
    if (rc != SQLITE_DONE) return Failure(sqlite3_errmsg(connection.Handle()));
    // sqlite3_changes64 keeps the count of the last completed INSERT, UPDATE or DELETE, so after a
    // SELECT it would still show an earlier statement's rows. Read-only statements therefore
    // report 0.
    const bool changesRows = sqlite3_stmt_readonly(statement.get()) == 0;
    return {true, false, changesRows ? sqlite3_changes64(connection.Handle()) : 0, {}};
}

// Statements on the connection's own database: they hold its use shared, so an isolation,
// drop or restore waits for them and they never run on a replaced file.
template <typename Run>
StatementResult RunOnOwnDatabase(CConnection& connection, Run run) {
    // The lock comes before the IsCurrent check, so an isolation that waits for the shared hold
    // cannot slip in between the check and run().
    std::shared_lock use(connection.State().use);
    if (!connection.IsCurrent()) return {false, true, 0, "the connection was closed"};
    return run();
}

// Has one overload for each Statement alternative; std::visit does not compile if one is missing.
// It lives for a single visit, so references to the connection and the sink are enough.
class CStatementVisitor {
public:
    CStatementVisitor(CConnection& connection, const RowSink& sink)
        : m_connection(connection), m_sink(sink), m_catalog(connection.Folder()) {}

    StatementResult operator()(const PlainSql& plain) {
        return RunOnOwnDatabase(m_connection,
                                [&] { return RunPlainSql(m_connection, plain, m_sink); });
    }

    StatementResult operator()(const ExecProcedure& call) {
        return RunOnOwnDatabase(m_connection, [&] {
            std::string error;
            // The body's text is not known yet at this point, so the turn is taken as for a
            // writing statement, even if the procedure turns out to read only.
            const CDatabaseTurn turn(m_connection.State(), m_connection.Handle(), true);
            return Outcome([&] { return RunStoredProcedure(m_connection.Handle(), call, error); },
                           error);
        });
    }

    StatementResult operator()(const AddLogin& login) {
        return Outcome([&] { return m_catalog.AddLogin(login.login, login.password); },
                       m_catalog.LastError());
    }

    StatementResult operator()(const SetPassword& change) {
        return Outcome(
            [&] {
                return m_catalog.SetPassword(change.login, change.newPassword, change.oldPassword);
            },
            m_catalog.LastError());
    }

    StatementResult operator()(const AddServerRoleMember& member) {
        return Outcome([&] { return m_catalog.AddRoleMember(member.login, member.role); },
                       m_catalog.LastError());
    }

    // Runs without RunOnOwnDatabase: a drop waits for shared holders, and if the connection stood
    // on the database being dropped, it would wait for its own caller. The same holds for the
    // restores below.
    StatementResult operator()(const DropDatabase& drop) {
        std::string error;
        return Outcome([&] { return DropDatabaseByName(m_connection.Folder(), drop.name, error); },
                       error);
    }

    StatementResult operator()(const BackupDatabase& backup) {
        std::string error;
        return Outcome([&] { return BackupDatabaseToDisk(m_connection.Folder(), backup, error); },
                       error);
    }

    StatementResult operator()(const RestoreVerifyOnly& verify) {
        std::string error;
        return Outcome([&] { return VerifyBackupFile(verify.disk, error); }, error);
    }

    // The file list reaches the caller as rows through the sink, like a query's result; the header
    // list and the integrity check are given the sink too.
    StatementResult operator()(const RestoreFileListOnly& list) {
        std::string error;
        return Outcome([&] { return ListBackupFiles(list.disk, m_sink, error); }, error);
    }

    StatementResult operator()(const RestoreHeaderOnly& header) {
        std::string error;
        return Outcome([&] { return ListBackupHeader(header.disk, m_sink, error); }, error);
    }

    StatementResult operator()(const RestoreDatabase& restore) {
        std::string error;
        return Outcome(
            [&] { return RestoreDatabaseFromDisk(m_connection.Folder(), restore, error); }, error);
    }

    StatementResult operator()(const RestoreLog& restore) {
        std::string error;
        return Outcome([&] { return RestoreLogFromDisk(m_connection.Folder(), restore, error); },
                       error);
    }

    StatementResult operator()(const CheckDatabase& check) {
        std::string error;
        return Outcome(
            [&] {
                return CheckDatabaseIntegrity(m_connection.Folder(), check.name, m_sink, error);
            },
            error);
    }

private:
    CConnection& m_connection;
    const RowSink& m_sink;
    CCatalog m_catalog;
};

// Decides what BackupRestoreOnly lets through. Drops, logins, role changes and integrity checks
// are outside it, as are plain SQL and procedures.
bool IsBackupOrRestore(const Statement& statement) {
    return std::holds_alternative<BackupDatabase>(statement) ||
           std::holds_alternative<RestoreVerifyOnly>(statement) ||
           std::holds_alternative<RestoreFileListOnly>(statement) ||
           std::holds_alternative<RestoreHeaderOnly>(statement) ||
           std::holds_alternative<RestoreDatabase>(statement) ||
           std::holds_alternative<RestoreLog>(statement);
}

// Defined by exclusion, so an alternative newly added to Statement needs administrator rights
// until it is named here.
bool IsServerStatement(const Statement& statement) {
    return !std::holds_alternative<PlainSql>(statement) &&
           !std::holds_alternative<ExecProcedure>(statement);
}

}  // namespace

StatementResult RunStatement(CConnection& connection, std::string_view text, const RowSink& sink,
                             StatementScope scope) {
    // Covers the server statements as well, which do not pass through RunOnOwnDatabase. For the
    // others the check is repeated under the lock, since the state can change in between.
    if (!connection.IsCurrent()) return {false, true, 0, "the connection was closed"};
    // On master itself "master..T" has to become "main.T"; on other connections the schema is
    // named kMasterName.
    const auto statement =
        ParseStatement(text, connection.IsMaster() ? "main" : std::string(kMasterName));
    if (!statement) return Failure("not a statement the provider understands");
    if (scope == StatementScope::BackupRestoreOnly && !IsBackupOrRestore(*statement)) {
        return Failure("not a BACKUP or RESTORE statement");
    }
    if (IsServerStatement(*statement) && !connection.Identity().MayAdministerServer()) {
        return Failure("the login may not run server statements");
    }
    return std::visit(CStatementVisitor(connection, sink), *statement);
}

void IsolateDatabase(const CDataFolder& folder, std::string_view database, CConnection* own) {
    if (!IsValidDatabaseName(database)) return;
    const auto row = CCatalog(folder).FindDatabase(database);
    if (!row) return;
    // The key is built from the catalogue's spelling of the name, not the caller's. The isolation
    // object lives until the function returns, so own is marked while it is still in place.
    const CDatabaseIsolation isolation(folder.DatabaseKey(row->name));
    // Comparing the addresses of the shared states tells whether own is connected to this very
    // database. If it is on another one, or null, no connection is exempted.
    if (own != nullptr && &own->State() == &StateOf(folder.DatabaseKey(row->name))) {
        own->KeepThroughIsolation(isolation.Generation());
    }
}

bool AddOperateInfo(CConnection& connection, std::string_view code, bool flag,
                    std::string_view text) {
    if (connection.IsMaster()) return false;
    return RunOnOwnDatabase(
               connection,
               [&] {
                   // Taken inside the shared hold, in the same order as for plain SQL and
                   // procedures; keep that order when adding a new path.
                   const CDatabaseTurn turn(connection.State(), connection.Handle(), true);
                   CSqliteStatement insert(connection.Handle(),
                                           "INSERT INTO tblOperateInfo(Code, Flag, Info, Time) "
                                           "VALUES(?1, ?2, ?3, ?4)");
                   insert.Bind(1, code).Bind(2, std::int64_t{flag ? 1 : 0}).Bind(3, text);
                   // The timestamp is a temporary that lives to the end of this expression, so
                   // Run() belongs in the same chain. The error text is left empty because the
                   // caller gets just the ok flag.
                   return Outcome([&] { return insert.Bind(4, LocalTimestamp()).Run(); },
                                  std::string());
               })
        .ok;
}

}  // namespace ledgerhub::provider
