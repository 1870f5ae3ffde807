#pragma once
// What ledgerhubctl prints: rows of fields, either lined up under headings for a person or as
// tab-separated lines for a script (--tsv: no headings, tab, line feed, carriage return and
// backslash inside a field written \t, \n, \r and \\). Either way other control characters
// of a field are made visible (VisibleText). No state beyond the rows.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ledgerhub::ctl {

// Columns a terminal gives the UTF-8 text: two for CJK and full-width characters.
std::size_t DisplayWidth(std::string_view text);

class CTable {
public:
    // Headings that are all empty are not printed.
    explicit CTable(std::vector<std::string> headings);
    void AddRow(std::vector<std::string> fields);
    bool Empty() const { return m_rows.empty(); }
    void Print(std::ostream& out, bool tsv) const;

private:
    std::vector<std::string> m_headings;
    std::vector<std::vector<std::string>> m_rows;
};

}  // namespace ledgerhub::ctl
