// The process-wide connection-event callbacks: the lost-connection block that
// the request engine asks when a connection cannot be rebuilt (by default the
// question of _ReconnFunction, answered through the message-box hook), the
// dropped-connection block (stored only) and the on-recover block. Values are
// shared references. Thread-safe.
#pragma once
#include "platform/runtime/usual.h"

namespace zor40 {

inline constexpr const char* kReconnQuestion = "Server is not responding\r\nDo you want to retry?";
inline constexpr const char* kClientCaption = "Z.O.R. Client";

// _ReconnFunction: TRUE when the user chose Retry (the default button is Cancel).
bool reconnFunction();
rt::Usual lostConnectionBlock();
void setLostConnectionBlock(const rt::Usual& block);
rt::Usual droppedConnectionBlock();
void setDroppedConnectionBlock(const rt::Usual& block);
rt::Usual recoverConnectionBlock();
void setRecoverConnectionBlock(const rt::Usual& block);
// Tests: the start values.
void resetConnectionCallbacks();

}  // namespace zor40
