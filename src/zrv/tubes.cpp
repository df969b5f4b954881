#include "zrv/tubes.h"

namespace zrv {

// Fitted by least squares to each data sheet's typical operating points
// (plate current first, transconductance and plate resistance with less
// weight); docs/tubes.md lists the points, the law's currents there and the
// sources. The 12AX7's and 6L6GC's are the stock law's own constants.
const TriodeLaw TRIODE_LAWS[PREAMP_TUBE_COUNT] = {
    {0.002019059, 100, 1.26, 2.02928, 1.6e-12, 1.7e-12},         // 12AX7
    {0.001486365216, 70, 1.14529, 2.02928, 1.4e-12, 1.4e-12},    // 5751
    {0.004689177667, 60, 1.02211, 2.02928, 2.2e-12, 1.5e-12},    // 12AT7
    {0.001695959932, 44, 1.06984, 2.02928, 1.3e-12, 1.3e-12},    // 12AY7
    {0.00154366639, 18.7296, 1.21347, 2.02928, 1.6e-12, 1.5e-12},  // 12AU7
};

namespace {
// The knee term moves current from the plate to the screen in proportion
// to kSat kC (the plate's saturated current over the screen's): scaled by
// each type's kSat kC against the 6L6GC's, it bends every type's plate
// curves by the same share at the knee (unscaled, the EL34's larger screen
// share would dig a dip into its plate curves near 60 V that its data
// sheet's curves do not have).
constexpr double kKneeShare[POWER_TUBE_COUNT] = {
    1, 0.001858050876 * 3137.494571 / (0.0006423308712868953 * 20571.06154),
    0.0003699122886 * 37105.96915 / (0.0006423308712868953 * 20571.06154),
    0.0006064876264 * 25229.01917 / (0.0006423308712868953 * 20571.06154)};
}  // namespace

const PowerLaw POWER_LAWS[POWER_TUBE_COUNT] = {
    // 6L6GC
    {38.95452056, 0.12154050423755479, 3205.1, 1.606514837, 20571.06154, 4.488594213924076e-07,
     0.0006423308712868953, 0.069, 0.031},
    // EL34: a true pentode; its screen takes about a seventh of the plate's
    // current at the typical point, twice a beam tetrode's share.
    {38.96292279, 0.08842681195, 3205.1, 1.570156296, 3137.494571, 1.241442611e-06, 0.001858050876, 0.069,
     0.031 * kKneeShare[1]},
    // 6550/KT88
    {39.20145331, 0.1398242246, 3205.1, 1.89782627, 37105.96915, 1.909337777e-07, 0.0003699122886, 0.069,
     0.031 * kKneeShare[2]},
    // 5881
    {38.95452056, 0.1257196672, 3205.1, 1.606514837, 25229.01917, 4.238122395e-07, 0.0006064876264, 0.069,
     0.031 * kKneeShare[3]},
};

const TubePoint TUBE_POINTS[] = {
    {false, TUBE_12AX7, 100, 0, -1, 0.5, 0, "RCA 12AX7, class A1, each section"},
    {false, TUBE_12AX7, 250, 0, -2, 1.2, 0, "RCA 12AX7, class A1, each section"},
    {false, TUBE_5751, 250, 0, -3, 1.0, 0, "GE 5751, class A1, each section"},
    {false, TUBE_12AT7, 100, 0, -1, 3.7, 0, "RCA 12AT7, class A1 (cathode resistor 270 ohms)"},
    {false, TUBE_12AT7, 250, 0, -2, 10, 0, "RCA 12AT7, class A1 (cathode resistor 200 ohms)"},
    {false, TUBE_12AY7, 250, 0, -4, 3.0, 0, "RCA 12AY7, class A1, each section"},
    {false, TUBE_12AU7, 100, 0, 0, 11.8, 0, "RCA 12AU7, class A1, each section"},
    {false, TUBE_12AU7, 250, 0, -8.5, 10.5, 0, "RCA 12AU7, class A1, each section"},
    {true, TUBE_6L6GC, 350, 250, -18, 54, 2.5, "GE 6L6GC (Essential Characteristics, 1973), class A1"},
    {true, TUBE_6L6GC, 250, 250, -14, 72, 5, "GE 6L6GC, class A1"},
    {true, TUBE_EL34, 250, 250, -12.2, 100, 14.9, "Philips EL34, typical characteristics"},
    {true, TUBE_EL34, 250, 265, -13.5, 100, 0, "EL34EH data sheet, electrical parameters (nominal)"},
    {true, TUBE_6550, 250, 250, -14, 140, 12, "Tung-Sol 6550, class A1"},
    {true, TUBE_6550, 400, 225, -16.5, 87, 4, "Tung-Sol 6550, class A1"},
    {true, TUBE_5881, 250, 250, -14, 75, 4.3, "Tung-Sol 5881, class A1"},
};
const int TUBE_POINT_COUNT = static_cast<int>(sizeof TUBE_POINTS / sizeof TUBE_POINTS[0]);

namespace {
// The bias supply per power tube type, V (see nominalBias; the 6L6GC's
// entry is not read).
constexpr double kBias[POWER_TUBE_COUNT] = {-58.103, -53.855, -65.600, -63.176};
}  // namespace

double nominalBias(const Parts& P, int powerTube) {
  if (powerTube <= 0 || powerTube >= POWER_TUBE_COUNT) return P[94];
  return kBias[powerTube];
}

}  // namespace zrv
