// The commands of #RDDSPACE that set the space up:
//   SETDEFAULT()                 the default folder as the client sees it ("\" and the path)
//   SETDEFAULT(folder)           TRUE when the folder lies in the root and becomes the
//                                default folder of table names without a folder
//   SET({{number, value}, ...})  keeps the client's settings; 11 (SET DELETED) also
//                                becomes the setting of the session's table objects; TRUE
//   SETDBENCRYPTION(folder, key) TRUE when the folder lies in the root: the session's
//                                tables of that folder open with the key (a key given
//                                again replaces the older one)
//   DECODEPATH(folder)           the folder as clients reach it from their disks: the
//                                decoded root (TableOptions::decodedRoot) and the path
//                                below it, with a trailing separator; "" for a folder
//                                that does not exist in the root
#include "engine/classes/table_space.h"
#include "engine/net/protocol.h"
#include "engine/tables/keys.h"
#include "engine/tables/paths.h"
#include "engine/tables/record_rows.h"
#include "engine/tables/session_tables.h"
#include "engine/tableserver/table_server.h"
#include "platform/os/path_map.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// The folder a client names, inside the root; nullopt when it leaves it or is no folder.
std::optional<fs::path> folderOf(CallContext& ctx, std::string text) {
    if (text.size() >= 2 && text[1] == ':') text.erase(0, 2);
    for (char& c : text)
        if (c == '\\') c = '/';
    std::optional<fs::path> root = ctx.resolvePath("");
    std::optional<fs::path> literal = ctx.resolvePath(text);
    if (!root || !literal) return std::nullopt;
    fs::path matched = *root;
    for (const fs::path& part : literal->lexically_relative(*root)) {
        if (part == ".") continue;
        std::string found = os::matchNameIgnoringCase(matched.string(), part.string());
        matched /= found.empty() ? part : fs::path(found);
    }
    std::optional<fs::path> folder = ctx.resolvePath(matched.lexically_relative(*root).string());
    std::error_code ec;
    if (!folder || !fs::is_directory(*folder, ec)) return std::nullopt;
    return folder;
}

// The path below the root, "/" separated, "" for the root.
std::string below(CallContext& ctx, const fs::path& folder) {
    std::string rel = folder.lexically_relative(*ctx.resolvePath("")).generic_string();
    return rel == "." ? std::string() : rel;
}

rt::Array setDefault(TableSpace& space, CallContext& ctx, rt::Symbol, const rt::Array& args) {
    if (args.empty() || args.at(0).isNil()) {
        std::string shown = "\\" + space.defaultFolder;
        for (char& c : shown)
            if (c == '/') c = '\\';
        return {rt::Usual(shown)};
    }
    std::optional<fs::path> folder = folderOf(ctx, textOf(args.at(0)));
    if (!folder) return {rt::Usual(false)};
    space.defaultFolder = below(ctx, *folder);
    return {rt::Usual(true)};
}

rt::Array setSettings(TableSpace& space, CallContext&, rt::Symbol method, const rt::Array& args) {
    if (!args.at(0).isArray()) throw ServerError(proto::kErrBadArgument, "A list of settings is expected", method);
    for (const rt::Usual& pair : args.at(0).array()) {
        rt::Array p = pair.isArray() ? pair.array() : rt::Array();
        if (p.size() != 2 || !p.at(0).isNumeric())
            throw ServerError(proto::kErrBadArgument, "A setting is {number, value}", method);
        space.settings[int(p.at(0).toInt64())] = p.at(1);
    }
    const bool deleted = space.deleted();
    forEachSessionTable(space.session(), [deleted](TableServer& t) { t.table().setDeleted(deleted); });
    return {rt::Usual(true)};
}

rt::Array setEncryption(TableSpace& space, CallContext& ctx, rt::Symbol, const rt::Array& args) {
    std::optional<fs::path> folder = folderOf(ctx, textOf(args.at(0)));
    if (!folder) return {rt::Usual(false)};
    setFolderKey(space.session(), *folder, textOf(args.at(1)));
    return {rt::Usual(true)};
}

rt::Array decodePath(TableSpace& space, CallContext& ctx, rt::Symbol, const rt::Array& args) {
    std::optional<fs::path> folder = folderOf(ctx, textOf(args.at(0)));
    if (!folder) return {rt::Usual("")};
    std::string base = space.options().decodedRoot;
    if (base.empty()) base = os::unmapPath(ctx.resolvePath("")->string());
    const char separator = base.find('\\') != std::string::npos || (base.size() >= 2 && base[1] == ':') ? '\\' : '/';
    if (base.empty() || (base.back() != '\\' && base.back() != '/')) base += separator;
    std::string rel = below(ctx, *folder);
    for (char& c : rel)
        if (c == '/') c = separator;
    return {rt::Usual(rel.empty() ? base : base + rel + separator)};
}

}  // namespace

void addSpaceSettingCommands(SpaceCommands& commands) {
    commands[rt::Symbol("SETDEFAULT")] = setDefault;
    commands[rt::Symbol("SET")] = setSettings;
    commands[rt::Symbol("SETDBENCRYPTION")] = setEncryption;
    commands[rt::Symbol("DECODEPATH")] = decodePath;
}

}  // namespace engine
