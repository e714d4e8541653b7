#include "web/compat/nearest_atan2.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>

#if LDBL_MANT_DIG < 113
#include <quadmath.h>
#endif

namespace zok_web {

namespace {

// Double-double numbers: value = hi + lo, |lo| <= ulp(hi) / 2. No fused multiply-add is
// assumed (WebAssembly's baseline has none): products are split as Dekker does.
struct Dd {
    double hi;
    double lo;
};

Dd TwoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

Dd FastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

Dd TwoProduct(double a, double b) {
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ca = kSplit * a;
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = kSplit * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Dd Add(Dd a, Dd b) {
    const Dd s = TwoSum(a.hi, b.hi);
    const Dd t = TwoSum(a.lo, b.lo);
    Dd r = FastTwoSum(s.hi, s.lo + t.hi);
    return FastTwoSum(r.hi, r.lo + t.lo);
}

Dd Negate(Dd a) {
    return {-a.hi, -a.lo};
}

Dd Multiply(Dd a, Dd b) {
    const Dd p = TwoProduct(a.hi, b.hi);
    return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

Dd Divide(Dd a, Dd b) {
    const double q1 = a.hi / b.hi;
    const Dd r = Add(a, Negate(Multiply(b, {q1, 0.0})));
    const double q2 = r.hi / b.hi;
    const Dd r2 = Add(r, Negate(Multiply(b, {q2, 0.0})));
    const double q3 = r2.hi / b.hi;
    const Dd q = FastTwoSum(q1, q2);
    return Add(q, {q3, 0.0});
}

// Quadruple precision: WebAssembly's long double; elsewhere (this file's test) GCC's.
#if LDBL_MANT_DIG >= 113
using Quad = long double;
Quad QuadAtan(Quad v) {
    return atanl(v);
}
#else
using Quad = __float128;
Quad QuadAtan(Quad v) {
    return atanq(v);
}
#endif

// atan(k / 64) for k = 0 ... 64, pi / 2 and pi as double-doubles, computed once in quadruple
// precision.
constexpr int kSteps = 64;

struct Table {
    std::array<Dd, kSteps + 1> atanOfStep;
    Dd halfPi;
    Dd pi;
};

const Table& Constants() {
    static const Table table = [] {
        Table t{};
        for (int k = 0; k <= kSteps; ++k) {
            const Quad exact = QuadAtan(static_cast<Quad>(k) / kSteps);
            const double hi = static_cast<double>(exact);
            t.atanOfStep[static_cast<std::size_t>(k)] = {hi, static_cast<double>(exact - hi)};
        }
        const Quad pi = 4 * QuadAtan(1);
        const double piHi = static_cast<double>(pi);
        t.pi = {piHi, static_cast<double>(pi - piHi)};
        t.halfPi = {piHi / 2, static_cast<double>(pi - piHi) / 2};
        return t;
    }();
    return table;
}

// atan(u) for |u| <= 1/128: u - u^3/3 + u^5/5 - ..., the first terms in double-double, the
// rest (below 2^-60 of u) in double.
Dd AtanSmall(Dd u) {
    const Dd u2 = Multiply(u, u);
    const double s = u2.hi;
    const double tail =
        s * (1.0 / 9 - s * (1.0 / 11 - s * (1.0 / 13 - s * (1.0 / 15 - s * (1.0 / 17)))));
    // -1/3 + s (1/5 - s (1/7 - tail)), the first two coefficients as double-doubles
    const Dd third = {0.3333333333333333148, 1.8503717077085942e-17};
    const Dd fifth = {0.2000000000000000111, -1.1102230246251566e-17};
    const double seventh = 1.0 / 7 - tail;
    Dd inner = Add(fifth, {-s * seventh, 0.0});
    inner = Multiply(inner, u2);
    const Dd poly = Add(Negate(third), inner);
    return Add(u, Multiply(Multiply(u, u2), poly));
}

}  // namespace

double NearestAtan2(double y, double x, bool& decided) {
    decided = false;
    const double ay = std::fabs(y);
    const double ax = std::fabs(x);
    if (!std::isnormal(y) || !std::isnormal(x)) {
        return 0.0;
    }
    const bool swapped = ay > ax;
    const double numerator = swapped ? ax : ay;
    const double denominator = swapped ? ay : ax;
    if (std::ilogb(denominator) - std::ilogb(numerator) > 900) {
        return 0.0;
    }
    const Table& table = Constants();
    // t = numerator / denominator in [0, 1], as a double-double
    const double tHi = numerator / denominator;
    const Dd product = TwoProduct(tHi, denominator);
    const double tLo = ((numerator - product.hi) - product.lo) / denominator;
    const Dd t = FastTwoSum(tHi, tLo);
    // atan(t) = atan(c) + atan((t - c) / (1 + t c)), c the nearest step
    const int k = static_cast<int>(std::nearbyint(t.hi * kSteps));
    const double c = static_cast<double>(k) / kSteps;
    const Dd u = Divide(Add(t, {-c, 0.0}), Add({1.0, 0.0}, Multiply(t, {c, 0.0})));
    Dd angle = Add(table.atanOfStep[static_cast<std::size_t>(k)], AtanSmall(u));
    if (swapped) {
        angle = Add(table.halfPi, Negate(angle));
    }
    if (x < 0.0) {
        angle = Add(table.pi, Negate(angle));
    }
    if (y < 0.0) {
        angle = Negate(angle);
    }
    // The nearest double to hi + lo is hi unless lo is near half an ulp of hi; the value is
    // good to about 2^-100 of it, so a margin of 2^-90 leaves the near-halfway cases to the
    // caller.
    const double hi = angle.hi + angle.lo;
    const double lo = angle.lo - (hi - angle.hi);
    const double ulp = std::nextafter(std::fabs(hi), INFINITY) - std::fabs(hi);
    const double halfway = 0.5 * ulp;
    const double margin = std::ldexp(std::fabs(hi), -90);
    if (std::fabs(std::fabs(lo) - halfway) <= margin) {
        return 0.0;
    }
    decided = true;
    return hi;
}

}  // namespace zok_web
