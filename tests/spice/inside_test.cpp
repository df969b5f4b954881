// The inside's controls against ngspice at the ends of their ranges: the
// deck zrv::spiceCircuit writes for each (the bias and the mains as the
// supply sources' values, the sag in the source resistance and the tube
// rectifier's law, the feedback resistor, the tap's turns and the speaker's
// impedance) must give every node's operating point, the small-signal
// response and the harmonics of a tone the circuit simulation gives. Kept to
// a few settings per check: each costs ngspice runs. With ZRV_FIDELITY_DIR
// set the measurements go there as CSV for the fidelity report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "dk/dc.h"
#include "ngspice.h"
#include "zrv/core.h"
#include "zrv/rest.h"
#include "zrv/spice.h"
#include "zrv/supply.h"

namespace {

using cd = std::complex<double>;
using spicetest::ngspice;
using spicetest::record;
using spicetest::Scratch;
using spicetest::table;

constexpr double FS = 48000;
const zrv::Parts P;

struct Named {
  const char* name;
  zrv::Setting s;
};

template <class F>
Named named(const char* name, F edit) {
  Named n{name, zrv::Setting{}};
  edit(n.s);
  return n;
}

// The ends of each range, and the choices.
const Named kBiasCold = named("bias -15 V", [](zrv::Setting& s) { s.bias = -15; });
const Named kBiasHot = named("bias +10 V", [](zrv::Setting& s) { s.bias = 10; });
const Named kMainsLow = named("mains 90 %", [](zrv::Setting& s) { s.mains = 0.9; });
const Named kMainsHigh = named("mains 110 %", [](zrv::Setting& s) { s.mains = 1.1; });
const Named kSagLow = named("sag 25 %", [](zrv::Setting& s) { s.sag = 0.25; });
const Named kSagHigh = named("sag 400 %", [](zrv::Setting& s) { s.sag = 4; });
const Named kTube = named("tube rectifier", [](zrv::Setting& s) { s.inside.rectifier = zrv::RECT_TUBE; });
const Named kTubeSag = named("tube rectifier, sag 400 %", [](zrv::Setting& s) {
  s.inside.rectifier = zrv::RECT_TUBE;
  s.sag = 4;
});
const Named kLess = named("less feedback", [](zrv::Setting& s) { s.inside.feedback = zrv::NFB_LESS; });
const Named kNone = named("no feedback", [](zrv::Setting& s) { s.inside.feedback = zrv::NFB_NONE; });
const Named kTap4Load16 = named("4 ohm tap, 16 ohm load", [](zrv::Setting& s) {
  s.inside.tapOhms = 4;
  s.inside.loadOhms = 16;
});
const Named kTap16Load4 = named("16 ohm tap, 4 ohm load", [](zrv::Setting& s) {
  s.inside.tapOhms = 16;
  s.inside.loadOhms = 4;
});

std::string tag(const char* name) {
  std::string t;
  for (const char* c = name; *c; ++c) t += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
  return t;
}

std::string fmt(const char* f, double a, double b = 0, double c = 0, double d = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b, c, d);
  return buf;
}

double dB(double x) { return 20 * std::log10(x); }

cd component(const std::vector<double>& v, double f, std::size_t from, std::size_t n) {
  cd s = 0;
  for (std::size_t i = 0; i < n; ++i)
    s += v[from + i] * std::polar(1.0, -2 * std::numbers::pi * f * static_cast<double>(i));
  return s * (2.0 / static_cast<double>(n));
}

// The node the engine's output is: the speaker's, scaled to the stock
// speaker's terms when its impedance is another (zrv/supply.h).
const char* outNode(const zrv::Setting& s) { return zrv::loadOhms(s.inside) == 8 ? "s8" : "so"; }

// A whole-amplifier core at rate fs at rest, with its inputs.
struct Rest {
  zrv::Core core;
  double u[3];
};
Rest atRest(double fs, const zrv::Setting& s) {
  Rest r;
  r.core.init(fs, P, s);
  r.u[0] = 0;
  r.u[1] = zrv::supplyIn(P, s);
  r.u[2] = zrv::biasIn(P, s);
  EXPECT_TRUE(dk::solveOperatingPoint(r.core.runner, r.u));
  return r;
}

std::vector<double> stepCore(Rest& r, const std::vector<double>& in) {
  std::vector<double> out(in.size()), y(static_cast<std::size_t>(r.core.runner.sys.no));
  for (std::size_t i = 0; i < in.size(); ++i) {
    r.u[0] = in[i];
    r.core.runner.step(r.u, y.data());
    out[i] = y[0];
  }
  EXPECT_EQ(r.core.runner.fails, 0);
  return out;
}

// ------------------------------------------------------- operating point

std::map<std::string, double> ourOperatingPoint(const zrv::Setting& s) {
  Rest r = atRest(16 * FS, s);
  zrv::Core& c = r.core;
  std::vector<std::string> names;
  for (const auto& [name, node] : c.net.names) {
    c.net.outs.push_back({node, 0});
    names.push_back(name);
  }
  c.runner.set(c.compiler.compile(c.net, c.fs));
  std::map<std::string, double> v;
  if (!dk::solveOperatingPoint(c.runner, r.u)) return v;
  std::vector<double> out(static_cast<std::size_t>(c.runner.sys.no));
  c.runner.step(r.u, out.data());
  const std::size_t base = out.size() - names.size();
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::string low = names[k];
    for (char& ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    v[low] = out[base + k];
  }
  return v;
}

// ngspice's node voltages, and its branch currents by name ("l0_0#branch").
struct SpiceOp {
  std::map<std::string, double> nodes, branches;
};
SpiceOp spiceOperatingPoint(const zrv::Setting& s, const std::string& t) {
  Scratch sc(t);
  SpiceOp v;
  if (!ngspice(sc, zrv::spiceCircuit(P, s, {}), "op\nprint all > op.txt\n", "op.txt")) return v;
  std::ifstream f(sc.dir / "op.txt");
  std::string name, eq;
  double x;
  while (f >> name >> eq >> x) (name.find('#') == std::string::npos ? v.nodes : v.branches)[name] = x;
  return v;
}

TEST(SpiceInside, OperatingPointAtTheEndsOfEachRange) {
  std::vector<std::string> rows;
  const Named kStock{"stock", zrv::Setting{}};
  for (const Named* n : {&kStock, &kBiasCold, &kBiasHot, &kMainsLow, &kMainsHigh, &kSagLow, &kSagHigh, &kTube, &kTubeSag,
                         &kNone, &kTap4Load16, &kTap16Load4}) {
    SCOPED_TRACE(n->name);
    const auto ours = ourOperatingPoint(n->s);
    const SpiceOp op = spiceOperatingPoint(n->s, "op-" + tag(n->name));
    const auto& ref = op.nodes;
    ASSERT_FALSE(ours.empty());
    // The inside face's idle readings against ngspice's: a side's plate
    // current is the current of its half of the primary (the first winding
    // of the first coupled group, a5w to B1), shared by its two tubes.
    ASSERT_TRUE(op.branches.count("l0_0#branch"));
    const zrv::InsideReadout rest = zrv::restReadout(P, n->s);
    const double idleMa = -1e3 * op.branches.at("l0_0#branch") / 2;
    EXPECT_NEAR(rest.idleMa[0], idleMa, 1e-3 * idleMa);
    EXPECT_NEAR(rest.bPlusIdle, ref.at("b1"), 1e-3 * ref.at("b1"));
    double worst = 0, worstDev = 0;
    std::string worstNode;
    for (const auto& [node, got] : ours) {
      ASSERT_TRUE(ref.count(node)) << node;
      const double want = ref.at(node);
      const double tol = std::max(0.001 * std::abs(want), 0.005);
      EXPECT_NEAR(got, want, tol) << node;
      if (std::abs(got - want) / tol > worst) worst = std::abs(got - want) / tol, worstDev = got - want, worstNode = node;
    }
    std::printf("operating point, %-26s B1 %8.3f V, idle %6.2f mA (%.0f%%), worst %s %+.5f V (%.1f%% of its tolerance)\n",
                n->name, ours.at("b1"), rest.idleMa[0], 100 * rest.share[0], worstNode.c_str(), worstDev, 100 * worst);
    rows.push_back(std::string("\"") + n->name + "\"," + std::to_string(ours.size()) +
                   fmt(",%.4f,%.4f,%.6f", ref.at("b1"), ours.at("b1"), worstDev) + "," + worstNode +
                   fmt(",%.2f,%.3f,%.3f", 100 * worst, idleMa, rest.idleMa[0]) +
                   fmt(",%.3f,%.3f", rest.plateW[0], 100 * rest.share[0]));
  }
  record("inside-op.csv",
         "setting,nodes,ngspice_b1,ours_b1,worst_difference,worst_node,worst_share_pct,ngspice_idle_ma,ours_idle_ma,"
         "ours_plate_w,ours_rating_pct",
         rows);
}

// ------------------------------------------------------ small-signal response

const std::vector<int> kBins = {1, 2, 3, 5, 8, 13, 20, 32, 50, 80, 125, 200, 315, 500, 800, 1000};
constexpr std::size_t kAt1kHz = 8;  // bin 50
constexpr int kPeriod = 2400;
constexpr int kFactor = 2;
// Periods of the multisine: the first fades in, the last two are measured.
// Two more than the stock check's five: with a softer supply or less
// feedback the lowest tones take longer to settle to 0.01 dB.
constexpr int kPeriods = 15;

double warped(double f, double fs) { return fs / std::numbers::pi * std::tan(std::numbers::pi * f / fs); }

// ngspice's V(s8)/V(in) and V(out)/V(in) at the tones, and V(out) at each
// tone warped as the trapezoidal rule at 2x maps it.
struct SpiceAc {
  std::vector<cd> s8, out, warpedOut;
};
SpiceAc spiceResponse(const zrv::Setting& s, const std::string& t) {
  Scratch sc(t);
  const std::string out = outNode(s);
  std::string control = "set appendwrite\n";
  for (int b : kBins) {
    const std::string f = fmt("%.9g", 20.0 * b), w = fmt("%.9g", warped(20.0 * b, kFactor * FS));
    control += "ac lin 1 " + f + " " + f + "\nwrdata s8.txt v(s8)\nwrdata out.txt v(" + out + ")\n";
    control += "ac lin 1 " + w + " " + w + "\nwrdata warped.txt v(" + out + ")\n";
  }
  SpiceAc r;
  if (!ngspice(sc, zrv::spiceCircuit(P, s, {}), control, "warped.txt")) return r;
  for (const auto& row : table(sc.dir / "s8.txt")) r.s8.emplace_back(row.at(1), row.at(2));
  for (const auto& row : table(sc.dir / "out.txt")) r.out.emplace_back(row.at(1), row.at(2));
  for (const auto& row : table(sc.dir / "warped.txt")) r.warpedOut.emplace_back(row.at(1), row.at(2));
  return r;
}

// The plotted (analog) response and the circuit simulation's at 2x, at each
// tone of a small multisine (as the stock amplifier's check measures it).
TEST(SpiceInside, SmallSignalResponseAtTheEnds) {
  std::vector<std::string> rows;
  for (const Named* n : {&kBiasHot, &kMainsLow, &kSagHigh, &kTubeSag, &kLess, &kNone, &kTap4Load16, &kTap16Load4}) {
    SCOPED_TRACE(n->name);
    const SpiceAc ref = spiceResponse(n->s, "ac-" + tag(n->name));
    ASSERT_EQ(ref.s8.size(), kBins.size());
    ASSERT_EQ(ref.warpedOut.size(), kBins.size());
    Rest plot = atRest(FS, n->s);
    stepCore(plot, std::vector<double>(16, 0.0));  // device Jacobians at rest

    // A tenth of the stock check's level: the gain to the speaker reaches
    // 90 dB here (no feedback), where at 2e-5 V the stages' second-order
    // products of the tones' differences land on the lowest tones and move
    // them by up to 0.05 dB (ngspice's AC analysis is linear); at 2e-6 V
    // they stay below 0.001 dB.
    const double amp = 2e-6;
    const int period = kPeriod * kFactor;
    std::vector<double> in(static_cast<std::size_t>(kPeriods * period));
    for (std::size_t i = 0; i < in.size(); ++i) {
      const double fade = i < static_cast<std::size_t>(period) ? 0.5 - 0.5 * std::cos(std::numbers::pi * i / period) : 1;
      for (std::size_t t = 0; t < kBins.size(); ++t)
        in[i] += fade * amp * std::sin(2 * std::numbers::pi * kBins[t] * static_cast<double>(i) / period + 1.7 * t * t);
    }
    Rest sim = atRest(kFactor * FS, n->s);
    const std::vector<double> out = stepCore(sim, in);
    double worstPlot = 0, worstSim = 0;
    for (std::size_t t = 0; t < kBins.size(); ++t) {
      const double hz = 20.0 * kBins[t];
      const double plotted = dB(std::abs(plot.core.response(hz))) - dB(std::abs(ref.s8[t]));
      const double got =
          dB(std::abs(component(out, static_cast<double>(kBins[t]) / period, (kPeriods - 2) * period, 2 * period)) / amp);
      const double simulated = got - dB(std::abs(ref.warpedOut[t]));
      EXPECT_NEAR(plotted, 0, 0.001) << "plotted response at " << hz << " Hz";
      EXPECT_NEAR(simulated, 0, 0.02) << "2x at " << hz << " Hz";
      worstPlot = std::max(worstPlot, std::abs(plotted));
      worstSim = std::max(worstSim, std::abs(simulated));
      rows.push_back(std::string("\"") + n->name + "\"" + fmt(",%.0f,%.5f,%.5f,%.5f", hz, dB(std::abs(ref.out[t])), got,
                                                              dB(std::abs(ref.warpedOut[t]))));
    }
    std::printf("response, %-26s 1 kHz %6.2f dB; plotted within %.1e dB, 2x within %.4f dB of ngspice\n", n->name,
                dB(std::abs(ref.out[kAt1kHz])), worstPlot, worstSim);
  }
  record("inside-response.csv", "setting,hz,ngspice_db,ours_2x_db,ngspice_warped_db", rows);
}

// ------------------------------------------------------------- harmonics

// Harmonics 1..7 of a 1 kHz tone at the output over the last 10 ms of 20 ms
// from rest, ngspice's transient against the circuit simulation at 16x, as
// for the stock amplifier. Without feedback the tone is the stock check's
// small one: at its loud one ngspice's transient gives up within 0.1 ms
// (its time step collapses at the cathode follower, also with less feedback,
// whatever its tolerances), so that there is nothing to compare.
constexpr double kHarmRate = 16 * FS;
constexpr int kHarmLen = 15360, kHarmWindow = 7680;

std::vector<double> harmonics(const std::vector<double>& v) {
  std::vector<double> h;
  for (int k = 1; k <= 7; ++k)
    h.push_back(dB(std::abs(component(v, 1000.0 * k / kHarmRate, v.size() - kHarmWindow, kHarmWindow)) / std::sqrt(2.0)));
  return h;
}

TEST(SpiceInside, HarmonicsOfAToneAtTheEnds) {
  struct Case {
    const Named* n;
    double level;
  };
  std::vector<std::string> rows;
  for (const Case& c : {Case{&kNone, 0.001}, Case{&kTubeSag, 0.1}, Case{&kTap16Load4, 0.1}}) {
    const Named* n = c.n;
    const double level = c.level;
    SCOPED_TRACE(n->name);
    Scratch sc("tran-" + tag(n->name));
    zrv::SpiceInputs inputs;
    inputs.signal = fmt("SIN(0 %.9g 1000)", level);
    const std::string out = outNode(n->s);
    const std::string control = ".options reltol=1e-5\ntran " + fmt("%.12g", 1 / kHarmRate) + " " +
                                fmt("%.12g", kHarmLen / kHarmRate) + " 0 4e-6\nlinearize v(" + out +
                                ")\nwrdata tran.txt v(" + out + ")\n";
    ASSERT_TRUE(ngspice(sc, zrv::spiceCircuit(P, n->s, inputs), control, "tran.txt"));
    std::vector<double> v;
    for (const auto& row : table(sc.dir / "tran.txt")) v.push_back(row.at(1));
    ASSERT_GE(v.size(), static_cast<std::size_t>(kHarmWindow));
    const std::vector<double> ref = harmonics(v);
    std::vector<double> in(kHarmLen + 1);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = level * std::sin(2 * std::numbers::pi * 1000 * i / kHarmRate);
    Rest r = atRest(kHarmRate, n->s);
    const std::vector<double> ours = harmonics(stepCore(r, in));
    double worst = 0;
    int worstK = 0;
    for (int k = 0; k < 7; ++k) {
      EXPECT_NEAR(ours[k], ref[k], 0.1) << "h" << k + 1;
      if (std::abs(ours[k] - ref[k]) > std::abs(worst)) worst = ours[k] - ref[k], worstK = k + 1;
      rows.push_back(std::string("\"") + n->name + "\"" + fmt(",%g,%.0f,%.4f,%.4f", level, k + 1, ref[k], ours[k]));
    }
    std::printf("harmonics, %-26s at %g V: h1 %.2f dBV, largest difference h%d %+.4f dB\n", n->name, level, ours[0],
                worstK, worst);
  }
  record("inside-harmonics.csv", "setting,level_v,harmonic,ngspice_dbv,ours_dbv", rows);
}

}  // namespace
