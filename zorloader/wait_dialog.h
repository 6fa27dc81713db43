// WWAIT, the loader's wait dialog: a modeless dialog of the GUI layer with a
// status line, a progress bar (0 to 100), the program icon and a lower text
// line, in the loader's colours; and TRANSPARENTFIXEDICON, the icon control that
// draws its icon over the dialog's brush. Both are runtime classes (defined by
// registerWaitDialogClasses, once; thread-safe). WaitDialog is the loader's
// handle on one dialog: it also writes the status lines and a progress bar to
// the terminal (stderr) when there is one. Texts are shown with their control
// characters as escapes (shown_text.h). After EndDialog every call has no
// effect. The dialog and its handle belong to the thread that made them.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/runtime/usual.h"

namespace zorloader {

inline constexpr std::string_view kIconModule = "ZorLoader";

// The dialog template "WWAIT", the icon resources (APP_ICO, FILE_EXE, FILE_RPT,
// FILE_DLL, FILE_UNK, FILE_ERR) and the two classes.
void registerWaitDialogClasses();

// DOEVENTS: dispatches the messages that wait, then returns.
void DoEvents();

// MAKEROUNDCNT: rounded corners for a window object (its region becomes the
// outer rectangle cut by a rounded rectangle to the client area's bottom-right
// corner, with ellipses of width by height); nothing for an object without a
// window. MAKEROUND: the same with 35 by 35.
inline constexpr int kRoundCorner = 35;
void MakeRoundCnt(const rt::Usual& window, int width, int height);
void MakeRound(const rt::Usual& window);

// Where the terminal copy of the dialog goes: stderr when it is a terminal,
// unless ZOR_LOADER_TERMINAL says "0" (never) or "1" (always).
std::FILE* terminalFor();

class WaitDialog {
public:
    // Builds the dialog (hidden) and gives the icon control its icon.
    explicit WaitDialog(std::FILE* terminal = terminalFor());
    ~WaitDialog();
    WaitDialog(const WaitDialog&) = delete;
    WaitDialog& operator=(const WaitDialog&) = delete;

    const rt::Usual& object() const { return dialog_; }
    bool open() const;

    void Show();
    void SetTit(std::string_view text);
    void SetProg(std::string_view text);
    void SetProg2(int position);
    void SetTxt(std::string_view text);
    void SetError(std::string_view text);
    void SetIco(int code);
    // Saves the dialog's picture as PNG; false when it is closed or cannot be saved.
    bool Snapshot(const std::string& path);
    void EndDialog();
    // Ends the terminal's progress line, so that a message box's text starts on a line of its own.
    void BreakTerminalLine();

private:
    void send(const char* method, rt::Usual a = {}, rt::Usual b = {});
    void drawTerminalLine();

    rt::Usual dialog_;
    std::FILE* terminal_;
    std::string status_;
    int position_ = 0;
};

}  // namespace zorloader
