#include "provider/IntegrityCheck.h"

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "provider/CheckPlan.h"
#include "provider/Connection.h"
#include "provider/DatabaseRegistry.h"
#include "provider/EntryHash.h"
#include "provider/IndexDigest.h"

namespace ledgerhub::provider {

namespace {

// One reader a core: the checks are independent reads of the same pages.
constexpr int kReaders = 2;

struct ReaderClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using CReader = std::unique_ptr<sqlite3, ReaderClose>;

// A connection of the check's own, in a read transaction until it closes. While any reader
// holds the file's shared lock nobody can commit, so all of them read the same database. It is
// opened for writing because SQLite drops a schema's CHECK constraints on a read-only one, and
// then neither check evaluates them; query_only keeps it from writing. The whole file is mapped:
// the scans then read the page cache where it is, without copies.
CReader OpenReader(const std::string& path, int busyTimeoutMs, std::string& error) {
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    CReader reader(db);
    if (opened != SQLITE_OK) {
        error = db == nullptr ? "out of memory" : sqlite3_errmsg(db);
        return nullptr;
    }
    if (sqlite3_db_readonly(db, "main") != 0) {
        error = "the database file is not writable, so its CHECK constraints cannot be checked";
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    std::error_code unknown;
    const auto size = std::filesystem::file_size(path, unknown);
    const std::string begin =
        "PRAGMA query_only = 1; PRAGMA mmap_size = " + std::to_string(unknown ? 0 : size) +
        "; BEGIN; PRAGMA main.schema_version;";
    if (sqlite3_exec(db, begin.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return nullptr;
    }
    return reader;
}

// The rows of quick_check or integrity_check but "ok"; damage that stops it is a finding too.
bool CollectFindings(sqlite3* db, CSqliteStatement& check, std::vector<std::string>& findings,
                     std::string& error) {
    int step = SQLITE_ROW;
    while ((step = check.Step()) == SQLITE_ROW) {
        std::string finding = check.Text(0);
        if (finding != "ok") findings.push_back(std::move(finding));
    }
    if (step == SQLITE_DONE) return true;
    if ((step & 0xff) == SQLITE_CORRUPT) {
        findings.push_back(sqlite3_errmsg(db));
        return true;
    }
    error = sqlite3_errmsg(db);
    return false;
}

// Everything but index contents and unique keys.
bool QuickCheck(sqlite3* db, std::vector<std::string>& findings, std::string& error) {
    CSqliteStatement check(db, "SELECT quick_check FROM pragma_quick_check");
    return CollectFindings(db, check, findings, error);
}

bool CheckTableWhole(sqlite3* db, const std::string& table, std::vector<std::string>& findings,
                     std::string& error) {
    CSqliteStatement check(db, "SELECT integrity_check FROM pragma_integrity_check(?1)");
    check.Bind(1, table);
    return CollectFindings(db, check, findings, error);
}

using CheckTask = std::function<bool(sqlite3* db, std::string& error)>;

// Each task once, on whichever reader is free; the first failure stops the rest. Without a
// second thread the first reader runs them all.
bool RunTasks(const std::vector<CheckTask>& tasks, const std::vector<CReader>& readers,
              std::string& error) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::string> errors(readers.size());
    const auto work = [&](std::size_t reader) {
        try {
            for (std::size_t task = next++; task < tasks.size() && !failed; task = next++) {
                if (!tasks[task](readers[reader].get(), errors[reader])) failed = true;
            }
        } catch (const std::exception& thrown) {
            errors[reader] = thrown.what();
            failed = true;
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t reader = 1; reader < readers.size(); ++reader) {
        try {
            helpers.emplace_back(work, reader);
        } catch (const std::system_error&) {
            break;
        }
    }
    work(0);
    for (std::thread& helper : helpers) helper.join();
    for (const std::string& reason : errors) {
        if (!reason.empty()) error = reason;
    }
    if (failed && error.empty()) error = "the check failed";
    return !failed;
}

// What the scans of one table found; for a table left to integrity_check, its findings.
struct TableScans {
    ScanOutcome rows;
    std::vector<ScanOutcome> indexes;
};

std::vector<CheckTask> PlanTasks(const CCheckPlan& plan, const HashKey& key,
                                 std::vector<std::string>& quickFindings,
                                 std::vector<TableScans>& scans) {
    std::vector<CheckTask> tasks;
    // The longest first, so the other reader works through the scans meanwhile.
    tasks.push_back([findings = &quickFindings](sqlite3* db, std::string& error) {
        return QuickCheck(db, *findings, error);
    });
    scans.resize(plan.Tables().size());
    for (std::size_t at = 0; at < scans.size(); ++at) {
        const CheckedTable* table = &plan.Tables()[at];
        TableScans* found = &scans[at];
        if (!table->scanned) {
            tasks.push_back([table, found](sqlite3* db, std::string& error) {
                return CheckTableWhole(db, table->name, found->rows.findings, error);
            });
            continue;
        }
        tasks.push_back([table, found, key](sqlite3* db, std::string& error) {
            return DigestTableRows(db, *table, key, found->rows, error);
        });
        found->indexes.resize(table->indexes.size());
        for (std::size_t index = 0; index < table->indexes.size(); ++index) {
            tasks.push_back([table, found, index, key](sqlite3* db, std::string& error) {
                return DigestIndexEntries(db, *table, table->indexes[index], key,
                                          found->indexes[index], error);
            });
        }
    }
    return tasks;
}

std::string Report(const CCheckPlan& plan, std::vector<std::string> findings,
                   const std::vector<TableScans>& scans) {
    for (std::size_t at = 0; at < scans.size(); ++at) {
        const CheckedTable& table = plan.Tables()[at];
        const TableScans& found = scans[at];
        findings.insert(findings.end(), found.rows.findings.begin(), found.rows.findings.end());
        for (std::size_t index = 0; index < found.indexes.size(); ++index) {
            const ScanOutcome& entries = found.indexes[index];
            findings.insert(findings.end(), entries.findings.begin(), entries.findings.end());
            // A scan that damage stopped has said so already.
            if (found.rows.digests.empty() || entries.digests.empty()) continue;
            CompareDigests(table, table.indexes[index], found.rows.digests[index],
                           entries.digests.front(), findings);
        }
    }
    if (findings.empty()) return "ok";
    std::string text;
    for (const std::string& finding : findings) {
        if (!text.empty()) text += '\n';
        text += finding;
    }
    return text;
}

}  // namespace

bool CheckDatabaseIntegrity(const CDataFolder& folder, std::string_view database,
                            const RowSink& sink, std::string& error) {
    const auto connection = CConnection::Open(folder, database, ConnectionIdentity{});
    if (!connection) {
        error = "no online database of that name";
        return false;
    }
    // Held shared like any statement's, so a drop or restore waits for the check to end; the
    // readers close before either is let go.
    std::shared_lock use(connection->State().use);
    if (!connection->IsCurrent()) {
        error = "the database was replaced meanwhile";
        return false;
    }
    // One read's turn for all the readers: a turn each could queue behind a writer that waits
    // for the first one.
    const CDatabaseTurn turn(connection->State(), connection->Handle(), false);
    // A read on the database's own connection rolls back what a crashed writer left behind,
    // under the database's turn, before any reader opens the file.
    if (sqlite3_exec(connection->Handle(), "SELECT count(*) FROM main.sqlite_schema", nullptr,
                     nullptr, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(connection->Handle());
        return false;
    }
    const std::string path = sqlite3_db_filename(connection->Handle(), "main");
    std::vector<CReader> readers;
    readers.push_back(OpenReader(path, kBusyTimeoutMs, error));
    if (!readers.front()) return false;
    // Fewer readers only take longer. While the first one reads, only a writer of another
    // process that queued for the file meanwhile can keep the others out, and it waits for the
    // check to end: no use waiting for it.
    for (int reader = 1; reader < kReaders; ++reader) {
        std::string ignored;
        auto another = OpenReader(path, 0, ignored);
        if (!another) break;
        readers.push_back(std::move(another));
    }
    const auto plan = CCheckPlan::Read(readers.front().get(), error);
    if (!plan) return false;
    // Drawn for this check alone: damage cannot be made to cancel out in a digest.
    const auto key = NewHashKey();
    if (!key) {
        error = "no random key for the check";
        return false;
    }
    std::vector<std::string> quickFindings;
    std::vector<TableScans> scans;
    if (!RunTasks(PlanTasks(*plan, *key, quickFindings, scans), readers, error)) return false;
    // The sink reads rows of a statement: the report as one.
    CSqliteStatement row(readers.front().get(), "SELECT ?1");
    row.Bind(1, Report(*plan, std::move(quickFindings), scans));
    if (row.Step() != SQLITE_ROW) {
        error = sqlite3_errmsg(readers.front().get());
        return false;
    }
    if (sink) sink(row.Get());
    return true;
}

}  // namespace ledgerhub::provider
