/*
 * Posts WM_POWERBROADCAST under the kernel lock to each live window, chosen by class name
 * (ignoring case) or otherwise by being top-level and not message-only, and counts the posts that
 * succeed.
 */
#include "platform/os/power.h"

#include <strings.h>

#include "platform/os/kernel.h"

namespace os {

int BroadcastPowerEvent(WPARAM pbtEvent, const char* className) {
    std::lock_guard lk(kernel::lock());
    int n = 0;
    for (auto& w : kernel::allWindows()) {
        if (w->destroying) continue;
        bool chosen = className ? ::strcasecmp(w->cls->name.c_str(), className) == 0 : !w->parent && !w->messageOnly;
        if (chosen && kernel::postTo(*w->thread, w->handle, WM_POWERBROADCAST, pbtEvent, 0)) ++n;
    }
    return n;
}

}  // namespace os
