// The texts clients send to be run on the server: filters, EVALDB blocks and
// their FOR and WHILE texts, LOCATE conditions, the FOR and WHILE texts of
// record arrays, "=expression" columns, SQL items and conditions, and order
// keys and conditions. Running them is the job, but only within the
// allow-list (client_texts.cpp, one table): the fields of the selected area
// and of the session's own table objects (by their client aliases or engine
// area numbers), operators, literals, block parameters, and the functions of
// strings, numbers, dates and logic that keys and filters use. A text that
// reaches anything else (files, processes, memory variables, classes and
// messages, the & operator, settings, other work areas) fails its command
// with ServerError (bad argument) whose description names what it reached,
// and the server log gets a line naming it; nothing of it runs.
// Compile on the thread that runs the command, with the area the text is for
// selected. Thread-safe (the allow-list is immutable).
#pragma once
#include <string>
#include <string_view>

#include "engine/objects/server_object.h"
#include "platform/runtime/usual.h"

namespace engine {

// The text compiled into a block without parameters; throws ServerError when
// it does not compile or reaches beyond the allow-list.
rt::Usual compileClientText(const CallContext& ctx, std::string_view text, rt::Symbol method);
// The same check for a text that a table driver compiles itself (an order's
// key or FOR text); throws as above.
void checkClientText(const CallContext& ctx, std::string_view text, rt::Symbol method);

}  // namespace engine
