/*
 * Turns runtime values into the text used in logs. Numbers go through NTrim, dates through DToC
 * and symbols give their names. Every other kind uses the runtime's string conversion.
 */
#include "zor40/diag/value_text.h"

#include "platform/os/log_file.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/numtext.h"

namespace zor40 {

std::string valueText(const rt::Usual& v) {
    switch (v.kind()) {
        case rt::Kind::Integer:
        case rt::Kind::Float: return rt::NTrim(v).string();
        case rt::Kind::Date: return rt::DToC(v).string();
        case rt::Kind::Symbol: return std::string(v.asSymbol().name());
        default: return rt::asStringText(v);
    }
}

// Joins the log's date and time texts with one blank.
std::string nowText() { return os::logDateText() + " " + os::logTimeText(); }

}  // namespace zor40
