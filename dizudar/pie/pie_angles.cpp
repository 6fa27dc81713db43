// Angles of the pie: radians as degrees, polar angles as pie degrees (0 at 12
// o'clock, growing clockwise).
#include <numbers>

#include "dizudar/common/chart_support.h"
#include "dizudar/dizudar.h"

namespace dizudar {

double Radian2Degrees(double radians) { return radians / (std::numbers::pi / 180); }

int Polor2PieDegrees(double radians) {
    double d = Radian2Degrees(radians);
    double p = 90 - d;
    if (d > 90) p += 360;
    return whole(p);
}

}  // namespace dizudar
