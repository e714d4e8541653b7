// atan2 rounded to the nearest double, in hardware double precision: the arc tangent in
// double-double arithmetic (about 100 bits), rounded once, with a rounding test that says when
// that is not enough to tell the nearest double (then `Exact` decides). The WebAssembly
// build's atan2 (rounded_math.cpp), where the light spread calls it for every sample and
// quadruple precision, emulated in software, takes a microsecond a call.
#pragma once

namespace zok_web {

/// atan2(y, x) rounded to nearest for finite, normal-range arguments; sets `decided` false
/// (and returns 0) where the caller must compute it otherwise: a zero, subnormal, infinite or
/// NaN argument, arguments more than 2^900 apart, or a result too close to halfway between
/// two doubles for the double-double value to tell.
double NearestAtan2(double y, double x, bool& decided);

}  // namespace zok_web
