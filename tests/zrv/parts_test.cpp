/*
 * Checks that zrv::sameAll notices a change in any single knob or flag, and that the potentiometer
 * functions follow their taper without dropping below 1 ohm.
 */
#include "zrv/parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Points into the caller's Setting, so a write through it changes s. k must be 0 to 7; it is not
// checked.
double* knob(zrv::Setting& s, int k) {
  double* all[8] = {&s.preampOverdrive, &s.preampNormal, &s.bass, &s.middle,
                    &s.treble, &s.masterOverdrive, &s.masterNormal, &s.presence};
  return all[k];
}

TEST(Setting, SameAllSeesEveryKnobAndFlag) {
  const zrv::Setting base;
  EXPECT_TRUE(zrv::sameAll(base, base));
  for (int k = 0; k < 8; ++k) {
    // A fresh copy each time, so exactly one knob differs from base.
    zrv::Setting s = base;
    *knob(s, k) = std::nextafter(*knob(s, k), 2.0);  // the smallest possible turn
    EXPECT_FALSE(zrv::sameAll(base, s)) << "knob " << k;
    EXPECT_FALSE(zrv::sameAll(s, base)) << "knob " << k;
  }
  for (int f = 0; f < 4; ++f) {
    zrv::Setting s = base;
    std::uint8_t* flags[4] = {&s.overdrive, &s.crunch, &s.bright, &s.bassMod};
    *flags[f] ^= 1;
    EXPECT_FALSE(zrv::sameAll(base, s)) << "flag " << f;
  }
  zrv::Setting n = base;
  n.presence = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(zrv::sameAll(n, n));  // a NaN knob never matches, not even itself
  zrv::Setting z1 = base, z2 = base;
  z1.bass = 0.0;
  z2.bass = -0.0;
  EXPECT_TRUE(zrv::sameAll(z1, z2));  // ordinary equality, not bitwise
}

TEST(PotLaws, TaperAndOneOhmFloors) {
  EXPECT_EQ(zrv::logLaw(0), 0.0);
  EXPECT_NEAR(zrv::logLaw(1), 1.0, 1e-15);
  EXPECT_NEAR(zrv::logLaw(0.5), 0.15, 1e-15);
  // The last case has a raw upper part of 250000 * 1e-9 = 0.00025 ohm, which the floor lifts to 1,
  // while the lower part is not reduced to make up for it.
  struct Case { double R, x, upper, lower; };
  for (const Case& c : {Case{500000, 0.0, 500000, 1}, Case{500000, 1.0, 1, 500000},
                        Case{25000, 0.5, 12500, 12500}, Case{1e6, 0.15, 850000, 150000},
                        Case{250000, 1.0 - 1e-9, 1, 250000 * (1.0 - 1e-9)}}) {
    EXPECT_NEAR(zrv::potUpper(c.R, c.x), c.upper, 1e-9 * c.R) << c.R << " " << c.x;
    EXPECT_NEAR(zrv::potLower(c.R, c.x), c.lower, 1e-9 * c.R) << c.R << " " << c.x;
    EXPECT_GE(zrv::potUpper(c.R, c.x), 1.0);
    EXPECT_GE(zrv::potLower(c.R, c.x), 1.0);
  }
  // Zero and negative values both come out as 1 ohm.
  EXPECT_EQ(zrv::varRes(0.0), 1.0);
  EXPECT_EQ(zrv::varRes(-5.0), 1.0);
}

}  // namespace
