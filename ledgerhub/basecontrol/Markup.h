#pragma once
// A forward-reading XML reader over one document: find an element by name at the current level,
// step into it and out again, read its attributes. Use one object from one thread.

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace ledgerhub::basecontrol {

class CMarkup {
public:
    // Loads the file (UTF-8 path); false when it cannot be read, is not a regular file (a link is
    // not followed) or is not well-formed XML.
    // Unicode is recognised as XML does; a declared GBK, GB2312 or GB18030 is read as such.
    bool Load(const std::string& path);
    // Finds the next element of that name after the current one at the current level (any name
    // when empty) and makes it current; false, with nothing changed, when there is none.
    bool FindElem(std::u16string_view name = {});
    // The current element becomes the level searched; false when there is no current element.
    bool IntoElem();
    // Back to the level above, its element current again; false at the top.
    bool OutOfElem();
    // The current element's attribute; empty when absent or when there is no current element.
    std::u16string GetAttrib(std::u16string_view name) const;

private:
    pugi::xml_document m_document;
    pugi::xml_node m_parent;
    pugi::xml_node m_current;
};

}  // namespace ledgerhub::basecontrol
