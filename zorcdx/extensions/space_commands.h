// The exported functions that send one command to the connection's #RDDSPACE
// object: table comparison, order building, structure changes, table updates,
// the default folder, the environment settings, the table structure and the
// property reads of the last error, the affected records and the last inserted
// record; and the one-shot value that travels with the next #DBMODIFY. Each
// goes to the current connection (__GetConnection of none) and its #RDDSPACE
// object with RemoteObject_Invoke; server errors surface as the request engine
// reports them. An empty reply gives the empty value of the function's result
// type. Driver-wide state is not locked (driver/state.h).
#pragma once
#include <cstdint>
#include <string>

#include "platform/runtime/array.h"

namespace zorcdx {

enum class ResponseType { Number, Logic, Text, Array };

// Element 1 of the reply, or the type's empty value (0, FALSE, "", {}) for an empty one.
rt::Usual __GetResponse(const rt::Array& reply, ResponseType type);

int64_t ZorDbCompare(const std::string& a, const rt::Usual& fieldsA, const std::string& b, const rt::Usual& fieldsB);
bool ZorDbMakeOrders(const std::string& table, const rt::Usual& orders, const std::string& bag);
// Sends the table, structure and text with the ANSI setting and the one-shot value.
bool ZorDbModify(const std::string& table, const rt::Usual& structure, const std::string& text);
// With a value: keeps it for the next #DBMODIFY and answers it; without
// (NIL): answers the kept value and forgets it.
rt::Usual ZORCDX_ModifyEncrypted(const rt::Usual& value);
// FALSE when the server did not answer TRUE; TRUE drops the record caches of the table named `a`.
bool ZorUpdateTable(const std::string& a, const std::string& b, const std::string& c, const rt::Usual& mode);
// NIL asks for the server's default folder; any other value sets it.
rt::Usual ZorSetDefault(const rt::Usual& value);
std::string ZorGetRddSpaceLastError();
// The 16 settings of the client as {{number, value}, ...} in the order sent.
rt::Array environmentPairs();
// Sends them with #SET; the reply array.
rt::Array ZorSyncEnvSettings();
int64_t ZorGetRddAffectedRecords();
// -1 when the server's answer is not a whole number.
int64_t zorGetLastInsertRecno();
rt::Usual ZorDbGetStruct(const std::string& table);

}  // namespace zorcdx
