// Declaration lines of the script compiler: PARAMETERS, LOCAL, PRIVATE, STATIC,
// PUBLIC and GLOBAL, items separated by "," outside brackets and string literals.
#include "lumcdx/script/compiler_internal.h"
#include "lumcdx/script/line_types.h"
#include "lumcdx/script/source_scan.h"
#include "platform/runtime/text.h"

namespace lumcdx::script {
bool isBlockLiteralText(std::string_view value) {
    std::string_view t = rt::trimView(value);
    return t.substr(0, 2) == "{|" || t.substr(0, 3) == "{ |";
}

bool isWrapperOutput(std::string_view text) {
    return text.size() >= 7 && text.substr(0, 5) == "{ || " && text.substr(text.size() - 2) == " }";
}

bool isAuthorBlockLiteral(std::string_view stored) {
    return isBlockLiteralText(stored) && !isWrapperOutput(stored);
}

void compileDeclaration(std::string_view keyword, std::string_view text, int line, rt::Array& table) {
    std::string items(text.substr(text.find(' ') + 1));
    items += ',';
    rt::Array list;
    int lastKind = kLocal;
    std::string_view rest = items;
    for (size_t sep; (sep = findTopLevel(rest, ",")) != npos; rest.remove_prefix(sep + 1)) {
        std::string_view item = rt::trimView(rest.substr(0, sep));
        if (keyword == "PARAMETERS") {
            list.push_back(rt::Usual(item));
            continue;
        }
        size_t assign = item.find(":=");
        if (assign == npos) {
            list.push_back(rt::Usual(rt::Array{rt::Usual(item), rt::Usual("{ || NIL }")}));
            lastKind = kLocal;
            continue;
        }
        std::string_view name = rt::trimView(item.substr(0, assign));
        std::string_view value = item.substr(assign + 2);
        lastKind = isBlockLiteralText(value) ? kLocalBlock : kLocal;
        std::string stored = lastKind == kLocalBlock ? std::string(value) : wrapBlock(value);
        // "f:={ || 1 }" would read back exactly like the wrapped value "f:=1"; the
        // blank keeps it a literal and changes nothing of the block it compiles to.
        if (lastKind == kLocalBlock && isWrapperOutput(stored)) stored.insert(0, 1, ' ');
        list.push_back(rt::Usual(rt::Array{rt::Usual(name), rt::Usual(stored)}));
    }
    int type = kLocal;
    if (keyword == "PARAMETERS") type = kParameters;
    else if (lastKind == kLocalBlock) type = kLocalBlock;
    else if (keyword == "STATIC") type = kStatic;
    else if (keyword == "PUBLIC" || keyword == "GLOBAL") type = kGlobal;
    table.push_back(makeEntry(type, rt::Usual(list), line));
}

}  // namespace lumcdx::script
