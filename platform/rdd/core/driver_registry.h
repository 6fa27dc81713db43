// Table drivers by name. A driver registers its RDDINIT under its name (and the
// file names it answers to) with the name of its parent driver; the built-in
// chain is "CAVODBF" -> "_DBFCDX" -> "DBFCDX", each answering also to its file
// name ("DBFCDX.RDD"). A name that is not registered is loaded from
// "lib<NAME>.so" (a ".RDD" ending dropped): the library may register itself when
// it loads, or export a C function "RDDINIT".
//
// Building an area's method table: the file-less base driver first, then every
// driver of the chain of the main driver (parents first), then the additional
// drivers, each RDDINIT inheriting over what is already in the table.
// Thread-safe; loaded libraries stay loaded.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/rdd/core/method_table.h"

namespace rdd {

inline constexpr std::string_view kDbfDriver = "CAVODBF";
inline constexpr std::string_view kCdxLayerDriver = "_DBFCDX";
inline constexpr std::string_view kCdxDriver = "DBFCDX";

// Registers (or replaces) a driver. `parent` is "" for a driver that sits
// directly on the base driver or that installs its parents itself.
void registerDriver(std::string_view name, RddInitFn init, std::string_view parent = {},
                    std::vector<std::string> fileNames = {});

// The RDDINIT of a driver name or driver file name, loading lib<NAME>.so when the
// name is not registered; null when there is none (LoadLibrary + GetProcAddress).
RddInitFn loadDriver(std::string_view nameOrFile);
// The chain of a driver, parents first, ending with the driver itself (upper
// case); empty when the driver cannot be found.
std::vector<std::string> driverChain(std::string_view name);

// The file-less base driver: the root of every chain.
int baseRddInit(void* arg1, MethodTable* table, void* arg3, uint32_t area, DbErrorInfo* errorInfo);

// Fills a table for an area: base driver, the main driver's chain, the additional
// drivers. Answers the chain used (main chain + additional names), or an empty
// list with the failing name in `failed` when a driver is missing or its RDDINIT
// fails.
std::vector<std::string> buildMethodTable(MethodTable& table, uint32_t area, DbErrorInfo* errorInfo,
                                          std::string_view driver, const std::vector<std::string>& additional,
                                          std::string* failed = nullptr);

}  // namespace rdd
