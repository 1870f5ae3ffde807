/*
 * Collects rows cut or padded to the number of headings and prints them in one of two forms. The
 * tab-separated form writes each row straight out. The lined-up form first makes every field
 * printable, then measures each column in terminal columns, and only then writes, since the
 * padding depends on the widest field.
 */
#include "ledgerhubctl/Table.h"

#include <algorithm>
#include <utility>

#include "ledgerhub/control/ControlProtocol.h"
#include "ledgerhub/platform/VisibleText.h"

namespace ledgerhub::ctl {

using platform::VisibleText;

namespace {

// Blocks of East Asian characters that terminals draw two columns wide, such as Hangul, CJK
// ideographs and full-width forms.
bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Line breaks would tear a row apart on the screen.
std::string OneLine(std::string text) {
    // Going byte by byte is sound in UTF-8, where bytes below 0x80 never occur inside a longer
    // character.
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return text;
}

}  // namespace

std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length and the mask for its own bits. For E6 88 91 the length is
        // 3 and the mask 0x0F, so c goes 0x6, 0x188, 0x6211: a CJK character, two columns.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        width += IsWide(c) ? 2 : 1;
        i += length;
    }
    return width;
}

CTable::CTable(std::vector<std::string> headings) : m_headings(std::move(headings)) {}

void CTable::AddRow(std::vector<std::string> fields) {
    // Print indexes its widths by column, so no row may have more fields than there are headings;
    // missing fields become empty.
    fields.resize(m_headings.size());
    m_rows.push_back(std::move(fields));
}

void CTable::Print(std::ostream& out, bool tsv) const {
    if (tsv) {
        for (const auto& row : m_rows) {
            // EscapeField comes first, so that a tab inside a field is no longer a raw tab when
            // VisibleText sees it.
            for (std::size_t column = 0; column < row.size(); ++column)
                out << (column == 0 ? "" : "\t") << VisibleText(control::EscapeField(row[column]));
            out << '\n';
        }
        return;
    }
    std::vector<std::vector<std::string>> lines;
    // A table of names and values has no headings to show.
    if (std::any_of(m_headings.begin(), m_headings.end(), [](auto& h) { return !h.empty(); }))
        lines.push_back(m_headings);
    for (const auto& row : m_rows) {
        lines.emplace_back();
        for (const std::string& field : row) lines.back().push_back(VisibleText(OneLine(field)));
    }
    std::vector<std::size_t> widths(m_headings.size(), 0);
    for (const auto& line : lines) {
        for (std::size_t column = 0; column < line.size(); ++column)
            widths[column] = std::max(widths[column], DisplayWidth(line[column]));
    }
    for (const auto& line : lines) {
        std::string text;
        // Padding counts columns, not bytes: in a column 8 wide, a field of two CJK characters
        // takes 4 and gets 8 - 4 + 2 = 6 spaces.
        for (std::size_t column = 0; column < line.size(); ++column) {
            text += line[column];
            if (column + 1 < line.size())
                text.append(widths[column] - DisplayWidth(line[column]) + 2, ' ');
        }
        // An empty last column would leave the padding of the one before it.
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << text << '\n';
    }
}

}  // namespace ledgerhub::ctl
