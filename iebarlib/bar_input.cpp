// The bar's input: mouse presses, drags, releases and moves over headers, items
// and arrows, the timer that repeats a held arrow, the wheel, the scroll bar of
// the header list, and the notifications to the owner.
#include <algorithm>

#include "iebarlib/objects.h"
#include "platform/gui/class_library.h"
#include "platform/gui/class_windows.h"
#include "platform/gui/gdi.h"
#include "platform/gui/gui_windows.h"
#include "platform/os/timer.h"

namespace iebar {
namespace {

using rt::arg;

// Timer id shared by SetTimer, KillTimer and the WM_TIMER check in dispatch. A held arrow steps
// every 100 ms, about ten scroll steps a second.
constexpr os::UINT_PTR kArrowTimer = 1000;
constexpr os::UINT kArrowPeriodMs = 100;

Usual& inputField(Object& o, BarField f) { return field(o, f); }
Usual self(Object& o) { return selfOf(o); }

// The event's position as a point of the bar's client area, y downwards.
Usual clientPoint(Object& o, const Usual& event) {
    gui::POINT p = gui::ClientPointFromClassLibrary(barWindow(o), access(event, names().POSITION));
    return gui::makePoint(p.x, p.y);
}

// A native element answers its own enabled flag. Any other object is asked for ISENABLED, and the
// answer is taken as a logic.
bool isEnabled(const Usual& el) {
    ElementObj* e = element(el);
    return e ? e->enabled : access(el, Symbol("ISENABLED")).asLogic();
}

Usual headerAt(Object& o, const Usual& p) { return send(o, names().GETHEADERFROMPOINT, p); }
Usual itemAt(Object& o, const Usual& p) { return send(o, names().GETITEMFROMPOINT, p); }
Usual inputActiveHeader(Object& o) { return send(o, names().GETHEADERFROMSYMBOL, inputField(o, BarField::ActiveHeader)); }
// Answers an empty Usual when the value is not a header or when dir is neither UP nor DOWN.
Usual arrowOf(const Usual& header, Symbol dir) {
    HeaderObj* h = iebar::header(header);
    if (!h) return Usual();
    return dir == names().UP ? h->upArrow : dir == names().DOWN ? h->downArrow : Usual();
}
// Pressed items are looked up by name in the active header only.
Usual headerItem(Object& o, Symbol name) {
    return send(inputActiveHeader(o), names().GETITEMFROMSYMBOL, Usual(name));
}
void press(const Usual& element, bool on) { send(element, names().PRESS, on); }

Usual superCall(Object& o, const Symbol& method, Args a) {
    return gui::SendSuper(o, "CUSTOMCONTROL", method, a);
}

// The left button's own press or release: the event's IsLeftButton also answers
// TRUE for another button's message while the left one is held.
bool leftButton(const Usual& ev) {
    const Names& n = names();
    gui::UINT m = gui::UINT(access(ev, n.MESSAGE).toInt64());
    bool other = m == os::WM_RBUTTONDOWN || m == os::WM_RBUTTONUP || m == gui::WM_MBUTTONDOWN || m == gui::WM_MBUTTONUP;
    return !other && access(ev, n.ISLEFTBUTTON).asLogic();
}

// Only the press uses this stricter test. The release checks only leftButton, so a release with
// Shift or Control held still ends a press.
bool leftOnly(const Usual& ev) {
    const Names& n = names();
    return leftButton(ev) && !access(ev, n.ISSHIFTBUTTON).asLogic() && !access(ev, n.ISCONTROLBUTTON).asLogic();
}

// Precedence is headers first, then the active header's arrows, then its items. Each path captures
// the mouse and records exactly one of PressedHeader, PressedArrow or PressedItem; mouseDrag and
// mouseButtonUp read that record.
void mouseButtonDown(Object& o, const Usual& ev) {
    const Names& n = names();
    if (!leftOnly(ev)) return;
    Usual p = clientPoint(o, ev);
    Usual h = headerAt(o, p);
    if (h.isObject() && isEnabled(h)) {
        send(o, n.MOUSETRAPON);
        inputField(o, BarField::PressedHeader) = Usual(nameOf(h));
        press(h, true);
        return;
    }
    Usual active = inputActiveHeader(o);
    HeaderObj* ah = header(active);
    // With no active header, or a disabled one, a press over arrows or items does nothing.
    if (!ah || !ah->enabled) return;
    // Scrolls one step at once, then starts the repeating timer; timerTick goes on stepping until
    // the release or the end of the list.
    auto holdArrow = [&](Symbol dir, const Symbol& scroll) {
        send(o, n.MOUSETRAPON);
        inputField(o, BarField::PressedArrow) = Usual(dir);
        press(arrowOf(active, dir), true);
        send(o, scroll);
        os::SetTimer(barWindow(o), kArrowTimer, kArrowPeriodMs, nullptr);
    };
    // An arrow is hit-tested only while its flag is set by the layout pass, so a hidden arrow
    // cannot be pressed.
    if (ah->isUpArrow && send(ah->upArrow, n.HITTEST, p).asLogic()) {
        holdArrow(n.UP, n.SCROLLUP);
    } else if (ah->isDownArrow && send(ah->downArrow, n.HITTEST, p).asLogic()) {
        holdArrow(n.DOWN, n.SCROLLDOWN);
    } else {
        Usual it = itemAt(o, p);
        if (it.isObject() && isEnabled(it)) {
            send(o, n.MOUSETRAPON);
            inputField(o, BarField::PressedItem) = Usual(nameOf(it));
            press(it, true);
        }
    }
}

// While dragging, the pressed element looks pressed only while the pointer is over that same
// enabled element. It pops out when the pointer leaves and goes back in when it returns. The
// branches follow the field order, and only one record is set at a time.
void mouseDrag(Object& o, const Usual& ev) {
    const Names& n = names();
    Usual p = clientPoint(o, ev);
    if (Symbol pressed = symField(o, BarField::PressedHeader); !pressed.empty()) {
        Usual under = headerAt(o, p);
        bool over = under.isObject() && isEnabled(under) && nameOf(under) == pressed;
        press(send(o, n.GETHEADERFROMSYMBOL, Usual(pressed)), over);
    } else if (Symbol pressedItem = symField(o, BarField::PressedItem); !pressedItem.empty()) {
        Usual under = itemAt(o, p);
        bool over = under.isObject() && isEnabled(under) && nameOf(under) == pressedItem;
        press(headerItem(o, pressedItem), over);
    } else if (Symbol arrow = symField(o, BarField::PressedArrow); !arrow.empty()) {
        Usual active = inputActiveHeader(o);
        // If the active header has gone, the arrow record is cleared so that later drags and the
        // release skip the arrow branch.
        if (!active.isObject()) {
            inputField(o, BarField::PressedArrow) = Usual(Symbol());
            return;
        }
        Usual a = arrowOf(active, arrow);
        press(a, send(a, n.HITTEST, p).asLogic());
    }
}

// Releases capture and pops the pressed element out. It then judges the click by what lies under
// the release point, so a press dragged off and released elsewhere notifies nothing.
void mouseButtonUp(Object& o, const Usual& ev) {
    const Names& n = names();
    if (!leftButton(ev)) return;
    send(o, n.MOUSETRAPOFF);
    Symbol pressedHeader = symField(o, BarField::PressedHeader);
    Symbol pressedItem = symField(o, BarField::PressedItem);
    Symbol pressedArrow = symField(o, BarField::PressedArrow);
    Usual p = clientPoint(o, ev);
    Usual changedHeader, clicked;
    bool itemChanged = false;
    if (!pressedHeader.empty()) {
        Usual h = send(o, n.GETHEADERFROMSYMBOL, Usual(pressedHeader));
        // With a header height of 0, DrawHeaders draws no headers, so no pressed header is popped
        // out.
        if (h.isObject() && intField(o, BarField::HeaderHeight) != 0) press(h, false);
        // Releasing a pressed header while one is open drops back to mode 0, the header list. The
        // block below may then open the released header.
        if (intField(o, BarField::LayoutMode) == 1) {
            inputField(o, BarField::LayoutMode) = Usual(0);
            send(o, n.UPDATE);
        }
    } else if (!pressedItem.empty()) {
        Usual it = headerItem(o, pressedItem);
        if (it.isObject()) press(it, false);
    } else if (!pressedArrow.empty()) {
        press(arrowOf(inputActiveHeader(o), pressedArrow), false);
        os::KillTimer(barWindow(o), kArrowTimer);
    }
    // An arrow press never counts as a header or item click.
    if (pressedArrow.empty()) {
        Usual h = headerAt(o, p);
        if (h.isObject() && isEnabled(h)) {
            Symbol name = nameOf(h);
            // A header opens only if the same header was pressed and released and it is not
            // already active. It switches to mode 1 and is kept for the owner's notification.
            if (name == pressedHeader && name != symField(o, BarField::ActiveHeader)) {
                inputField(o, BarField::ActiveHeader) = Usual(name);
                inputField(o, BarField::LayoutMode) = Usual(1);
                send(o, n.UPDATE);
                changedHeader = h;
            }
        } else {
            Usual it = itemAt(o, p);
            // An item counts as clicked only when the press and the release fall on the same
            // enabled item. ActiveItem changes, and itemChanged is set, only when that item was
            // not already active.
            if (it.isObject() && isEnabled(it) && !pressedItem.empty() && nameOf(it) == pressedItem) {
                clicked = it;
                if (nameOf(it) != symField(o, BarField::ActiveItem)) {
                    inputField(o, BarField::ActiveItem) = Usual(nameOf(it));
                    itemChanged = true;
                }
            }
        }
    }
    // All press records are cleared before the owner is called, so owner callbacks see no pending
    // press.
    for (BarField f : {BarField::PressedHeader, BarField::PressedItem, BarField::PressedArrow})
        inputField(o, f) = Usual(Symbol());
    Usual owner = access(self(o), n.OWNER);
    Usual arg1[1];
    // At most one kind of notification goes out, and a header change wins. A click invalidates the
    // window first so the new active item repaints, then sends OLBITEMCLICKED, plus OLBITEMCHANGED
    // when ActiveItem moved.
    if (changedHeader.isObject()) {
        arg1[0] = changedHeader;
        gui::CallOwnerMethod(owner, n.OLBHEADERCHANGED, arg1);
    } else if (clicked.isObject()) {
        gui::InvalidateRect(barWindow(o), nullptr, false);
        arg1[0] = clicked;
        gui::CallOwnerMethod(owner, n.OLBITEMCLICKED, arg1);
        if (itemChanged) gui::CallOwnerMethod(owner, n.OLBITEMCHANGED, arg1);
    }
}

// Redraws an element of the hover record, found again by its kind, on the window.
void redrawHovered(Object& o, Hover was) {
    // The hover record is cleared before the draw, so the element is redrawn while no longer
    // matching it.
    const Names& n = names();
    Usual el = was.type == n.HEADER ? send(o, n.GETHEADERFROMSYMBOL, Usual(was.name))
                                    : send(o, n.GETITEMFROMSYMBOL, Usual(was.name));
    BarDc dc(self(o));
    setHover(o.cargo, {});
    if (dc.get()) send(el, n.DRAW, dcArg(dc.get()));
}

// Items win over headers under the pointer. Hover is keyed by name and kind, so an unchanged
// target returns at once. Otherwise the old element is redrawn and the new one drawn straight onto
// a window DC, without a full repaint.
void mouseMove(Object& o, const Usual& ev) {
    const Names& n = names();
    Usual p = clientPoint(o, ev);
    Usual t = itemAt(o, p);
    Symbol kind = n.ITEM;
    if (!t.isObject()) {
        t = headerAt(o, p);
        kind = n.HEADER;
    }
    Hover was = hoverOf(o.cargo);
    if (t.isObject()) {
        Symbol name = nameOf(t);
        if (name == was.name && kind == was.type) return;
        if (!was.name.empty()) redrawHovered(o, was);
        setHover(o.cargo, {name, kind});
        BarDc dc(self(o));
        if (dc.get()) send(t, n.DRAW, dcArg(dc.get()));
    } else if (!was.name.empty()) {
        redrawHovered(o, was);
    }
}

// Asks the active header to step, and answers false when there is no header or it refuses. Only a
// real step recalculates and updates the bar.
Usual scroll(Object& o, const Symbol& headerStep) {
    const Names& n = names();
    Usual h = inputActiveHeader(o);
    if (!h.isObject()) return Usual(false);
    if (!send(h, headerStep).asLogic()) return Usual(false);
    // The item layout runs at once under every look, so that a held arrow's next
    // tick sees where the items are now, without waiting for a paint.
    if (isStyle(symField(o, BarField::Style))) send(o, n.RECALCITEMSVEM);
    send(o, n.RECALCARROWS);
    send(o, n.UPDATE);
    return Usual(true);
}

// The timer stops when the header or the press record is gone. After each step it stops once the
// arrow's flag clears, which happens when the layout pass finds the end of the list.
void timerTick(Object& o) {
    const Names& n = names();
    Usual h = inputActiveHeader(o);
    HeaderObj* hd = header(h);
    Symbol arrow = symField(o, BarField::PressedArrow);
    if (!hd || arrow.empty()) {
        os::KillTimer(barWindow(o), kArrowTimer);
        return;
    }
    if (arrow == n.UP) {
        send(o, n.SCROLLUP);
        if (!hd->isUpArrow) os::KillTimer(barWindow(o), kArrowTimer);
    } else if (arrow == n.DOWN) {
        send(o, n.SCROLLDOWN);
        if (!hd->isDownArrow) os::KillTimer(barWindow(o), kArrowTimer);
    }
}

// Handles WM_VSCROLL of the header list: the low word is the request, the high word the thumb
// position. For example, pos 3 with page 2 on SB_PAGEUP gives max(1, 0) = 1. Requests not listed
// give -1 and change nothing.
void scrollHeaderList(Object& o, gui::WPARAM wp) {
    gui::HWND hwnd = barWindow(o);
    int code = int(wp & 0xFFFF), thumb = int((wp >> 16) & 0xFFFF);
    gui::SCROLLINFO si;
    si.fMask = gui::SIF_RANGE | gui::SIF_PAGE | gui::SIF_POS;
    gui::GetScrollInfo(hwnd, gui::SB_VERT, &si);
    int pos = si.nPos, page = int(si.nPage);
    int next;
    switch (code) {
        case gui::SB_TOP: next = 0; break;
        case gui::SB_BOTTOM: next = GetScrollLimit(hwnd, gui::SB_VERT) - 1; break;
        case gui::SB_LINEUP: next = pos > 0 ? pos - 1 : pos; break;
        case gui::SB_LINEDOWN: next = pos < si.nMax ? pos + 1 : pos; break;
        case gui::SB_PAGEUP: next = std::max(pos - page, 0); break;
        case gui::SB_PAGEDOWN: next = std::min(pos + page, si.nMax - 1); break;
        case gui::SB_THUMBTRACK:
        case gui::SB_THUMBPOSITION: next = thumb; break;
        default: next = -1; break;
    }
    if (next < 0) return;
    // Recalc in mode 0 places the headers from this offset.
    inputField(o, BarField::HeaderScrollOffset) = Usual(int32_t(next));
    gui::SetScrollPos(hwnd, gui::SB_VERT, next, true);
    gui::InvalidateRect(hwnd, nullptr, false);
}

Usual dispatch(Object& o, Args a) {
    const Names& n = names();
    const Usual& ev = arg(a, 0);
    gui::UINT message = gui::UINT(access(ev, n.MESSAGE).toInt64());
    gui::WPARAM wp = gui::WPARAM(access(ev, n.WPARAM).toInt64());
    switch (message) {
        case os::WM_ERASEBKGND:
            // Answering 1 skips the background erase; the paint covers the whole client area with
            // its bitmap.
            rt::IVarPut(self(o), n.EVENTRETURNVALUE, Usual(1));
            return Usual(1);
        case os::WM_TIMER:
            if (wp == kArrowTimer) timerTick(o);
            break;
        case os::WM_MOUSEWHEEL: {
            HeaderObj* h = header(inputActiveHeader(o));
            if (h) {
                // The wheel delta is the signed high word; for example 0xFF88 gives -120, which
                // scrolls down. Scrolling up happens only while firstVisible is above 1.
                int16_t delta = int16_t(uint16_t((wp >> 16) & 0xFFFF));
                if (delta < 0) send(o, n.SCROLLDOWN);
                else if (delta > 0 && h->firstVisible > 1) send(o, n.SCROLLUP);
            }
            // The wheel is consumed here and never reaches CustomControl.
            rt::IVarPut(self(o), n.EVENTRETURNVALUE, Usual(0));
            return Usual(1);
        }
        case os::WM_VSCROLL: scrollHeaderList(o, wp); break;
        default: break;
    }
    return superCall(o, n.DISPATCH, a);
}

}  // namespace

// Registers the bar's input methods on the class builder.
void defineBarInput(rt::ExportedClassBuilder& b) {
    // Each mouse handler hands the event to CustomControl's first and answers the bar.
    auto mouseHandler = [&b](const char* name, Symbol method, void (*handle)(Object&, const Usual&)) {
        b.method(name, [method, handle](Object& o, Args a) {
            superCall(o, method, a);
            handle(o, arg(a, 0));
            return self(o);
        });
    };
    const Names& n = names();
    mouseHandler("MouseButtonDown", n.MOUSEBUTTONDOWN, mouseButtonDown);
    mouseHandler("MouseDrag", n.MOUSEDRAG, mouseDrag);
    mouseHandler("MouseButtonUp", n.MOUSEBUTTONUP, mouseButtonUp);
    mouseHandler("MouseMove", n.MOUSEMOVE, mouseMove);
    b.method("Dispatch", dispatch);
    // Capture keeps drags and the release arriving even when the pointer leaves the bar.
    b.method("MouseTrapOn", [](Object& o, Args) {
        gui::SetCapture(barWindow(o));
        return Usual();
    });
    b.method("MouseTrapOff", [](Object&, Args) {
        gui::ReleaseCapture();
        return Usual();
    });
    // Searches only the visible range firstVisible..lastVisible, which is 1-based, and answers the
    // first item whose hit test passes. It answers empty when no header is active, the header has
    // no items, or the range is invalid, such as firstVisible 0.
    b.method("GetItemFromPoint", [](Object& o, Args a) {
        Usual hv = inputActiveHeader(o);
        HeaderObj* h = header(hv);
        if (symField(o, BarField::ActiveHeader).empty() || !h || h->itemCount() == 0) return Usual();
        int64_t f = h->firstVisible, l = h->lastVisible;
        if (l < f || f < 1) return Usual();
        for (int64_t i = f; i <= l; ++i) {
            Usual it = send(hv, names().GETITEM, Usual(int32_t(i)));
            if (it.isObject() && send(it, names().HITTEST, arg(a, 0)).asLogic()) return it;
        }
        return Usual();
    });
    b.method("ScrollUp", [](Object& o, Args) { return scroll(o, names().SCROLLUP); });
    b.method("ScrollDown", [](Object& o, Args) { return scroll(o, names().SCROLLDOWN); });
}

}  // namespace iebar
