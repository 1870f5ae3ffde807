#pragma once
// The rows the store benchmarks fill a store database with: what a store's own tables hold
// (products, stock-in lines of purchase orders, the operation log), or random blobs that no
// compressor can shrink. Statements only, so each benchmark runs them its own way (through the
// provider in process, or providerctl). Safe to call from any thread.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ledgerhub::bench {

enum class StoreRows {
    Store,           // a store's own rows, as compressible as a real store's
    Incompressible,  // stock-in lines whose notes are random blobs
};

namespace fill {

inline constexpr int kProducts = 8000;
// About 10 MB a batch, so the file ends close to the size asked for.
inline constexpr std::int64_t kStockInPerBatch = 100000;
inline constexpr std::int64_t kOperationsPerBatch = 50000;
// One row to a page, about 12 MB a statement.
inline constexpr std::int64_t kBlobRowsPerBatch = 3000;
inline constexpr int kBlobBytes = 4000;

// CASE (selector) WHEN 0 THEN words[0] ... END: a word chosen per row.
inline std::string Pick(std::string_view selector, std::initializer_list<std::string_view> words) {
    std::string sql = "case (" + std::string(selector) + ") % " + std::to_string(words.size());
    int index = 0;
    for (const std::string_view word : words) {
        sql += " when " + std::to_string(index++) + " then ";
        // Words that are SQL (a printf call) start with a parenthesis; the rest are literals.
        if (word.starts_with('(')) {
            sql += word;
            continue;
        }
        sql += '\'';
        for (const char c : word) sql += c == '\'' ? std::string("''") : std::string(1, c);
        sql += '\'';
    }
    return sql + " end";
}

// Rows first..first + count - 1, each with its own random r; rows: columns from i and r.
inline std::string Numbered(std::int64_t first, std::int64_t count, std::string_view insert,
                            std::string_view rows) {
    return "with recursive n(i, r) as (select " + std::to_string(first) +
           ", abs(random()) union all select i + 1, abs(random()) from n where i < " +
           std::to_string(first + count - 1) + ") " + std::string(insert) + " select " +
           std::string(rows) + " from n";
}

// Products with barcodes, named by brand, kind and pack, three in four in Chinese and the rest in
// Latin letters; list costs from 0.20 to 150.19.
inline std::string ProductStatement() {
    const std::string chinese =
        Pick("r", {"康师傅", "统一",   "伊利",   "蒙牛",     "农夫山泉", "娃哈哈",
                   "旺旺",   "达利园", "洽洽",   "三只松鼠", "良品铺子", "金龙鱼",
                   "海天",   "李锦记", "老干妈", "雀巢",     "青岛",     "雪花",
                   "立白",   "蓝月亮", "心相印", "维达",     "六神",     "云南白药"}) +
        " || " +
        Pick("r / 24", {"红烧牛肉面", "老坛酸菜面", "纯牛奶", "酸奶",   "矿泉水",   "八宝粥",
                        "苏打饼干",   "薯片",       "香瓜子", "花生油", "生抽酱油", "蚝油",
                        "辣椒酱",     "速溶咖啡",   "可乐",   "啤酒",   "洗衣液",   "洗洁精",
                        "抽纸",       "卷纸",       "香皂",   "沐浴露", "牙膏",     "火腿肠",
                        "绿茶",       "冰红茶",     "橙汁",   "大米",   "挂面"});
    const std::string latin =
        Pick("r", {"Nestle",           "Coca-Cola", "Pepsi",   "Lipton",    "Oreo",     "Pringles",
                   "Colgate",          "Dove",      "Heinz",   "Kellogg's", "Lay's",    "Nescafe",
                   "Danone",           "Evian",     "Ferrero", "Snickers",  "Red Bull", "Tide",
                   "Head & Shoulders", "Knorr"}) +
        " || ' ' || " +
        Pick("r / 24", {"Instant Coffee", "Cola", "Green Tea", "Sandwich Cookies", "Potato Crisps",
                        "Toothpaste", "Body Wash", "Tomato Ketchup", "Corn Flakes", "Mineral Water",
                        "Strawberry Yogurt", "Milk Chocolate", "Energy Drink", "Laundry Liquid",
                        "Shampoo", "Chicken Soup"});
    const std::string pack =
        Pick("r / 720", {"500ml", "250ml×12", "1.5L", "120g", "5L", "350g", "24罐", "10包", "整箱",
                         "袋装", "礼盒装", "330ml×6", "1kg", "200g×3"});
    return Numbered(1, kProducts, "insert into tblProduct(ID, Code, Name, CostPrice)",
                    "i, printf('69%05d%05d%d', 10000 + i / 40 * 37 % 90000, i, i * 7 % 10), "
                    "case when i % 4 = 0 then " +
                        latin + " else " + chinese + " end || ' ' || " + pack +
                        ", round((r / 10080 % 15000 + 20) / 100.0, 2)");
}

// Stock-in lines in date order, a thousand a day, the popular products far more often; whole
// quantities in packs or weights with one decimal, the product's cost or a discount on it, and
// a note on one line in two: a purchase order's number or a short phrase.
inline std::string StockInStatement(std::int64_t batch) {
    const std::string products = std::to_string(kProducts);
    const std::string product = "(1 + (r % " + products + ") * (r / " + products + " % " +
                                products + ") / " + products + ")";
    const std::string quantity =
        Pick("r / 64000000",
             {"(1)", "(6)", "(12)", "(24)", "(48)", "(round(r / 512000000 % 200 / 10.0 + 0.5, 1))",
              "(r / 512000000 % 60 + 1)", "(r / 512000000 % 60 + 1)"});
    const std::string note =
        "case when r / 1024000000000 % 2 = 0 then '' else " +
        Pick("r / 2048000000000",
             {"供应商直送", "补货", "促销备货", "退货重入库", "赠品入库", "临期商品，优先销售",
              "节日备货", "调拨自总店", "Delivery short by 2 cases", "Invoice to follow",
              "外箱破损", "按合同价入库", "(printf('采购单 CG%07d', i / 25))",
              "(printf('采购单 CG%07d', i / 25))", "(printf('PO %07d', i / 25))"}) +
        " end";
    return Numbered(batch * kStockInPerBatch + 1, kStockInPerBatch,
                    "insert into tblStockIn(ProductID, InDate, Quantity, UnitPrice, Note)",
                    product + ", date('2019-01-01', '+' || (i / 1000) || ' days'), " + quantity +
                        ", round((select CostPrice from tblProduct where ID = " + product +
                        ") * case when r / 102400000000 % 10 = 0 then 0.95 else 1 end, 2), " +
                        note);
}

// The operation log: five hundred entries a day from 08:00, by twelve operators: logins, shift
// ends, approvals, price changes, day ends, members, returns.
inline std::string OperationStatement(std::int64_t batch) {
    const std::string info =
        Pick("r / 240",
             {"(printf('收银员 %04d 登录，机号 POS-%02d', r % 12 + 1, r / 2880 % 6 + 1))",
              "(printf('收银员 %04d 交班，应收现金 %.2f 元，实收 %.2f 元', r % 12 + 1, "
              "r / 2880 % 800000 / 100.0, r / 2880 % 800000 / 100.0))",
              "(printf('入库单 RK%08d 已审核，共 %d 个品项', i / 40, r / 2880 % 30 + 1))",
              "(printf('商品 69%05d%05d 售价由 %.2f 元改为 %.2f 元', 10000 + r / 2880 % 90000, "
              "r / 2880 % 8000, r / 2880 % 3000 / 10.0, r / 2880 % 3000 / 10.0 + 0.5))",
              "(printf('Sale %d voided by supervisor %04d', i * 3, r % 12 + 1))",
              "(printf('日结完成：营业额 %.2f 元，客流 %d 人', r / 2880 % 5000000 / 100.0, "
              "r / 2880 % 900 + 100))",
              "数据库备份完成",
              "(printf('会员 138%08d 积分兑换 %d 分', r / 2880 % 100000000, r / 2880 % 50 * 100))",
              "(printf('Price list updated: %d items', r / 2880 % 200 + 1))",
              "(printf('盘点单 PD%06d 已提交', i / 500))", "Cash drawer opened without a sale",
              "(printf('退货：小票 %d，金额 %.2f 元', i * 3, r / 2880 % 20000 / 100.0))"});
    return Numbered(batch * kOperationsPerBatch + 1, kOperationsPerBatch,
                    "insert into tblOperateInfo(Code, Flag, Info, Time)",
                    "printf('%04d', r % 12 + 1), case when r / 12 % 20 = 0 then 1 else 0 end, " +
                        info +
                        ", datetime('2019-01-01 08:00:00', '+' || (i / 500) || ' days', '+' || "
                        "(i % 500 * 100) || ' seconds')");
}

inline std::string BlobStatement(std::int64_t batch) {
    return Numbered(batch * kBlobRowsPerBatch + 1, kBlobRowsPerBatch,
                    "insert into tblStockIn(ProductID, InDate, Quantity, UnitPrice, Note)",
                    "r % " + std::to_string(kProducts) +
                        " + 1, date('2019-01-01', '+' || (i / 1000) || ' days'), 1, 1.0, "
                        "randomblob(" +
                        std::to_string(kBlobBytes) + ")");
}

}  // namespace fill

// Fills the store database whose data file is dataFile until the file holds at least megabytes;
// run(statement) runs one statement on that database and says whether it succeeded.
template <typename Run>
bool FillStore(const std::string& dataFile, double megabytes, StoreRows rows, Run run) {
    if (!run(fill::ProductStatement())) return false;
    for (std::int64_t batch = 0; std::filesystem::file_size(dataFile) < megabytes * 1e6; ++batch) {
        const bool filled =
            rows == StoreRows::Incompressible
                ? run(fill::BlobStatement(batch))
                : run(fill::StockInStatement(batch)) && run(fill::OperationStatement(batch));
        if (!filled) return false;
    }
    return true;
}

}  // namespace ledgerhub::bench
