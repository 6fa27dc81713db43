/*
 * Maps client table names to files under the served root and back. tableFile normalizes the name,
 * adds the extension and matches each part's case against the folder found so far. clientPath
 * shows a file relative to the root with backslashes. tableFamily lists the files that share a
 * table's stem.
 */
#include "engine/tables/paths.h"

#include <vector>

#include "platform/os/file_system.h"
#include "platform/os/path_map.h"
#include "platform/runtime/text.h"

namespace engine {

namespace fs = std::filesystem;

std::optional<fs::path> tableFile(const CallContext& ctx, std::string_view name, std::string_view ext) {
    std::string text(rt::trimView(name));
    // "C:" is dropped only when its first character is a letter.
    if (text.size() >= 2 && text[1] == ':' && std::isalpha(uint8_t(text[0]))) text.erase(0, 2);
    for (char& c : text)
        if (c == '\\') c = '/';
    // An empty name, or one ending in a slash (a folder), names no table.
    if (text.empty() || text.back() == '/') return std::nullopt;
    size_t slash = text.rfind('/');
    std::string_view base = std::string_view(text).substr(slash == std::string::npos ? 0 : slash + 1);
    // The extension is added only when the last part has no dot: "DATA\CUSTOMER" becomes
    // "DATA/CUSTOMER.DBF", while "cust.dbf" is kept.
    if (base.find('.') == std::string_view::npos) text += ext;
    // Each part is matched as it exists in the folder matched so far (folders
    // too), then the whole name is resolved again inside the root.
    std::string matched;
    // Empty and "." parts are skipped, and ".." is appended unmatched. Any other part takes the
    // existing name of any case when one is found; otherwise it is kept as typed. The loop runs to
    // start <= size so that the last part is read.
    for (size_t start = 0; start <= text.size();) {
        size_t end = std::min(text.find('/', start), text.size());
        std::string part = text.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            std::optional<fs::path> folder = ctx.resolvePath(matched);
            if (!folder) return std::nullopt;
            std::string found = os::matchNameIgnoringCase(folder->string(), part);
            if (!found.empty()) part = found;
        }
        matched += (matched.empty() ? "" : "/") + part;
    }
    return ctx.resolvePath(matched);
}

std::string clientPath(const CallContext& ctx, const fs::path& file) {
    std::optional<fs::path> root = ctx.resolvePath("");
    // Without a root the text stays empty, and the file is shown by its name alone.
    std::string text = root ? file.lexically_relative(*root).string() : std::string();
    // A file of the engine's own (a query's result) shows its name alone: clients never see where it lies.
    if (text.empty() || text.starts_with("..")) text = file.filename().string();
    for (char& c : text)
        if (c == '/') c = '\\';
    // For example, root/DATA/CUST.DBF is shown as "\DATA\CUST.DBF".
    return "\\" + text;
}

std::vector<fs::path> tableFamily(const fs::path& table) {
    std::vector<fs::path> files;
    const std::string stem = rt::upper(table.stem().string());
    for (const os::DirEntry& e : os::Directory((table.parent_path() / "*.*").string())) {
        fs::path p = table.parent_path() / e.name;
        std::string ext = rt::upper(p.extension().string());
        // Stem and extension are compared upper-cased; files come in the order the directory
        // listing yields them.
        if (rt::upper(p.stem().string()) == stem && (ext == ".DBF" || ext == ".FPT" || ext == ".DBT" || ext == ".CDX")) files.push_back(p);
    }
    return files;
}

}  // namespace engine
