// The WebAssembly build's double-double atan2 (web/compat/nearest_atan2.cpp) against atan2 in
// quadruple precision rounded once: the same double wherever it decides, and it decides
// nearly everywhere.
#include <cmath>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>
#include <quadmath.h>

#include "web/compat/nearest_atan2.h"

namespace {

// Draws 1.5 million argument pairs from a fixed seed and compares every result NearestAtan2 marks
// as decided with the quadruple-precision value that Nearest rounds to double. Undecided results
// are counted instead of compared, and their share is bounded at the end. A second test passes
// zeros, an infinity, a NaN, a subnormal and an extreme ratio, which must all come back undecided.
double Nearest(double y, double x) {
    return static_cast<double>(atan2q(static_cast<__float128>(y), static_cast<__float128>(x)));
}

TEST(NearestAtan2, NearestDoubleOnEveryQuadrantAndScale) {
    std::mt19937_64 random(29);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int64_t tried = 0;
    int64_t undecided = 0;
    int64_t differences = 0;
    for (int i = 0; i < 1500000; ++i) {
        double y = unit(random);
        double x = unit(random);
        switch (i % 4) {
            case 1:  // the light spread's angles: small, x near 1
                y = std::ldexp(std::fabs(y), -static_cast<int>(random() % 40));
                x = 1.0 - std::ldexp(std::fabs(x), -static_cast<int>(random() % 50));
                break;
            case 2:  // any scale
                y = std::ldexp(y, static_cast<int>(random() % 600) - 300);
                x = std::ldexp(x, static_cast<int>(random() % 600) - 300);
                break;
            case 3:  // near the table's steps
                x = 1.0;
                // Rounds to k/64 with k from 0 to 64, then moves off it by less than 2^-40 to
                // either side: 0.3 gives 19/64.
                y = std::round(std::fabs(y) * 64.0) / 64.0 + std::ldexp(unit(random), -40);
                break;
            default:
                break;
        }
        bool decided = false;
        const double got = zok_web::NearestAtan2(y, x, decided);
        ++tried;
        if (!decided) {
            ++undecided;
            continue;
        }
        // The increment sits behind the comparison, so it counts mismatches alone; five are
        // printed.
        if (got != Nearest(y, x) && ++differences <= 5) {
            ADD_FAILURE() << "atan2(" << y << ", " << x << ") = " << got << ", nearest "
                          << Nearest(y, x);
        }
    }
    EXPECT_EQ(differences, 0);
    // 1,500,000 / 10,000 allows at most 149 undecided pairs.
    EXPECT_LT(undecided, tried / 10000);
}

TEST(NearestAtan2, LeavesSpecialArgumentsToTheCaller) {
    const double cases[][2] = {{0.0, 1.0}, {-0.0, -1.0},  {1.0, 0.0},     {INFINITY, 1.0},
                               {1.0, NAN}, {1e-310, 1.0}, {1e-200, 1e200}};
    for (const auto& c : cases) {
        // Starts true, so the call itself must write false.
        bool decided = true;
        zok_web::NearestAtan2(c[0], c[1], decided);
        EXPECT_FALSE(decided) << c[0] << ", " << c[1];
    }
}

}  // namespace
