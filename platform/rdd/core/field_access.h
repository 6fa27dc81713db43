// The runtime's field access for evaluated expressions: the macro compiler's
// field reads and writes go to the area's installed GetValue and PutValue slots,
// so that a layered driver sees every field access. Installed when the platform
// library loads; thread-safe as the areas are.
#pragma once

namespace rdd {

// Installs the hook (again); tests that swap hooks call it to restore ours.
void installFieldAccess();
// Whether evaluated expressions reach fields through ours (no other hook installed).
bool fieldAccessInstalled();

}  // namespace rdd
