// The MDI client window class: its documents, their activation and arrangement.
#include "platform/gui/mdi_client.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/gui/gui_windows.h"
#include "platform/gui/sys_colors.h"
#include "platform/gui/window_internal.h"

namespace gui {
namespace {

// Window extra slots of the class: the active document and the first document id.
constexpr int kActiveSlot = 0;
// Both slots are one LONG_PTR wide. kExtraBytes covers exactly these two, and
// RegisterMdiClientClass passes it as the class's extra bytes.
constexpr int kFirstIdSlot = int(sizeof(os::LONG_PTR));
constexpr int kExtraBytes = 2 * int(sizeof(os::LONG_PTR));

// Reads the stored handle and accepts it only if it is still a live child of this client.
HWND activeOf(HWND client) {
    HWND h = reinterpret_cast<HWND>(os::GetWindowLongPtr(client, kActiveSlot));
    // A document destroyed without WM_MDIDESTROY is no longer active.
    return h && os::IsWindow(h) && os::GetParent(h) == client ? h : nullptr;
}

std::vector<HWND> documentsOf(HWND client) { return os::ChildWindows(client); }

// The slot is written before any message is sent, so a document that asks WM_MDIGETACTIVE while
// handling WM_MDIACTIVATE already sees the gaining window. Both windows receive the same
// losing/gaining pair. A null doc deactivates the current document and moves no focus. Activating
// the already active document sends nothing.
void activate(HWND client, HWND doc) {
    HWND was = activeOf(client);
    if (doc == was) return;
    os::SetWindowLongPtr(client, kActiveSlot, reinterpret_cast<os::LONG_PTR>(doc));
    WPARAM losing = reinterpret_cast<WPARAM>(was);
    LPARAM gaining = reinterpret_cast<LPARAM>(doc);
    if (was) os::SendMessage(was, WM_MDIACTIVATE, losing, gaining);
    if (doc) {
        os::SendMessage(doc, WM_MDIACTIVATE, losing, gaining);
        SetFocus(doc);
    }
}

// The number of existing children sets both the default position and the id. If step were 24, the
// tenth document (count 9) would go to 9%8=1, that is (24,24). With idFirstChild 100 and three
// documents, the new id is 103.
HWND createDocument(HWND client, const MDICREATESTRUCT* mcs) {
    if (!mcs || !mcs->szClass) return nullptr;
    RECT c;
    GetClientRect(client, &c);
    size_t count = documentsOf(client).size();
    int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    // Default places cascade from the top left corner; default sizes take three quarters of the client.
    int x = mcs->x == os::CW_USEDEFAULT ? int(count % 8) * step : mcs->x;
    int y = mcs->y == os::CW_USEDEFAULT ? int(count % 8) * step : mcs->y;
    int w = mcs->cx == os::CW_USEDEFAULT ? c.right * 3 / 4 : mcs->cx;
    int h = mcs->cy == os::CW_USEDEFAULT ? c.bottom * 3 / 4 : mcs->cy;
    auto id = reinterpret_cast<void*>(os::GetWindowLongPtr(client, kFirstIdSlot) + os::LONG_PTR(count));
    // mcs travels as the creation parameter, and child, visible and clip-siblings styles are added
    // to whatever style the caller gave.
    HWND doc = gui::CreateWindowEx(0, mcs->szClass, mcs->szTitle ? mcs->szTitle : "",
                              mcs->style | os::WS_CHILD | os::WS_VISIBLE | WS_CLIPSIBLINGS, x, y, w, h, client, id,
                              mcs->hOwner, const_cast<MDICREATESTRUCT*>(mcs));
    if (doc) activate(client, doc);
    return doc;
}

// Windows that are not children of this client are ignored. Whether doc was active must be read
// before destruction, because activeOf fails for a destroyed window. Clearing the slot keeps
// activate from sending WM_MDIACTIVATE to the dead handle. The last child in ChildWindows order
// then becomes active.
void destroyDocument(HWND client, HWND doc) {
    if (!doc || os::GetParent(doc) != client) return;
    bool wasActive = activeOf(client) == doc;
    os::DestroyWindow(doc);
    if (!wasActive) return;
    os::SetWindowLongPtr(client, kActiveSlot, 0);
    std::vector<HWND> rest = documentsOf(client);
    if (!rest.empty()) activate(client, rest.back());
}

// Cycles with wrap-around. With three documents and index 0 active, previous gives (0+3-1)%3=2. A
// from that is not a document counts as index 0.
void activateNext(HWND client, HWND from, bool previous) {
    std::vector<HWND> docs = documentsOf(client);
    if (docs.size() < 2) return;
    if (!from) from = activeOf(client);
    auto it = std::find(docs.begin(), docs.end(), from);
    size_t at = it == docs.end() ? 0 : size_t(it - docs.begin());
    size_t next = previous ? (at + docs.size() - 1) % docs.size() : (at + 1) % docs.size();
    activate(client, docs[next]);
}

std::vector<HWND> visibleDocuments(HWND client) {
    std::vector<HWND> out;
    for (HWND h : documentsOf(client))
        if (IsWindowVisible(h)) out.push_back(h);
    return out;
}

LRESULT cascade(HWND client) {
    std::vector<HWND> docs = visibleDocuments(client);
    if (docs.empty()) return 0;
    RECT c;
    GetClientRect(client, &c);
    int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    int w = std::max(1, c.right * 3 / 4), h = std::max(1, c.bottom * 3 / 4);
    // Offsets start again at the corner when the next window would leave the client area.
    int fit = std::max(1, std::min(c.right - w, c.bottom - h) / std::max(1, step) + 1);
    for (size_t i = 0; i < docs.size(); ++i) {
        int at = int(i % size_t(fit)) * step;
        MoveWindow(docs[i], at, at, w, h, true);
    }
    return 1;
}

// Any wParam other than MDITILE_HORIZONTAL tiles side by side. For n=5: major=3, minor=2. Side by
// side, index 4 goes to column 1, row 1 of a 3x2 grid; stacked, it goes to column 4/3=1, row 4%3=1
// of a 2x3 grid.
LRESULT tile(HWND client, WPARAM how) {
    std::vector<HWND> docs = visibleDocuments(client);
    if (docs.empty()) return 0;
    RECT c;
    GetClientRect(client, &c);
    int n = int(docs.size());
    int major = int(std::ceil(std::sqrt(double(n))));
    int minor = (n + major - 1) / major;
    // Side by side: more columns than rows, filled row by row; one above the
    // other: more rows than columns, filled column by column.
    bool stacked = how == MDITILE_HORIZONTAL;
    int cols = stacked ? minor : major;
    int rows = stacked ? major : minor;
    for (int i = 0; i < n; ++i) {
        int col = stacked ? i / rows : i % cols;
        int row = stacked ? i % rows : i / cols;
        // Edges come from proportional integer division, so neighbouring cells share edges and the
        // last cell ends exactly at the client edge.
        int x0 = c.right * col / cols, x1 = c.right * (col + 1) / cols;
        int y0 = c.bottom * row / rows, y1 = c.bottom * (row + 1) / rows;
        MoveWindow(docs[size_t(i)], x0, y0, x1 - x0, y1 - y0, true);
    }
    return 1;
}

}  // namespace

LRESULT MdiClientProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case os::WM_CREATE: {
            const auto* cs = reinterpret_cast<const os::CREATESTRUCT*>(lParam);
            const auto* ccs = cs ? static_cast<const CLIENTCREATESTRUCT*>(cs->lpCreateParams) : nullptr;
            // Without a CLIENTCREATESTRUCT, ids start at 0.
            os::SetWindowLongPtr(hwnd, kFirstIdSlot, ccs ? os::LONG_PTR(ccs->idFirstChild) : 0);
            return 0;
        }
        case WM_MDICREATE:
            return reinterpret_cast<LRESULT>(createDocument(hwnd, reinterpret_cast<const MDICREATESTRUCT*>(lParam)));
        case WM_MDIDESTROY: destroyDocument(hwnd, reinterpret_cast<HWND>(wParam)); return 0;
        case WM_MDIACTIVATE: {
            HWND doc = reinterpret_cast<HWND>(wParam);
            if (doc && os::GetParent(doc) == hwnd) activate(hwnd, doc);
            return 0;
        }
        // A nonzero lParam steps to the previous document.
        case WM_MDINEXT: activateNext(hwnd, reinterpret_cast<HWND>(wParam), lParam != 0); return 0;
        case WM_MDIGETACTIVE: return reinterpret_cast<LRESULT>(activeOf(hwnd));
        case WM_MDICASCADE: return cascade(hwnd);
        case WM_MDITILE: return tile(hwnd, wParam);
        default: return os::DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void RegisterMdiClientClass() {
    static std::once_flag once;
    // call_once makes repeated or concurrent calls register the class a single time. The
    // background uses the convention of colour index plus one as the brush value.
    std::call_once(once, [] {
        os::WNDCLASS wc;
        wc.style = os::CS_GLOBALCLASS;
        wc.lpfnWndProc = MdiClientProc;
        wc.cbWndExtra = kExtraBytes;
        wc.hbrBackground = COLOR_APPWORKSPACE + 1;
        wc.lpszClassName = kMdiClientClass;
        os::RegisterClass(&wc);
    });
}

}  // namespace gui
