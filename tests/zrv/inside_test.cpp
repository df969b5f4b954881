// The inside's controls against what the physics says they do: the bias and
// the mains at rest, the sag and the rectifier on the supply's drop, the
// output tap and the speaker's impedance on the load line, the feedback on
// the gain.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "dk/ac.h"
#include "dk/dc.h"
#include "zrv/core.h"
#include "zrv/netlist.h"
#include "zrv/rest.h"
#include "zrv/supply.h"

namespace {

const zrv::Parts P;

zrv::Setting with(void (*edit)(zrv::Setting&)) {
  zrv::Setting s;
  edit(s);
  return s;
}

// The small-signal transfer from the guitar input to V(a) - V(b) at the
// core's operating point.
std::complex<double> transfer(const zrv::Core& c, const char* a, const char* b, double f) {
  std::vector<std::vector<double>> blocks;
  std::vector<std::pair<int, int>> ports;
  for (const dk::Dev& d : c.runner.devs) {
    std::vector<double> m(static_cast<std::size_t>(d.nPorts) * d.nPorts);
    for (int r = 0; r < d.nPorts; ++r)
      for (int q = 0; q < d.nPorts; ++q)
        m[static_cast<std::size_t>(r) * d.nPorts + q] = c.runner.jac[static_cast<std::size_t>(d.port0 + r) * 16 + q];
    blocks.push_back(std::move(m));
    ports.emplace_back(d.port0, d.nPorts);
  }
  const int na = c.net.names.at(a), nb = b[0] == '0' ? 0 : c.net.names.at(b);
  return dk::acResponse(c.net, blocks, ports, f, 0, na, nb);
}

// A whole-amplifier core at its operating point for s.
zrv::Core atRest(const zrv::Setting& s) {
  zrv::Core c;
  c.init(48000, P, s);
  const double u[3] = {0.0, zrv::supplyIn(P, s), zrv::biasIn(P, s)};
  EXPECT_TRUE(dk::solveOperatingPoint(c.runner, u));
  double y[8];
  c.runner.step(u, y);  // fills the Jacobians at rest
  return c;
}

TEST(Inside, BiasMainsSagAndRectifierAtRest) {
  // Hotter bias, more idle current; the mains scale B+ nearly in proportion
  // (a little less drops across the source as the tubes draw less); more sag,
  // a larger drop of the idle current across the source resistance; a tube
  // rectifier drops its own 12 to 14 V at the stock idle current.
  const zrv::InsideReadout stock = zrv::restReadout(P, zrv::Setting{});
  std::printf("stock: %.2f mA, %.2f W (%.0f %%) per tube, B+ %.2f V\n", stock.idleMa[0], stock.plateW[0],
              100 * stock.share[0], stock.bPlusIdle);
  EXPECT_NEAR(stock.bPlusIdle, 496.996, 0.05);  // the operating point the engine is seeded with
  EXPECT_NEAR(stock.idleMa[0], stock.idleMa[1], 0.05 * stock.idleMa[0]);
  EXPECT_GT(stock.idleMa[0], 20);
  EXPECT_LT(stock.share[0], 1.0);
  EXPECT_NEAR(stock.share[0], stock.plateW[0] / 30, 1e-12);

  struct Case {
    const char* name;
    void (*edit)(zrv::Setting&);
    double idleLo, idleHi;  // idle current over the stock one
    double bLo, bHi;        // B+ over the stock one
  };
  const Case cases[] = {
      {"bias +5 V", [](zrv::Setting& s) { s.bias = 5; }, 1.15, 3.0, 0.95, 1.0},
      {"bias -10 V", [](zrv::Setting& s) { s.bias = -10; }, 0.1, 0.8, 1.0, 1.02},
      {"mains 90 %", [](zrv::Setting& s) { s.mains = 0.9; }, 0.6, 1.05, 0.895, 0.915},
      {"mains 110 %", [](zrv::Setting& s) { s.mains = 1.1; }, 0.95, 1.5, 1.085, 1.105},
      {"sag 400 %", [](zrv::Setting& s) { s.sag = 4; }, 0.6, 0.9, 0.93, 0.97},
      {"tube rectifier", [](zrv::Setting& s) { s.inside.rectifier = zrv::RECT_TUBE; }, 0.85, 1.0, 0.97, 0.99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zrv::InsideReadout r = zrv::restReadout(P, with(c.edit));
    std::printf("%s: %.2f mA, %.2f W (%.0f %%), B+ %.2f V\n", c.name, r.idleMa[0], r.plateW[0], 100 * r.share[0],
                r.bPlusIdle);
    EXPECT_GT(r.idleMa[0] / stock.idleMa[0], c.idleLo);
    EXPECT_LT(r.idleMa[0] / stock.idleMa[0], c.idleHi);
    EXPECT_GT(r.bPlusIdle / stock.bPlusIdle, c.bLo);
    EXPECT_LT(r.bPlusIdle / stock.bPlusIdle, c.bHi);
  }
}

TEST(Inside, TapAndSpeakerImpedanceSetTheLoadLine) {
  // The plate-to-plate swing of output tubes (near current sources) follows
  // the load the primary sees, 2200 ohm times load over tap: a tap matching
  // its speaker gives the stock load line, a mismatch of the same ratio the
  // same line whichever the tap, and the larger the ratio, the larger the
  // swing. Without feedback, so that the loop does not hide it.
  auto swing = [](int tap, int load) {
    zrv::Setting s;
    s.inside.feedback = zrv::NFB_NONE;
    s.inside.tapOhms = static_cast<std::uint8_t>(tap);
    s.inside.loadOhms = static_cast<std::uint8_t>(load);
    return std::abs(transfer(atRest(s), "a5", "a6", 1000));
  };
  const double stock = swing(8, 8);
  for (const auto& [tap, load] : {std::pair{4, 4}, std::pair{16, 16}}) EXPECT_NEAR(swing(tap, load) / stock, 1, 0.01);
  const double twice = swing(8, 16), half = swing(8, 4);
  EXPECT_NEAR(swing(4, 8) / twice, 1, 0.01);
  EXPECT_NEAR(swing(16, 8) / half, 1, 0.01);
  std::printf("plate swing over the stock one: load twice the tap %.3f, half %.3f, four times %.3f\n", twice / stock,
              half / stock, swing(4, 16) / stock);
  EXPECT_GT(twice / stock, 1.5);
  EXPECT_LT(half / stock, 0.65);
  EXPECT_GT(swing(4, 16), 1.2 * twice);
}

TEST(Inside, FeedbackAmountSetsTheGainAndPresenceKeepsItsLaw) {
  // Less feedback, more gain at 1 kHz; none, the open loop's. The presence
  // control shapes the treble through the feedback loop: with the stock or the
  // lesser feedback it still lifts 5 kHz, the less so the less feedback.
  auto gain = [](std::uint8_t nfb, double presence, double f) {
    zrv::Setting s;
    s.inside.feedback = nfb;
    s.presence = presence;
    return std::abs(transfer(atRest(s), "s8", "0", f));
  };
  const double stock = gain(zrv::NFB_STOCK, 0.5, 1000), less = gain(zrv::NFB_LESS, 0.5, 1000),
               none = gain(zrv::NFB_NONE, 0.5, 1000);
  std::printf("gain over the stock one at 1 kHz: less %.2f dB, none %.2f dB\n", 20 * std::log10(less / stock),
              20 * std::log10(none / stock));
  EXPECT_GT(less, 1.2 * stock);
  EXPECT_GT(none, 1.2 * less);
  auto lift = [&](std::uint8_t nfb) { return gain(nfb, 1.0, 5000) / gain(nfb, 0.0, 5000); };
  const double liftStock = lift(zrv::NFB_STOCK), liftLess = lift(zrv::NFB_LESS), liftNone = lift(zrv::NFB_NONE);
  std::printf("presence 10 over 0 at 5 kHz: stock %.2f dB, less %.2f dB, none %.2f dB\n", 20 * std::log10(liftStock),
              20 * std::log10(liftLess), 20 * std::log10(liftNone));
  EXPECT_GT(liftStock, 1.5);
  EXPECT_GT(liftLess, 1.2);
  EXPECT_LT(liftLess, liftStock);
  EXPECT_LT(std::fabs(20 * std::log10(liftNone)), 20 * std::log10(liftLess));
}

}  // namespace
