#include "base/types.h"

#include <cmath>
#include <type_traits>

#include <gtest/gtest.h>

namespace surfproj {

namespace {

static_assert(std::is_same_v<Real, long double>);
static_assert(std::is_same_v<std::remove_cv_t<decltype(NoHit)>, long double>);
static_assert(std::is_same_v<std::remove_cv_t<decltype(DegToRad)>, long double>);

// The literals below carry far more digits than a long double holds, so the
// compiler rounds each to the long double nearest the true value.

TEST(SharedConstants, NoHitIsTheRealNearestToMinus999_999) {
  EXPECT_EQ(NoHit, -999.99900000000000000000000000000000000000L);
  // Not the double nearest to it, widened.
  EXPECT_NE(NoHit, static_cast<Real>(-999.999));
  // A correctly rounded result of -999.999 is the same Real, so it is a miss ...
  volatile Real thousandths = -999999;
  EXPECT_EQ(thousandths / 1000, NoHit);
  // ... and its neighbours are not.
  EXPECT_NE(std::nextafter(NoHit, 0.0L), NoHit);
  EXPECT_NE(std::nextafter(NoHit, -1000.0L), NoHit);
}

TEST(SharedConstants, AnglesAreTheNearestReals) {
  EXPECT_EQ(DegToRad, 0.01745329251994329576923690768488612713442871888541725456097191440171009L);
  EXPECT_EQ(Pi, 3.141592653589793238462643383279502884197169399375105820974944592307816406286L);
  EXPECT_EQ(HalfPi, 1.570796326794896619231321691639751442098584699687552910487472296153908L);
  // The nearest Real to pi / 180, not a double widened.
  EXPECT_NE(DegToRad, static_cast<Real>(0.017453292519943295));
}

}  // namespace

}  // namespace surfproj
