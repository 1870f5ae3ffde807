/*
 * Shortens views only; the characters they point to are neither copied nor changed.
 */
#include "ledgerhub/net/TextCut.h"

#include "ledgerhub/platform/Text.h"

namespace ledgerhub::net {

std::u16string_view CutText(std::u16string_view text, std::size_t maxUnits) {
    text = text.substr(0, text.find(u'\0'));
    if (text.size() <= maxUnits) return text;
    std::size_t size = maxUnits;
    // A high surrogate in the last kept place would lose its partner, so it goes too.
    if (size > 0 && platform::IsHighSurrogate(text[size - 1])) --size;
    return text.substr(0, size);
}

void FitTexts(std::initializer_list<std::u16string_view*> cutOrder, std::size_t budget) {
    std::size_t total = 0;
    for (const std::u16string_view* text : cutOrder) total += text->size();
    for (std::u16string_view* text : cutOrder) {
        if (total <= budget) return;
        const std::size_t excess = total - budget;
        const std::size_t before = text->size();
        *text = CutText(*text, before > excess ? before - excess : 0);
        // Subtracts what was really cut, which can exceed the excess. Lengths 10 and 5 with budget
        // 8: the first drops to 3, the second stays.
        total -= before - text->size();
    }
}

}  // namespace ledgerhub::net
