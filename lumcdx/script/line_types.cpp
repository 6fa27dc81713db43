/*
 * Maps a line-type code to the label that the debug record prints. Combined constructs share one
 * label, so IF and DO CASE both read "IF/DO CASE".
 */
#include "lumcdx/script/line_types.h"

namespace lumcdx::script {

std::string_view lineTypeName(int type) {
    switch (type) {
        case kEmptyLine: return "Empty Line";
        case kIf: return "IF/DO CASE";
        case kElseIf: return "ELSEIF/CASE";
        case kElse: return "ELSE/OTHERWISE";
        case kEndIf: return "ENDIF/ENDCASE";
        case kExit: return "EXIT";
        case kLoop: return "LOOP";
        case kWhile: return "DO WHILE/WHILE/FOR";
        case kEndDo: return "ENDDO/NEXT";
        case kReturn: return "RETURN";
        case kExpression: return "Expression";
        case kParameters: return "FUNCTION/PARAMETERS";
        case kLocal: return "Local/Private Variable Declaration";
        case kLocalBlock: return "Code block assigned in Local/Private Variable Declaration";
        case kStatic: return "Static Variable Declaration";
        case kStaticBlock: return "Code block assigned in Static Variable Declaration";
        case kGlobal: return "Global/Public Variable Declaration";
        case kGlobalBlock: return "Code block assigned in Global/Public Variable Declaration";
        // Codes missing from the enum, such as 5 or 11 to 14, fall through to here and read
        // "Unknown".
        default: return "Unknown";
    }
}

}  // namespace lumcdx::script
