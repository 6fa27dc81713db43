// Table names from clients and the paths the engine shows them. Clients put
// their default path in front of a table name ("C:\DATA\CUSTOMER"); here a
// drive prefix is dropped and the rest names a file under the served root:
// backslashes count as slashes, the extension is added when the name has none,
// each part is matched without regard to a-z case against what exists, and a
// name that would leave the root (also through links) names nothing. Paths go
// back to clients as they see the root: "\" and the path below it with
// backslashes; a file outside the root (the engine's own) by its name alone.
// Stateless; thread-safe.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/server_object.h"

namespace engine {

std::optional<std::filesystem::path> tableFile(const CallContext& ctx, std::string_view name, std::string_view ext);
std::string clientPath(const CallContext& ctx, const std::filesystem::path& file);
// The files of a table as they exist beside it: the table, its memo file and its
// production bag (".DBF", ".FPT" or ".DBT", ".CDX" of the same name, a-z case ignored).
std::vector<std::filesystem::path> tableFamily(const std::filesystem::path& table);

}  // namespace engine
