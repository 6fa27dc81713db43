// DataServer: the database class library's base class of every data server (class
// DATASERVER). It holds what its subclasses share: the server's hyperlabel and its
// status hyperlabel, the registered clients (objects that answer Notify), the
// field count and one data-field slot per field. Methods: Init, RegisterClient,
// UnRegisterClient, __SetStatusHL, __GenerateStatusHL, Error; accesses and
// assigns HyperLabel and Status; accesses Name, NameSym, FCount; NoIVarGet and
// NoIVarPut turn an unknown field name into FieldGet and FieldPut, so that
// expressions reach a column as Server:NAME.
//
// Objects are the runtime's reference-counted objects; a subclass made with
// ClassBuilder(name, "DATASERVER") inherits the native factory, or installs its
// own that derives from db::DataServer. One thread uses a server at a time.
#pragma once
#include <string_view>

#include "platform/runtime/array.h"
#include "platform/runtime/object.h"

namespace db {

inline constexpr std::string_view kDataServerClass = "DATASERVER";

class DataServer : public rt::Object {
public:
    explicit DataServer(const rt::ClassDef* cls) : rt::Object(cls) {}

    // Sends Notify(kind[, description]) to every client, in registration order.
    void sendToClients(int kind, const rt::Usual& description, bool withDescription);
    // Asks every client in turn with Notify(kind); stops at the first that does not
    // answer TRUE and answers the last answer (TRUE when no client was asked).
    rt::Usual askClients(int kind);
    // The status hyperlabel: {method, description, description}.
    void setStatusHL(rt::Symbol method, int code, std::string_view description);
    // A hyperlabel describing an error object: its FuncSym (or ERROR), its description.
    static rt::Usual generateStatusHL(const rt::Usual& error);
    // Keeps the error's status and raises the error through the error block;
    // answers the block's value.
    rt::Usual raiseError(const rt::Usual& error, rt::Symbol method);

    rt::Usual hyperLabel;
    rt::Usual status;
    rt::Array clients;
    uint32_t fieldCount = 0;
    rt::Array dataFields;
};

// The DataServer of a value, or null when it is not an object of a DATASERVER class.
DataServer* dataServerOf(const rt::Usual& v);

void registerDataServerClass();

}  // namespace db
