/*
 * Checks code page conversion, GUID creation and formatting, and message box handling. The code
 * page tests run a table through convertCodePage and fromWide and sweep every number from 0 to
 * 65535 for a converter name. They also drive MultiByteToWideChar and WideCharToMultiByte through
 * their size-query and no-room cases. Message boxes are checked for the default button each style
 * gives, for a replaceable hook that answers in their place, and for the default hook, which
 * answers without waiting and writes one trace line.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/os/code_page.h"
#include "platform/os/guid.h"
#include "platform/os/last_error.h"
#include "platform/os/message_box.h"
#include "platform/runtime/trace.h"

using namespace os;

TEST(CodePages, ConversionsTable) {
    struct Case {
        std::string in;
        unsigned from, to;
        std::optional<std::string> out;
    } cases[] = {
        {"\xC3\xA9", CP_UTF8, 1252, "\xE9"},
        {"\xE9x", 1252, CP_UTF8, "\xC3\xA9x"},
        {"\x80", 1252, CP_UTF8, "\xE2\x82\xAC"},                   // the euro sign
        {"\x81\x8D", 1252, CP_UTF8, "\xC2\x81\xC2\x8D"},           // holes become C1 controls
        {"\xC2\x81", CP_UTF8, 1252, "\x81"},                       // and come back
        {"\x82", 850, 1252, "\xE9"},                               // e acute in the DOS page
        {"\x82", 437, CP_UTF8, "\xC3\xA9"},
        {"\xE9", 1252, 850, "\x82"},
        {"\xE9", CP_ACP, CP_OEMCP, "\x82"},
        {"\xE2\x82\xAC", CP_UTF8, 850, "?"},                       // no euro in 850
        {"\xE4\xB8\xAD", CP_UTF8, 1252, "?"},
        {"\xF0\x9F\x98\x80", CP_UTF8, 1252, "?"},                  // one character, one "?"
        {"a\xFF" "b", CP_UTF8, CP_UTF8, "a\xEF\xBF\xBD" "b"},      // a bad byte becomes U+FFFD
        {"\xC0\xAF", CP_UTF8, CP_UTF8, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
        {"A\xE9", 1252, CP_UTF16LE, std::string("A\0\xE9\0", 4)},
        {"abc", 1252, 99999, std::nullopt},
    };
    // convertCodePage returns an optional: a string for a known pair of pages, and nullopt when a
    // page number such as 99999 has no converter.
    for (const Case& c : cases) EXPECT_EQ(convertCodePage(c.in, c.from, c.to), c.out) << c.in << " " << c.from;
    bool used = false;
    // fromWide writes the given default character for each character that 1252 lacks and sets
    // used; text with nothing replaced leaves used false.
    EXPECT_EQ(fromWide(1252, u"a\u4E2Db", '#', &used), "a#b");
    EXPECT_TRUE(used);
    fromWide(1252, u"plain", '?', &used);
    EXPECT_FALSE(used);
}

TEST(CodePages, EveryNamedCodePageConverts) {
    // Each number of the table reaches a converter; a number without a name is refused.
    int named = 0;
    // The loop covers all 65536 possible page numbers, so every named page and every refused
    // unnamed one is checked.
    for (unsigned cp = 0; cp <= 65535; ++cp) {
        if (!iconvCodePageName(cp)) {
            EXPECT_FALSE(toWide(cp, "A").has_value()) << cp;
            continue;
        }
        ++named;
        ASSERT_TRUE(toWide(cp, "A").has_value()) << cp << " " << *iconvCodePageName(cp);
        EXPECT_TRUE(fromWide(cp, u"A").has_value()) << cp << " " << *iconvCodePageName(cp);
    }
    EXPECT_GT(named, 100);
    for (unsigned cp : {28591u, 28599u, 28605u, 28606u, 20127u, 10000u, 20866u, 21866u, 1201u, 12000u, 54936u, 50220u,
                        1250u, 1258u, 437u, 850u, 866u, 932u, 936u, 949u, 950u})
        EXPECT_TRUE(iconvCodePageName(cp).has_value()) << cp;
    for (unsigned cp : {2u, 28602u, 99999u, 65002u}) EXPECT_FALSE(iconvCodePageName(cp).has_value()) << cp;
    // The last error is cleared first, so ERROR_INVALID_PARAMETER can only come from the refused
    // toWide for 99999.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(toWide(99999, "A").has_value());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(CodePages, WindowsShapes) {
    const char src[] = "Citt\xE0";
    // With a null output and room 0 the call returns the count it would write: 5 for the 5 input
    // bytes, or 6 when length -1 makes it include the terminator.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, src, 5, nullptr, 0), 5);
    char16_t wide[8] = {};
    EXPECT_EQ(MultiByteToWideChar(1252, 0, src, 5, wide, 8), 5);
    EXPECT_EQ(wide[4], u'\u00E0');
    EXPECT_EQ(MultiByteToWideChar(1252, 0, src, -1, wide, 8), 6);  // with the terminator
    // Room for 4 units is less than the 5 needed, so the call returns 0.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, src, 5, wide, 4), 0);   // no room
    char out[8] = {};
    // UTF-8 needs more bytes than the input had: with the input's length as room, nothing.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 5, out, 5, nullptr, nullptr), 0);
    // The last character, U+00E0, takes two bytes in UTF-8, so 5 units need 6 bytes: a null query
    // reports 6, and room of 8 receives them.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 5, nullptr, 0, nullptr, nullptr), 6);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 5, out, 8, nullptr, nullptr), 6);
    EXPECT_EQ(std::string(out, 6), "Citt\xC3\xA0");
    // A null input pointer fails with 0 even with a positive length.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, nullptr, 3, wide, 8), 0);
}

TEST(Guids, UniqueAndFormatted) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        GUID g;
        ASSERT_TRUE(CoCreateGuid(g));
        std::string text = guidText(g);
        // The 38 characters are two braces, 32 hex digits and four dashes, so the first dash
        // follows the brace and 8 digits at index 9.
        ASSERT_EQ(text.size(), 38u);
        EXPECT_EQ(text[0], '{');
        EXPECT_EQ(text[9], '-');
        // The top four bits of Data3 hold version 4, and masking Data4[0] with 0xC0 must leave
        // 0x80, the two variant bits 10.
        EXPECT_EQ((g.Data3 >> 12), 4);  // a random GUID
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);  // of the standard variant
        // Hex digits come out upper case, so no lowercase a to f may appear.
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
    GUID fixed{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    // Data1, Data2 and Data3 print as their numeric values, then Data4's first two bytes and last
    // six bytes form separate groups.
    EXPECT_EQ(guidText(fixed), "{01020304-0506-0708-090A-0B0C0D0E0F10}");
}

TEST(MessageBoxes, DefaultButtonsAndTheHook) {
    struct Case {
        unsigned style;
        int answer;
    } cases[] = {{MB_OK, IDOK},
                 {MB_OK | MB_ICONERROR, IDOK},
                 {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                 {MB_YESNO, IDYES},
                 {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, IDNO},
                 {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                 {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
                 {MB_RETRYCANCEL, IDRETRY}};
    // defaultButton answers the button named by MB_DEFBUTTONn, counting from the style's first
    // button, or the first button when none is named: MB_ABORTRETRYIGNORE with MB_DEFBUTTON2 gives
    // IDRETRY.
    for (const Case& c : cases) EXPECT_EQ(defaultButton(c.style), c.answer) << c.style;

    std::vector<MessageBoxRequest> seen;
    // The hook takes the box's place: it receives the request with its caption, and its IDNO
    // becomes MessageBox's answer. The previous hook is kept so it can be restored.
    auto prev = setMessageBoxHook([&](const MessageBoxRequest& r) {
        seen.push_back(r);
        return IDNO;
    });
    EXPECT_EQ(MessageBox(0, "Connessione a x\r\nNon Riuscita!", "Loader", MB_OK), IDNO);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Loader");
    setMessageBoxHook(prev);

    // The default hook answers without waiting and traces the box.
    std::vector<std::string> lines;
    auto prevSink = rt::setTraceSink([&](std::string_view l) { lines.emplace_back(l); });
    // With the default hook, MB_YESNO with MB_DEFBUTTON2 answers IDNO, and exactly one line of the
    // form "MessageBox caption: text" reaches the sink, which is restored right after.
    EXPECT_EQ(MessageBox(0, "Il percorso \xE8 assente", "Loader", MB_YESNO | MB_DEFBUTTON2), IDNO);
    rt::setTraceSink(prevSink);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "MessageBox Loader: Il percorso \xE8 assente");
}
