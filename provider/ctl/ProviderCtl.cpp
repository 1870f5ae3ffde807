// providerctl: the embedded provider's admin tool. It works on the same data folder and through
// the same statement path as the provider library.

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "provider/Catalog.h"
#include "provider/Connection.h"
#include "provider/DatabaseLifecycle.h"
#include "provider/StatementRunner.h"

namespace {

using namespace ledgerhub::provider;

// Main's result is the process exit code: 1 means the command ran and failed or could not reach
// its data, 2 means the command line itself was wrong.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Written by hand apart from the table in Commands(), so a new command has to be added in both
// places.
constexpr const char* kUsage =
    "usage: providerctl COMMAND [ARGUMENTS]\n"
    "Administers the embedded SQL data folder ($VRNSQL_DATA, else sqldata/ beside providerctl).\n"
    "\n"
    "  init                       create master, VRN_Data and VRN_Demo when missing\n"
    "  create-db NAME             create a store database\n"
    "  drop-db NAME               drop a database and its files\n"
    "  databases                  list the databases (name, dbid, status, file)\n"
    "  query DB SQL               run a query, rows as tab-separated lines\n"
    "  exec DB STATEMENT          run a statement (BACKUP and RESTORE too)\n"
    "  logins                     list the logins and their server roles\n"
    "  check-login NAME PASSWORD  exit 0 when the login accepts the password, 1 otherwise\n"
    "  --help                     this text\n";

const char* const kStoreDatabases[] = {"VRN_Data", "VRN_Demo"};

// Errors are one line on standard error.
int Fail(int code, std::string message) {
    // Messages from the database layer may span lines. Each break character becomes one blank, so
    // a CR LF pair leaves two.
    for (char& c : message) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::fprintf(stderr, "providerctl: %s\n", message.c_str());
    return code;
}

// Gives a column as UTF-8 text. The text call comes first because it may convert the value, and
// the byte count has to be that of the converted form. SQL NULL gives an empty string, so it
// prints the same as empty text.
std::string ColumnText(sqlite3_stmt* row, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return text == nullptr ? std::string() : std::string(text, sqlite3_column_bytes(row, column));
}

// Can be repeated: what already exists is left alone, so a second run after a failure goes on with
// the databases still missing. The catalog comes first because the store databases are looked up
// in it.
int Init(const CDataFolder& folder) {
    CCatalog catalog(folder);
    if (!catalog.CreateIfMissing()) return Fail(kExitFailed, catalog.LastError());
    for (const char* name : kStoreDatabases) {
        std::string error;
        if (!catalog.FindDatabase(name) && !CreateStoreDatabase(folder, name, error)) {
            return Fail(kExitFailed, error);
        }
    }
    return 0;
}

int CreateDb(const CDataFolder& folder, const std::string& name) {
    std::string error;
    return CreateStoreDatabase(folder, name, error) ? 0 : Fail(kExitFailed, error);
}

int DropDb(const CDataFolder& folder, const std::string& name) {
    std::string error;
    return DropDatabaseByName(folder, name, error) ? 0 : Fail(kExitFailed, error);
}

int Databases(const CDataFolder& folder) {
    CCatalog catalog(folder);
    // Checked first so that a folder without a master database is reported as an error and not as
    // an empty list.
    if (!catalog.Exists()) return Fail(kExitFailed, "no master database in " + folder.Path());
    for (const DatabaseRow& row : catalog.Databases()) {
        std::printf("%s\t%lld\t%s\t%s\n", row.name.c_str(), static_cast<long long>(row.dbid),
                    row.restoring ? "RESTORING" : "ONLINE", row.file.c_str());
    }
    return 0;
}

// Serves both query and exec, which differ only in printRows. The connection lasts for this one
// statement, so nothing set on it carries over to the next call of the tool.
int RunOn(const CDataFolder& folder, const std::string& database, const std::string& statement,
          bool printRows) {
    const auto connection = CConnection::Open(folder, database, ConnectionIdentity{});
    if (!connection) return Fail(kExitFailed, "cannot connect to the database " + database);
    const RowSink sink = [](sqlite3_stmt* row) {
        std::string line;
        for (int column = 0; column < sqlite3_column_count(row); ++column) {
            // The tab goes before every column but the first, so a row of a, NULL, c prints as a,
            // two tabs, c, and the column positions hold.
            if (column > 0) line += '\t';
            line += ColumnText(row, column);
        }
        std::printf("%s\n", line.c_str());
        return true;
    };
    // For exec the sink is an empty function, so rows of the statement are not printed here.
    const StatementResult result =
        RunStatement(*connection, statement, printRows ? sink : RowSink());
    return result.ok ? 0 : Fail(kExitFailed, result.error);
}

int Logins(const CDataFolder& folder) {
    CCatalog catalog(folder);
    if (!catalog.Exists()) return Fail(kExitFailed, "no master database in " + folder.Path());
    for (const LoginRow& login : catalog.Logins()) {
        std::string roles;
        // The comma is chosen while roles still holds the earlier names: two roles x and y give
        // "x,y", and a login without roles leaves the second field empty.
        for (const std::string& role : login.roles) roles += (roles.empty() ? "" : ",") + role;
        std::printf("%s\t%s\n", login.name.c_str(), roles.c_str());
    }
    return 0;
}

int CheckLogin(const CDataFolder& folder, const std::string& name, const std::string& password) {
    CCatalog catalog(folder);
    if (!catalog.Exists()) return Fail(kExitFailed, "no master database in " + folder.Path());
    // A refusal shares exit code 1 with a missing master database; only the message on standard
    // error tells them apart.
    return catalog.CheckLogin(name, password) ? 0 : Fail(kExitFailed, "login refused");
}

struct Command {
    // The exact number of arguments after the command name. Main compares it before calling run,
    // which is why the lambdas index a[0] and a[1] unchecked; raise it together with any new
    // index.
    std::size_t arguments;
    std::function<int(const CDataFolder&, const std::vector<std::string>&)> run;
};

// The table is built on the first call and lives until the program ends, so the iterator that Main
// takes from one call can be compared with end() from another.
const std::map<std::string, Command>& Commands() {
    using Args = const std::vector<std::string>&;
    static const std::map<std::string, Command> commands = {
        {"init", {0, [](const CDataFolder& f, Args) { return Init(f); }}},
        {"create-db", {1, [](const CDataFolder& f, Args a) { return CreateDb(f, a[0]); }}},
        {"drop-db", {1, [](const CDataFolder& f, Args a) { return DropDb(f, a[0]); }}},
        {"databases", {0, [](const CDataFolder& f, Args) { return Databases(f); }}},
        {"query", {2, [](const CDataFolder& f, Args a) { return RunOn(f, a[0], a[1], true); }}},
        {"exec", {2, [](const CDataFolder& f, Args a) { return RunOn(f, a[0], a[1], false); }}},
        {"logins", {0, [](const CDataFolder& f, Args) { return Logins(f); }}},
        {"check-login",
         {2, [](const CDataFolder& f, Args a) { return CheckLogin(f, a[0], a[1]); }}},
    };
    return commands;
}

int Main(int argc, char** argv) {
    if (argc < 2) return Fail(kExitUsage, "missing command (see providerctl --help)");
    const std::string name = argv[1];
    // Answered before the data folder is looked up, so help works without one.
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const auto command = Commands().find(name);
    if (command == Commands().end()) {
        return Fail(kExitUsage, "unknown command '" + name + "' (see providerctl --help)");
    }
    // argc is at least 2 here, so the range is valid; with no arguments both ends meet and the
    // vector is empty.
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    // The count must match exactly. An SQL text left unquoted in the shell arrives as several
    // arguments: query DB SELECT 1 gives 3 instead of 2 and ends with the usage code.
    if (arguments.size() != command->second.arguments) {
        return Fail(kExitUsage, name + " takes " + std::to_string(command->second.arguments) +
                                    " argument(s) (see providerctl --help)");
    }
    const CDataFolder folder = CDataFolder::Current();
    if (!folder.IsKnown()) return Fail(kExitFailed, "the data folder cannot be found");
    return command->second.run(folder, arguments);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& error) {
        // An exception escaping main would end the process without the one-line error and the exit
        // code that scripts rely on.
        return Fail(kExitFailed, error.what());
    }
}
