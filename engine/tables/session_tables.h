// The table objects of each session by the client's work-area number and by
// alias, so that the session's #RDDSPACE can reach the table a client names by
// its area (#GETARRAYOFRECORDSSYNCH) or alias (#GETRECORDSCOUNT) and apply
// settings to all of them (#SET). A table
// object adds itself when it is made and removes itself when it is destroyed;
// the pointers are valid while listed. A session's objects are used by that
// session's thread only; the registry itself is thread-safe.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

class TableServer;

// `alias`: the creation's alias, else the table file's name without extension;
// `engineArea`: the engine's work area of the table.
void addSessionTable(uint64_t session, uint32_t clientArea, const std::string& alias, TableServer* table,
                     uint32_t engineArea);
void removeSessionTable(uint64_t session, TableServer* table);
// The session's table object of a client area (the newest when several claim
// it), null when there is none.
TableServer* sessionTable(uint64_t session, uint32_t clientArea);
// The same by alias (a-z case ignored).
TableServer* sessionTableByAlias(uint64_t session, const std::string& alias);
// The engine's work area of the session's table object of that alias, 0 when none.
uint32_t sessionAreaByAlias(uint64_t session, const std::string& alias);
// Whether an engine work area is one of the session's table objects'.
bool sessionHoldsArea(uint64_t session, uint32_t engineArea);
// Runs `fn` on each table object of the session.
void forEachSessionTable(uint64_t session, const std::function<void(TableServer&)>& fn);

}  // namespace engine
