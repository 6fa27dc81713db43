#include "platform/os/code_page.h"
#include "textserver/textserver.h"

namespace textserver {

std::string ConvertFromCodePageToCodePage(std::string_view text, uint32_t from, uint32_t to) {
    if (text.empty()) return {};
    // An odd trailing byte of UTF-16 is a byte without a character.
    bool strayByte = from == os::CP_UTF16LE && text.size() % 2 == 1;
    if (strayByte) text.remove_suffix(1);
    auto wide = os::toWide(from, text);
    if (!wide) return {};
    if (strayByte) *wide += u'\xFFFD';
    auto out = os::fromWide(to, *wide);
    return out ? *out : std::string();
}

}  // namespace textserver
