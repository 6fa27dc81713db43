// Dizudar: the chart controls. The library registers, when it loads (module
// "Dizudar"), the functions GLeftLimit, GetScrollLimit, Radian2Degrees,
// Polor2PieDegrees and DOEVENTS, and the classes ccBarGraph (a CustomControl
// drawing horizontal bars, vertical bars or lines), BarObject, Properties, the data
// dialog dtaBarGraph_vo, and the pie family QuonPieChart10, QuonPieChartControl,
// QuonPieSlice, QuonPieObject, QuonSmartColor and QuonTimedTextDisplay; every
// member of a class is also a function under its class-qualified name
// ("ccBarGraph:SetData", "QuonPieSlice:Label:Access", "QuonPieSlice:Label:Assign":
// the object first, then the member's arguments). The classes stand on the GUI
// class library: when the library loads before the host has started its GUI, the
// host calls registerDizudar once it has. This header gives typed access to the
// plain functions; the classes are reached through the runtime (CreateInstance,
// Send). Everything runs on the GUI thread.
#pragma once
#include <vector>

#include "platform/gui/window_types.h"
#include "platform/runtime/usual.h"

namespace dizudar {

// Registers the functions and the classes (starting the GUI class library when it
// is not there yet); running it again does nothing.
void registerDizudar();

// Sorts the steps ascending in place and answers the last step smaller than the
// value: 0 when none is, the largest step when all are.
int GLeftLimit(double value, std::vector<int>& steps);
// The maximum of a scroll bar's range (SB_VERT, SB_HORZ); 0 for a window without one.
int GetScrollLimit(gui::HWND hwnd, int bar);

// Radians as degrees.
double Radian2Degrees(double radians);
// A polar angle in radians (0 pointing right, counter-clockwise) as whole pie
// degrees (0 at 12 o'clock, clockwise).
int Polor2PieDegrees(double radians);

// Handles the messages waiting in the calling thread's queue, then returns.
void DoEvents();

}  // namespace dizudar
