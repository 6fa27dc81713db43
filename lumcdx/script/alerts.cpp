// Alerts and the announcement of runtime errors. An alert is only kept (title,
// CR LF, text) for the caller to read; nothing is displayed.
#include <string>

#include "lumcdx/script/script.h"
#include "lumcdx/script/script_state.h"
#include "platform/runtime/error.h"

namespace lumcdx {
namespace {

// Ends the title line of a kept alert and separates the blocks of an announced error's body.
constexpr std::string_view kCRLF = "\r\n";

// A number field of an error in digits; "???" when the error has none.
std::string numberOrUnknown(const rt::Usual& v) {
    if (!v.isNumeric() || v.toInt64() == 0) return "???";
    return std::to_string(v.toInt64());
}

std::string textOrUnknown(const rt::Usual& v) {
    if (!v.isString() || v.str().empty()) return "???";
    return v.string();
}

// Numbers become digits and strings are kept as they are; anything else, such as NIL before any
// line has run, gives "Line #0".
std::string lineNumberText(const rt::Usual& v) {
    if (v.isNumeric()) return std::to_string(v.toInt64());
    return v.isString() ? v.string() : std::string("0");
}

}  // namespace

void VOSAlert(const rt::Usual& title, const rt::Usual& text) {
    std::string t = "Alert";
    std::string body = "RAVuriri alert message";
    // With only one string given, it becomes the body and the title stays "Alert"; with none, both
    // defaults stand.
    if (title.isString() && text.isString()) {
        t = title.string();
        body = text.string();
    } else if (title.isString()) {
        body = title.string();
    } else if (text.isString()) {
        body = text.string();
    }
    // Replaces any earlier alert, so only the latest one can be read back.
    script::state().lastAlert = t + std::string(kCRLF) + body;
}

void VOSAnnounceError(const rt::Usual& error, const rt::Usual& message, const rt::Usual& text) {
    rt::ObjectRef err = error.objectRef();
    std::string title = "Syntax Error found on Line #" + lineNumberText(script::state().lastLineNo);
    std::string body;
    // Only a severity above 1 reads as "Error"; any other value reads as "Warning".
    body += rt::errGet(err, "SEVERITY").toInt64() > 1 ? "Error " : "Warning ";
    body += textOrUnknown(rt::errGet(err, "SUBSYSTEM"));
    body += "/" + numberOrUnknown(rt::errGet(err, "SUBCODE"));
    body += kCRLF;
    body += " /" + textOrUnknown(rt::errGet(err, "SUBCODETEXT"));
    rt::Usual description = rt::errGet(err, "DESCRIPTION");
    if (description.isString() && !description.str().empty()) body += "  " + description.string();
    rt::Usual fileName = rt::errGet(err, "FILENAME");
    rt::Usual operation = rt::errGet(err, "OPERATION");
    // A non-empty file name wins over the operation; with neither, nothing is added after the
    // description.
    if (fileName.isString() && !fileName.str().empty()) body += ": " + fileName.string();
    else if (operation.isString() && !operation.str().empty()) body += ": " + operation.string();
    body += kCRLF;
    body += kCRLF;
    // The CR LF separators are still added when the message or text is not a string, so the body
    // keeps the same line layout.
    body += message.isString() ? message.str() : std::string_view();
    body += kCRLF;
    body += text.isString() ? text.str() : std::string_view();
    VOSAlert(rt::Usual(title), rt::Usual(body));
}

// A non-numeric count gives one CR LF, and zero or a negative count gives an empty string. Output
// is capped at a million pairs.
std::string VOSCRLF(const rt::Usual& count) {
    long long n = count.isNumeric() ? count.toInt64() : 1;
    std::string out;
    for (long long i = 0; i < n && i < 1000000; ++i) out += kCRLF;
    return out;
}

std::string PeekVOSLastAlert() { return script::state().lastAlert; }

// The text is cleared after the move so the kept alert is reliably empty afterwards.
std::string TakeVOSLastAlert() {
    std::string a = std::move(script::state().lastAlert);
    script::state().lastAlert.clear();
    return a;
}

}  // namespace lumcdx
