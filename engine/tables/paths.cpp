#include "engine/tables/paths.h"

#include <vector>

#include "platform/os/file_system.h"
#include "platform/os/path_map.h"
#include "platform/runtime/text.h"

namespace engine {

namespace fs = std::filesystem;

std::optional<fs::path> tableFile(const CallContext& ctx, std::string_view name, std::string_view ext) {
    std::string text(rt::trimView(name));
    if (text.size() >= 2 && text[1] == ':' && std::isalpha(uint8_t(text[0]))) text.erase(0, 2);
    for (char& c : text)
        if (c == '\\') c = '/';
    if (text.empty() || text.back() == '/') return std::nullopt;
    size_t slash = text.rfind('/');
    std::string_view base = std::string_view(text).substr(slash == std::string::npos ? 0 : slash + 1);
    if (base.find('.') == std::string_view::npos) text += ext;
    std::optional<fs::path> root = ctx.resolvePath("");
    std::optional<fs::path> literal = ctx.resolvePath(text);
    if (!root || !literal) return std::nullopt;
    // Match each part below the root as it exists, then check the result again.
    fs::path relative = literal->lexically_relative(*root);
    fs::path matched = *root;
    for (const fs::path& part : relative) {
        std::string found = os::matchNameIgnoringCase(matched.string(), part.string());
        matched /= found.empty() ? part : fs::path(found);
    }
    return ctx.resolvePath(matched.lexically_relative(*root).string());
}

std::string clientPath(const CallContext& ctx, const fs::path& file) {
    std::optional<fs::path> root = ctx.resolvePath("");
    std::string text = root ? file.lexically_relative(*root).string() : file.filename().string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return "\\" + text;
}

std::vector<fs::path> tableFamily(const fs::path& table) {
    std::vector<fs::path> files;
    const std::string stem = rt::upper(table.stem().string());
    for (const os::DirEntry& e : os::Directory((table.parent_path() / "*.*").string())) {
        fs::path p = table.parent_path() / e.name;
        std::string ext = rt::upper(p.extension().string());
        if (rt::upper(p.stem().string()) == stem && (ext == ".DBF" || ext == ".FPT" || ext == ".CDX")) files.push_back(p);
    }
    return files;
}

}  // namespace engine
