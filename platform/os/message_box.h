// Message boxes go through one hook, so that nothing blocks a headless run. The
// default hook writes "caption: text" (UTF-8) to stderr and to the trace channel
// and answers the box's default button; tests install a recorder. The style and
// result numbers are the Windows ones. Thread-safe.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace os {

enum MessageBoxStyle : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
};

enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
    uintptr_t owner = 0;  // the owner window, 0 for none
    std::string text;     // Windows-1252
    std::string caption;
    unsigned style = MB_OK;
};

using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;

int MessageBox(uintptr_t owner, std::string_view text, std::string_view caption, unsigned style = MB_OK);
// The button a box of this style answers by default.
int defaultButton(unsigned style);
// Installs a hook (an empty one restores the default); answers the previous one.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

}  // namespace os
