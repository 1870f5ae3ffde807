/*
 * Walks from the document element down to one attribute; the result starts empty, so a failed load
 * or a missing element simply skips the assignment.
 */
#include "ledgerhub/version/UpdateDescriptor.h"

#include "ledgerhub/basecontrol/Markup.h"

namespace ledgerhub::version {

std::u16string ReadUpdateVersion(const std::string& workFolder) {
    std::u16string version;
    basecontrol::CMarkup markup;
    if (markup.Load(workFolder + std::string(kUpdateDescriptorName)) &&
        markup.FindElem(u"update")) {
        markup.IntoElem();
        if (markup.FindElem(u"version")) version = markup.GetAttrib(u"ver");
        markup.OutOfElem();
    }
    return version;
}

}  // namespace ledgerhub::version
