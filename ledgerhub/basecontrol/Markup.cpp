/*
 * Reads a whole XML file into a tree and walks it forward with two cursors: the parent whose
 * children are searched, and the current element among them. After a successful Load, FindElem
 * moves the current element along, IntoElem and OutOfElem change the level, and GetAttrib reads
 * where the cursor stands. Text in a Chinese code page is turned into UTF-8 before the parse.
 */
#include "ledgerhub/basecontrol/Markup.h"

#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/Text.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace ledgerhub::basecontrol {

namespace {

// Far beyond any descriptor the system reads; a longer file is cut and so fails to parse.
constexpr std::size_t kMaxDocumentBytes = 16 << 20;

// The encoding the XML declaration names, in lower case; empty without one.
std::string DeclaredEncoding(std::string_view document) {
    constexpr std::string_view kStart = "<?xml";
    if (!document.starts_with(kStart)) return {};
    // Without a "?>" the search runs over the whole document.
    const std::string_view declaration = document.substr(0, document.find("?>"));
    constexpr std::string_view kName = "encoding";
    std::size_t at = declaration.find(kName, kStart.size());
    if (at == std::string_view::npos) return {};
    at = declaration.find_first_not_of(" \t\r\n", at + kName.size());
    if (at == std::string_view::npos || declaration[at] != '=') return {};
    at = declaration.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string_view::npos || (declaration[at] != '"' && declaration[at] != '\''))
        return {};
    const std::size_t end = declaration.find(declaration[at], at + 1);
    if (end == std::string_view::npos) return {};
    return platform::LowerAscii(declaration.substr(at + 1, end - at - 1));
}

// The XML parser knows only the Unicode encodings and Latin-1; descriptors written on Chinese
// Windows in the ANSI code page say so in their declaration.
bool IsChineseCodePage(const std::string& encoding) {
    return encoding == "gbk" || encoding == "gb2312" || encoding == "gb18030";
}

}  // namespace

bool CMarkup::Load(const std::string& path) {
    // Cleared first, so that after a failed load searches find nothing instead of using nodes of
    // the earlier document.
    m_parent = {};
    m_current = {};
    std::optional<std::string> document = platform::ReadPlainFile(path, kMaxDocumentBytes);
    if (!document) return false;
    pugi::xml_encoding encoding = pugi::encoding_auto;
    if (IsChineseCodePage(DeclaredEncoding(*document))) {
        document = platform::WideToUtf8(platform::AnsiToWide(*document));
        // The converted text still declares its old encoding, so UTF-8 is stated rather than
        // detected.
        encoding = pugi::encoding_utf8;
    }
    if (!m_document.load_buffer(document->data(), document->size(), pugi::parse_default, encoding))
        return false;
    m_parent = m_document;
    return true;
}

bool CMarkup::FindElem(std::u16string_view name) {
    if (!m_parent) return false;
    const std::string wanted = platform::WideToUtf8(name);
    // No current element, as after Load or IntoElem, means starting at the first child; otherwise
    // the search goes on behind the current one, so repeated calls list same-named siblings.
    pugi::xml_node node = m_current ? m_current.next_sibling() : m_parent.first_child();
    for (; node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element) continue;
        if (wanted.empty() || wanted == node.name()) {
            m_current = node;
            return true;
        }
    }
    return false;
}

bool CMarkup::IntoElem() {
    if (!m_current) return false;
    m_parent = m_current;
    m_current = {};
    return true;
}

bool CMarkup::OutOfElem() {
    if (!m_parent || m_parent == m_document) return false;
    // The element just left becomes current, so the next FindElem goes on with its following
    // sibling.
    m_current = m_parent;
    m_parent = m_parent.parent();
    return true;
}

std::u16string CMarkup::GetAttrib(std::u16string_view name) const {
    if (!m_current) return {};
    const std::string wanted = platform::WideToUtf8(name);
    return platform::Utf8ToWide(m_current.attribute(wanted.c_str()).value());
}

}  // namespace ledgerhub::basecontrol
