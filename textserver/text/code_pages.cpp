#include "textserver/text/code_pages.h"

#include "platform/os/code_page.h"
#include "textserver/textserver.h"

namespace textserver {

std::string codePageTrouble(uint32_t codePage) {
    if (!os::iconvCodePageName(codePage)) return "no code page " + std::to_string(codePage);
    if (!os::toWide(codePage, "A")) return "no converter for code page " + std::to_string(codePage);
    return {};
}

std::string ConvertFromCodePageToCodePage(std::string_view text, uint32_t from, uint32_t to) {
    if (text.empty()) return {};
    // An odd trailing byte of UTF-16 is a byte without a character.
    bool strayByte = from == os::CP_UTF16LE && text.size() % 2 == 1;
    if (strayByte) text.remove_suffix(1);
    auto wide = os::toWide(from, text);
    if (wide && strayByte) *wide += u'\xFFFD';
    auto out = wide ? os::fromWide(to, *wide) : std::nullopt;
    if (!out) {
        std::string why = codePageTrouble(wide ? to : from);
        XQOut(rt::Usual("CONVERTFROMCODEPAGETOCODEPAGE: " + (why.empty() ? "conversion failed" : why)));
        return {};
    }
    return *out;
}

}  // namespace textserver
