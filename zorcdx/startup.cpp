/*
 * Starts the driver once and can tear it down for tests. LoadFuncsPtr marks the driver started,
 * stops at a client library below the required major version, clears every area's last reply,
 * connects, and makes the hidden service window whose snapshot message goes to Copy2LocalTable.
 * resetDriver closes every area's cache and state and rebuilds the driver's state from its
 * defaults.
 */
#include "zorcdx/startup.h"

#include "platform/os/file_system.h"
#include "platform/os/message_box.h"
#include "platform/os/window.h"
#include "platform/runtime/registry.h"
#include "zor40/diag/zor_error.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/extensions/snapshots.h"
#include "zorcdx/remote/server_connection.h"

namespace zorcdx {
namespace {

constexpr const char* kServiceClass = "ZorCdxRddService";

os::LRESULT serviceProc(os::HWND hwnd, os::UINT message, os::WPARAM wParam, os::LPARAM lParam) {
    if (message == kSnapshotMessage) return Copy2LocalTable(hwnd, message, wParam, lParam);
    return os::DefWindowProc(hwnd, message, wParam, lParam);
}

os::HWND makeServiceWindow() {
    os::WNDCLASS wc;
    wc.lpfnWndProc = serviceProc;
    wc.lpszClassName = kServiceClass;
    os::WNDCLASS existing;
    // The class is registered only when absent, so a second start after resetDriver reuses it.
    if (!os::GetClassInfo(nullptr, kServiceClass, &existing)) os::RegisterClass(&wc);
    return os::CreateWindow(kServiceClass, kServiceWindowTitle, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
}

}  // namespace

void LoadFuncsPtr() {
    DriverState& d = driver();
    d.started = true;
    d.autoConnect = true;
    int major = 0, minor = 0;
    if (!clientLibraryVersion(major, minor) || major < kRequiredClientMajor) {
        zor40::zorRaiseError(rt::Symbol("CORE"), kOldClientText, 0);
        return;
    }
    for (rt::Array& reply : d.lastReply) reply = rt::Array::null();
    // A failed connection is reported, but the service window is still made.
    if (TryToConnect())
        storeFolder();
    else
        os::MessageBox(0, kConnectionFailedText, "Z.O.R.", os::MB_OK | os::MB_ICONERROR);
    d.serviceWindow = makeServiceWindow();
}

void resetDriver() {
    DriverState& d = driver();
    for (uint32_t n = 1; n <= kMaxAreas; ++n) {
        closeCacheOf(n);
        freeAreaInfo(n);
    }
    if (d.serviceWindow) os::DestroyWindow(d.serviceWindow);
    if (!d.tempPath.empty()) os::DirRemove(d.tempPath);
    // Destroying and constructing in place leaves every field at its default, `started` included.
    d.~DriverState();
    new (&d) DriverState();
}

}  // namespace zorcdx
