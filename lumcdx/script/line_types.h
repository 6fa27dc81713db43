// The line types of a compiled script: the number stored in every line-table
// entry, and the name the debug record prints for it. Plain constants, no state.
#pragma once
#include <string_view>

namespace lumcdx::script {

enum LineType : int {
    kEmptyLine = 0,
    kIf = 1,            // IF; DO CASE with its first CASE
    kElseIf = 2,        // ELSEIF; CASE
    kElse = 3,          // ELSE; OTHERWISE
    kEndIf = 4,         // ENDIF; ENDCASE
    kExit = 6,
    kLoop = 7,
    kWhile = 8,         // DO WHILE; WHILE; the test half of FOR
    kEndDo = 9,         // ENDDO; NEXT
    kReturn = 10,
    kExpression = 15,   // also the start half of FOR
    kParameters = 20,   // header parameter list; PARAMETERS
    kLocal = 21,        // LOCAL, PRIVATE
    kLocalBlock = 22,   // a declaration whose last item is a codeblock literal
    kStatic = 23,
    kStaticBlock = 24,  // never produced
    kGlobal = 25,       // PUBLIC, GLOBAL
    kGlobalBlock = 26,  // never produced
};

inline bool isDeclaration(int type) {
    return type == kParameters || type == kLocal || type == kLocalBlock || type == kStatic || type == kGlobal;
}

// A declaration's initial value text that is a codeblock literal ("{|x| ...}").
bool isBlockLiteralText(std::string_view value);
// A text exactly as the compiler's block wrapper writes it: "{ || " value " }".
bool isWrapperOutput(std::string_view text);
// A stored declaration value that the script's author wrote as a codeblock literal:
// the variable gets the block itself, not its value. The compiler stores such a
// literal with a leading blank when it would otherwise read as wrapper output.
bool isAuthorBlockLiteral(std::string_view stored);

// "Unknown" for a code the table does not hold.
std::string_view lineTypeName(int type);

}  // namespace lumcdx::script
