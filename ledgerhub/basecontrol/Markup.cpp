#include "ledgerhub/basecontrol/Markup.h"

#include "ledgerhub/platform/CodePage.h"

namespace ledgerhub::basecontrol {

bool CMarkup::Load(const std::string& path) {
    m_parent = {};
    m_current = {};
    if (!m_document.load_file(path.c_str())) return false;
    m_parent = m_document;
    return true;
}

bool CMarkup::FindElem(std::u16string_view name) {
    if (!m_parent) return false;
    const std::string wanted = platform::WideToUtf8(name);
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
