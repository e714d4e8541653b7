// sin, cos, tan, asin, acos, atan, atan2 and hypot rounded correctly, in place of the C library's
// for the WebAssembly build. emscripten's C library (musl) and the native build's (glibc) compute
// them by different methods that disagree in the last bit for some arguments, which would
// make the package's solid angles, irradiances and directions differ from the tool's in their
// 17th digit. Both are within an ulp of the exact value and glibc's is almost always the
// nearest double: evaluated in quadruple precision and rounded once, these give that double.
// Quadruple precision is emulated in software, so each function keeps its recent answers: the
// scene library asks for the same few thousand angles (one per row and column) again and
// again.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "web/compat/nearest_atan2.h"

namespace {

constexpr std::size_t kCacheSize = 4096;

struct CacheEntry {
    uint64_t first = ~uint64_t{0};  // a NaN pattern no argument that is looked up can have
    uint64_t second = 0;
    double value = 0.0;
};

template <typename Exact>
double Remembered(CacheEntry (&cache)[kCacheSize], double x, double y, Exact exact) {
    if (std::isnan(x) || std::isnan(y)) {
        return x + y;
    }
    const uint64_t first = std::bit_cast<uint64_t>(x);
    const uint64_t second = std::bit_cast<uint64_t>(y);
    const uint64_t mixed = (first ^ (second * 0x9E3779B97F4A7C15u)) * 0xBF58476D1CE4E5B9u;
    CacheEntry& entry = cache[mixed >> 52];
    if (entry.first != first || entry.second != second) {
        entry = {first, second, static_cast<double>(exact())};
    }
    return entry.value;
}

CacheEntry sinCache[kCacheSize];
CacheEntry cosCache[kCacheSize];
CacheEntry asinCache[kCacheSize];
CacheEntry acosCache[kCacheSize];
CacheEntry atan2Cache[kCacheSize];
CacheEntry tanCache[kCacheSize];
CacheEntry atanCache[kCacheSize];
CacheEntry hypotCache[kCacheSize];

}  // namespace

extern "C" {

double sin(double x) {
    return Remembered(sinCache, x, 0.0, [x] { return sinl(static_cast<long double>(x)); });
}

double cos(double x) {
    return Remembered(cosCache, x, 0.0, [x] { return cosl(static_cast<long double>(x)); });
}

double asin(double x) {
    return Remembered(asinCache, x, 0.0, [x] { return asinl(static_cast<long double>(x)); });
}

double acos(double x) {
    return Remembered(acosCache, x, 0.0, [x] { return acosl(static_cast<long double>(x)); });
}

double atan2(double y, double x) {
    // Called once per sample of a light's spread, with arguments that do not repeat: the
    // double-double value first, quadruple precision only where it cannot decide.
    bool decided = false;
    const double nearest = zok_web::NearestAtan2(y, x, decided);
    if (decided) {
        return nearest;
    }
    return Remembered(atan2Cache, y, x, [y, x] {
        return atan2l(static_cast<long double>(y), static_cast<long double>(x));
    });
}

double tan(double x) {
    return Remembered(tanCache, x, 0.0, [x] { return tanl(static_cast<long double>(x)); });
}

double atan(double x) {
    return Remembered(atanCache, x, 0.0, [x] { return atanl(static_cast<long double>(x)); });
}

double hypot(double x, double y) {
    return Remembered(hypotCache, x, y, [x, y] {
        return hypotl(static_cast<long double>(x), static_cast<long double>(y));
    });
}

}  // extern "C"
