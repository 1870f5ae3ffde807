/*
 * Fills a new database through a handle the caller has opened. CreateFileList writes the two
 * sysfiles rows; CreateStoreSchema creates the store tables, records the version and stores the
 * cost procedure as text, which is compiled when the procedure is run. Both stop at the first
 * failing step and return false. Neither opens a transaction, so undoing a partial result is up to
 * the caller.
 */
#include "provider/StoreSchema.h"

#include "provider/SqliteHandle.h"

namespace ledgerhub::provider {

namespace {

// Executed as one batch. The NOCASE key of sysprocedures makes procedure lookups ignore ASCII
// case, and tblStock is keyed by product, so a product has at most one stock row.
constexpr const char* kStoreTables = R"sql(
CREATE TABLE sysprocedures(
    name TEXT PRIMARY KEY COLLATE NOCASE,
    parameters TEXT NOT NULL,  -- comma-separated @names, bound by position
    body TEXT NOT NULL);
CREATE TABLE tblUpdate(ID INTEGER PRIMARY KEY, dbversion TEXT NOT NULL);
CREATE TABLE tblOperateInfo(
    ID INTEGER PRIMARY KEY, Code TEXT NOT NULL, Flag INTEGER NOT NULL, Info TEXT,
    Time TEXT NOT NULL);
CREATE TABLE tblProduct(
    ID INTEGER PRIMARY KEY, Code TEXT NOT NULL UNIQUE, Name TEXT NOT NULL,
    CostPrice REAL NOT NULL DEFAULT 0);
CREATE TABLE tblStockIn(
    ID INTEGER PRIMARY KEY, ProductID INTEGER NOT NULL REFERENCES tblProduct(ID),
    InDate TEXT NOT NULL, Quantity REAL NOT NULL, UnitPrice REAL NOT NULL, Note TEXT);
CREATE INDEX ixStockInProduct ON tblStockIn(ProductID, InDate);
CREATE TABLE tblStock(
    ProductID INTEGER PRIMARY KEY REFERENCES tblProduct(ID),
    Quantity REAL NOT NULL DEFAULT 0, CostAmount REAL NOT NULL DEFAULT 0);
)sql";

// proc_CaculateCostAll @Year, @Month: the weighted average unit cost of each product over its
// stock-in rows dated up to the end of that month (all rows when the month is not 1-12 or the
// year not above 0), and the stock on hand valued at that cost. A product without stock-in rows
// keeps its cost.
constexpr const char* kCostProcedure = R"sql(
UPDATE tblProduct SET CostPrice = COALESCE((
    SELECT SUM(s.Quantity * s.UnitPrice) / SUM(s.Quantity) FROM tblStockIn s
    WHERE s.ProductID = tblProduct.ID
      AND (@Year <= 0 OR @Month NOT BETWEEN 1 AND 12
           OR s.InDate < date(printf('%04d-%02d-01', @Year, @Month), '+1 month'))
    HAVING SUM(s.Quantity) > 0), CostPrice);
DELETE FROM tblStock;
INSERT INTO tblStock(ProductID, Quantity, CostAmount)
    SELECT p.ID, COALESCE(SUM(s.Quantity), 0), COALESCE(SUM(s.Quantity), 0) * p.CostPrice
    FROM tblProduct p LEFT JOIN tblStockIn s ON s.ProductID = p.ID
      AND (@Year <= 0 OR @Month NOT BETWEEN 1 AND 12
           OR s.InDate < date(printf('%04d-%02d-01', @Year, @Month), '+1 month'))
    GROUP BY p.ID;
)sql";

}  // namespace

bool CreateFileList(sqlite3* db, std::string_view database, const std::string& dataFile,
                    const std::string& logFile) {
    // There is no IF NOT EXISTS, so a database that already has sysfiles makes this fail and keeps
    // its rows.
    if (sqlite3_exec(db,
                     "CREATE TABLE sysfiles(fileid INTEGER PRIMARY KEY, "
                     "name TEXT NOT NULL COLLATE NOCASE, filename TEXT NOT NULL)",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    // Both rows go in with one INSERT, so they are stored together or not at all. For "VRN_Data"
    // they are (1, "VRN_Data", dataFile) and (2, "VRN_Data_Log", logFile).
    CSqliteStatement insert(db, "INSERT INTO sysfiles VALUES(?1, ?2, ?3), (?4, ?5, ?6)");
    insert.Bind(1, std::int64_t{kDataFileId}).Bind(2, database).Bind(3, dataFile);
    insert.Bind(4, std::int64_t{kLogFileId}).Bind(5, std::string(database) + "_Log");
    insert.Bind(6, logFile);
    return insert.Run();
}

bool CreateStoreSchema(sqlite3* db) {
    if (sqlite3_exec(db, kStoreTables, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    CSqliteStatement version(db, "INSERT INTO tblUpdate(dbversion) VALUES(?1)");
    if (!version.Bind(1, kStoreVersion).Run()) return false;
    // The order of the list is the calling order: with arguments 2024, 5 the body sees @Year =
    // 2024 and @Month = 5. The names must match those used in the body.
    CSqliteStatement procedure(db, "INSERT INTO sysprocedures VALUES(?1, ?2, ?3)");
    procedure.Bind(1, std::string_view("proc_CaculateCostAll"))
        .Bind(2, std::string_view("@Year,@Month"));
    // Stock-ins of 10 at 2.00 and 30 at 4.00 give a cost of 140 / 40 = 3.50, and a stock row of 40
    // worth 140. The cost update has to precede the refill of tblStock, which reads the new
    // CostPrice. For 2024 and 12 the bound is InDate < '2025-01-01', a text comparison that relies
    // on dates written year first.
    return procedure.Bind(3, std::string_view(kCostProcedure)).Run();
}

}  // namespace ledgerhub::provider
