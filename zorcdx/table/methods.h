// Folder zorcdx/table: the methods on a table as a whole: open, create, close
// and release, orders and their information, filters, locks, pack and zap, table
// information, block evaluation and transfers. Uses navigation/, records/,
// extensions/ and the folders below them. The driver's method table, its
// start-up and its by-name exports sit above, at the top of zorcdx/.
//
// Opening, creating, closing and releasing remote tables, and the small methods
// that only read the work area or pass through to the parent driver. The open
// makes a #RDDSERVER2 object on the current connection, builds the area's
// fields from the server's field list (record image: deletion byte, the fields,
// one trailing blank), sets up the record cache and the pipes and applies the
// first reply. The close closes the server table; the release queues the
// object's release with the connection's next call and frees what the area
// held. Methods of the driver's table; on the area's thread.
#pragma once
#include <cstdint>
#include <string>

#include "platform/rdd/core/work_area.h"

namespace zorcdx {

inline constexpr const char* kSysName = "ZORCDX";
inline constexpr size_t kMaxAliasSource = 200;      // longer names get a generated alias
inline constexpr uint32_t kMaxFields = 2048;         // a field list longer than this is refused
inline constexpr uint32_t kMaxRecordSize = 1u << 20;

int zorOpenTable(rdd::WorkArea* a, rdd::DbOpenInfo* info);
int zorCreateTable(rdd::WorkArea* a, rdd::DbOpenInfo* info);
int zorClose(rdd::WorkArea* a);
int zorRelease(rdd::WorkArea* a);
int zorFCount(rdd::WorkArea* a, uint32_t* count);
int zorFieldInfo(rdd::WorkArea* a, uint32_t field, uint32_t code, rt::Usual* item);
int zorSysName(rdd::WorkArea* a, std::string* out);
// Exported, but not in the driver's table: the parent's methods serve these slots.
int zorAlias(rdd::WorkArea* a, std::string* out);
int zorFieldName(rdd::WorkArea* a, uint32_t field, std::string* out);
int zorNewArea(rdd::WorkArea* a);
int zorStructSize(rdd::WorkArea* a, uint32_t* size);

// The value-type code the driver gives a field of the server's field list.
uint32_t remoteValueType(char type, uint32_t length, uint32_t decimals);
// The source text of the table object for an open name and its default extension.
std::string openSourceText(const std::string& name, const std::string& extension, bool* readOnly);

}  // namespace zorcdx
