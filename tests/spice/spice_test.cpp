// The amplifier against an independent circuit simulator: ngspice solves the
// deck zrv::spiceCircuit writes from the same netlist the engine compiles,
// and the circuit simulation must land on its operating point, its
// small-signal response and its harmonics. With ZRV_FIDELITY_DIR set, every
// measurement is also written there as CSV for the fidelity report
// (scripts/fidelity.py). ZRV_SPICE_KEEP keeps the decks and ngspice's logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "dk/dc.h"
#include "zrv/amp.h"
#include "zrv/core.h"
#include "zrv/spice.h"

#include "ngspice.h"

namespace {

namespace fs = std::filesystem;
using cd = std::complex<double>;

constexpr double FS = 48000;

// ----------------------------------------------------------------- ngspice

// Scratch folders, ngspice in batch mode, its tables and the report's CSVs.
using spicetest::ngspice;
using spicetest::record;
using spicetest::Scratch;
using spicetest::table;

// -------------------------------------------------------------- settings

struct Named {
  const char* name;
  zrv::Setting s;
};

zrv::Setting normal(bool bright, bool crunch) {
  zrv::Setting s;
  s.overdrive = 0;
  s.bright = bright;
  s.crunch = crunch;
  return s;
}
zrv::Setting toneStack(double x) {
  zrv::Setting s;
  s.bass = s.middle = s.treble = x;
  return s;
}

const std::vector<Named>& settings() {
  static const std::vector<Named> v = {
      {"overdrive", zrv::Setting{}},        {"normal", normal(false, false)}, {"normal-bright", normal(true, false)},
      {"crunch", normal(false, true)},      {"tone-min", toneStack(0)},        {"tone-max", toneStack(1)},
  };
  return v;
}

// ------------------------------------------------------------------ output

std::string fmt(const char* f, double a, double b = 0, double c = 0, double d = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b, c, d);
  return buf;
}

// --------------------------------------------------------------- measuring

// Complex amplitude of frequency f (cycles per sample) over v[from, from + n).
cd component(const std::vector<double>& v, double f, std::size_t from, std::size_t n) {
  cd s = 0;
  for (std::size_t i = 0; i < n; ++i)
    s += v[from + i] * std::polar(1.0, -2 * std::numbers::pi * f * static_cast<double>(i));
  return s * (2.0 / static_cast<double>(n));
}

double dB(double x) { return 20 * std::log10(x); }

// The inputs of a silent amplifier as the engine feeds them: no signal, the
// rectified supply, the bias supply (the deck's defaults are the same).
void silence(const zrv::Parts& P, double u[3]) {
  u[0] = 0;
  u[1] = P[82] - 0.62;
  u[2] = P[94];
}

// ------------------------------------------------------- operating point

// Every node's voltage at rest, by the engine's own direct solve.
std::map<std::string, double> ourOperatingPoint(const zrv::Setting& s) {
  zrv::Core c;
  c.init(16 * FS, zrv::Parts{}, s);
  std::vector<std::string> names;
  for (const auto& [name, node] : c.net.names) {
    c.net.outs.push_back({node, 0});
    names.push_back(name);
  }
  c.runner.set(c.compiler.compile(c.net, c.fs));
  double u[3];
  silence(c.parts, u);
  std::map<std::string, double> v;
  if (!dk::solveOperatingPoint(c.runner, u)) return v;
  std::vector<double> out(static_cast<std::size_t>(c.runner.sys.no));
  c.runner.step(u, out.data());
  const std::size_t base = out.size() - names.size();
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::string low = names[k];
    for (char& ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    v[low] = out[base + k];
  }
  return v;
}

std::map<std::string, double> spiceOperatingPoint(const zrv::Setting& s, const std::string& tag) {
  Scratch sc(tag);
  std::map<std::string, double> v;
  if (!ngspice(sc, zrv::spiceCircuit(zrv::Parts{}, s, {}), "op\nprint all > op.txt\n", "op.txt")) return v;
  std::ifstream f(sc.dir / "op.txt");
  std::string name, eq;
  double x;
  while (f >> name >> eq >> x)
    if (name.find('#') == std::string::npos) v[name] = x;  // branch currents are not nodes
  return v;
}

TEST(Spice, OperatingPointOfEveryNode) {
  std::vector<std::string> rows;
  for (const Named& n : {settings()[0], settings()[1]}) {
    SCOPED_TRACE(n.name);
    const auto ours = ourOperatingPoint(n.s);
    const auto ref = spiceOperatingPoint(n.s, std::string("op-") + n.name);
    ASSERT_FALSE(ours.empty());
    double worst = 0, worstDev = 0;
    std::string worstNode;
    for (const auto& [node, got] : ours) {
      ASSERT_TRUE(ref.count(node)) << node;
      const double want = ref.at(node);
      const double tol = std::max(0.001 * std::abs(want), 0.005);
      EXPECT_NEAR(got, want, tol) << node;
      if (std::abs(got - want) / tol > worst) worst = std::abs(got - want) / tol, worstDev = got - want, worstNode = node;
      rows.push_back(std::string(n.name) + "," + node + fmt(",%.6f,%.6f,%.6f", want, got, got - want));
    }
    std::printf("operating point, %s channel: %zu nodes, worst %s %+.5f V (%.1f%% of its tolerance)\n", n.name,
                ours.size(), worstNode.c_str(), worstDev, 100 * worst);
  }
  record("op.csv", "setting,node,ngspice,ours,difference", rows);
}

// ------------------------------------------------------ small-signal response

// Tones of the test signal, on the 20 Hz grid of its 2400-sample period.
const std::vector<int> kBins = {1,   2,   3,   4,   5,   6,   8,   10,  13,  16,  20,  25,  32,  40, 50,
                                63,  80,  100, 125, 158, 200, 250, 315, 400, 500, 630, 800, 1000};
constexpr int kPeriod = 2400;

constexpr int kFactors[3] = {2, 4, 16};

// The trapezoidal rule at rate fs answers at f as the circuit does at
// (fs / pi) tan(pi f / fs): the top octave bends at low rates.
double warped(double f, double fs) { return fs / std::numbers::pi * std::tan(std::numbers::pi * f / fs); }

// ngspice's response V(s8)/V(in): on the 20 Hz grid (index k at 20 k Hz),
// and at each tone warped as for each factor (kFactors order, tone order).
struct SpiceAc {
  std::vector<cd> grid;
  std::vector<cd> warped;
};
SpiceAc spiceResponse(const zrv::Setting& s, const std::string& tag) {
  Scratch sc(tag);
  std::string control = "ac lin 1200 20 24000\nwrdata ac.txt v(s8)\nset appendwrite\n";
  for (int factor : kFactors)
    for (int b : kBins) {
      const std::string f = fmt("%.9g", warped(20.0 * b, factor * FS));
      control += "ac lin 1 " + f + " " + f + "\nwrdata warped.txt v(s8)\n";
    }
  SpiceAc r;
  if (!ngspice(sc, zrv::spiceCircuit(zrv::Parts{}, s, {}), control, "warped.txt")) return r;
  r.grid.resize(1201);
  for (const auto& row : table(sc.dir / "ac.txt")) {
    const long k = std::lround(row.at(0) / 20);
    if (k >= 1 && k <= 1200) r.grid[static_cast<std::size_t>(k)] = {row.at(1), row.at(2)};
  }
  for (const auto& row : table(sc.dir / "warped.txt")) r.warped.emplace_back(row.at(1), row.at(2));
  return r;
}

// A circuit core of the whole amplifier at rate fs, at rest.
struct Rest {
  zrv::Core core;
  double u[3];
};
Rest atRest(double fs, const zrv::Setting& s) {
  Rest r;
  r.core.init(fs, zrv::Parts{}, s);
  silence(r.core.parts, r.u);
  EXPECT_TRUE(dk::solveOperatingPoint(r.core.runner, r.u));
  return r;
}

// V(s8) of the core for a guitar input given at the core's rate.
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

// The circuit simulation's response at each tone of a small multisine, run
// at factor times 48 kHz: the tones fade in over the first period and are
// measured over the last two of five. The amplitude keeps every stage linear.
std::vector<double> ourResponse(int factor, const zrv::Setting& s) {
  const double amp = 2e-5;
  const int period = kPeriod * factor;
  std::vector<double> in(static_cast<std::size_t>(5 * period));
  for (std::size_t i = 0; i < in.size(); ++i) {
    const double fade = i < static_cast<std::size_t>(period) ? 0.5 - 0.5 * std::cos(std::numbers::pi * i / period) : 1;
    for (std::size_t t = 0; t < kBins.size(); ++t)
      in[i] += fade * amp * std::sin(2 * std::numbers::pi * kBins[t] * static_cast<double>(i) / period + 1.7 * t * t);
  }
  Rest r = atRest(factor * FS, s);
  const std::vector<double> out = stepCore(r, in);
  std::vector<double> mag;
  for (int b : kBins)
    mag.push_back(std::abs(component(out, static_cast<double>(b) / period, 3 * period, 2 * period)) / amp);
  return mag;
}

// The analog small-signal response the editor plots (Core::response, by
// complex nodal analysis around the operating point), at each tone.
std::vector<double> plotResponse(const zrv::Setting& s) {
  Rest r = atRest(FS, s);
  stepCore(r, std::vector<double>(16, 0.0));  // device Jacobians at rest
  std::vector<double> mag;
  for (int b : kBins) mag.push_back(std::abs(r.core.response(20.0 * b)));
  return mag;
}

// Against ngspice at the same frequency the circuit simulation may differ
// only by the trapezoidal rule's bend of the top octave, which 16x keeps
// within 0.05 dB to 12.6 kHz and 0.1 dB to 20 kHz (the rule's error grows
// with the square of frequency over rate); against ngspice at the frequency
// the rule maps each tone to, it must agree at every factor.
TEST(Spice, SmallSignalResponseAtEveryFactor) {
  std::vector<std::string> rows, curves;
  for (const Named& n : settings()) {
    SCOPED_TRACE(n.name);
    const SpiceAc ref = spiceResponse(n.s, std::string("ac-") + n.name);
    ASSERT_EQ(ref.warped.size(), std::size(kFactors) * kBins.size());
    const std::vector<double> plot = plotResponse(n.s);
    double worstPlot = 0;
    for (std::size_t t = 0; t < kBins.size(); ++t) {
      const double d = dB(plot[t]) - dB(std::abs(ref.grid[static_cast<std::size_t>(kBins[t])]));
      EXPECT_NEAR(d, 0, 0.001) << "plotted response at " << 20 * kBins[t] << " Hz";
      worstPlot = std::max(worstPlot, std::abs(d));
    }
    std::printf("response, %-13s plotted (analog): largest difference %.1e dB\n", n.name, worstPlot);
    for (int k = 1; k <= 1200; ++k)
      curves.push_back(std::string(n.name) + fmt(",%.0f,%.5f", 20.0 * k, dB(std::abs(ref.grid[static_cast<std::size_t>(k)]))));
    for (std::size_t fi = 0; fi < std::size(kFactors); ++fi) {
      const int factor = kFactors[fi];
      const std::vector<double> ours = ourResponse(factor, n.s);
      double worst = 0, worstF = 0, worstBand = 0, worstWarped = 0;
      for (std::size_t t = 0; t < kBins.size(); ++t) {
        const double hz = 20.0 * kBins[t];
        const double want = dB(std::abs(ref.grid[static_cast<std::size_t>(kBins[t])]));
        const double atWarped = dB(std::abs(ref.warped[fi * kBins.size() + t]));
        const double got = dB(ours[t]);
        if (std::abs(got - want) > std::abs(worst)) worst = got - want, worstF = hz;
        if (hz <= 12600 && std::abs(got - want) > std::abs(worstBand)) worstBand = got - want;
        if (std::abs(got - atWarped) > std::abs(worstWarped)) worstWarped = got - atWarped;
        EXPECT_NEAR(got, atWarped, 0.02) << factor << "x, " << hz << " Hz";
        if (factor == 16) {
          EXPECT_NEAR(got, want, hz <= 12600 ? 0.05 : 0.1) << hz << " Hz";
        }
        rows.push_back(std::string(n.name) + fmt(",%.0f,%.0f,%.5f,%.5f", factor, hz, want, got) + fmt(",%.5f", atWarped));
      }
      std::printf("response, %-13s %2dx: to 12.6 kHz %+.4f dB, worst %+.4f dB at %.0f Hz; at the warped frequency %+.4f dB\n",
                  n.name, factor, worstBand, worst, worstF, worstWarped);
    }
  }
  record("response.csv", "setting,factor,hz,ngspice_db,ours_db,ngspice_warped_db", rows);
  record("response-ngspice.csv", "setting,hz,ngspice_db", curves);
}

// The whole engine as a player hears it at each live factor and at 16x:
// the circuit simulation (split into preamplifier and power section at 4x)
// between the resampling filters, fed and read at 48 kHz. The filters roll
// the top octave off; up to 12.6 kHz the 16x engine must still agree.
TEST(Spice, WholeEngineResponse) {
  const zrv::Setting s{};
  const SpiceAc ref = spiceResponse(s, "ac-engine");
  ASSERT_FALSE(ref.grid.empty());
  const double amp = 2e-5;
  std::vector<float> in(static_cast<std::size_t>(5 * kPeriod));
  for (std::size_t i = 0; i < in.size(); ++i) {
    const double fade = i < kPeriod ? 0.5 - 0.5 * std::cos(std::numbers::pi * i / kPeriod) : 1;
    double x = 0;
    for (std::size_t t = 0; t < kBins.size(); ++t)
      x += fade * amp * std::sin(2 * std::numbers::pi * kBins[t] * static_cast<double>(i) / kPeriod + 1.7 * t * t);
    in[i] = static_cast<float>(x);
  }
  std::vector<std::string> rows;
  for (int factor : {1, 2, 4, 16}) {
    zrv::Amp a;
    a.init(FS, factor, zrv::Parts{}, s, nullptr);
    a.inputGain = 1.0;
    std::vector<float> buf = in;
    for (std::size_t i = 0; i < buf.size(); i += 480) a.process(buf.data() + i, 480);
    const std::vector<double> out(buf.begin(), buf.end());
    double band = 0, top = 0;
    for (std::size_t t = 0; t < kBins.size(); ++t) {
      const double hz = 20.0 * kBins[t];
      // The engine emits the speaker voltage / 100.
      const double got = dB(100 * std::abs(component(out, kBins[t] / double(kPeriod), 3 * kPeriod, 2 * kPeriod)) / amp);
      const double want = dB(std::abs(ref.grid[static_cast<std::size_t>(kBins[t])]));
      if (hz <= 12600 && std::abs(got - want) > std::abs(band)) band = got - want;
      if (hz == 20000) top = got - want;
      if (factor == 16 && hz <= 12600) {
        EXPECT_NEAR(got, want, 0.05) << hz << " Hz";
      }
      rows.push_back(fmt("%.0f,%.0f,%.5f,%.5f", factor, hz, want, got));
    }
    std::printf("engine response, %2dx: to 12.6 kHz %+.4f dB, at 20 kHz %+.4f dB\n", factor, band, top);
  }
  record("response-engine.csv", "factor,hz,ngspice_db,ours_db", rows);
}

// ------------------------------------------------------------- harmonics

// Harmonics 1..7 of a 1 kHz tone at the speaker, in dBV, over the last 10 ms
// of 20 ms from rest: ngspice's transient analysis against the circuit
// simulation at 16x, both sampled at 768 kHz.
constexpr double kHarmRate = 16 * FS;
constexpr int kHarmLen = 15360, kHarmWindow = 7680;

std::vector<double> harmonics(const std::vector<double>& v) {
  std::vector<double> h;
  for (int k = 1; k <= 7; ++k)
    h.push_back(dB(std::abs(component(v, 1000.0 * k / kHarmRate, v.size() - kHarmWindow, kHarmWindow)) / std::sqrt(2.0)));
  return h;
}

std::vector<double> spiceHarmonics(const zrv::Setting& s, double level, const std::string& tag) {
  Scratch sc(tag);
  zrv::SpiceInputs in;
  in.signal = fmt("SIN(0 %.9g 1000)", level);
  const std::string step = fmt("%.12g", 1 / kHarmRate);
  // Steps of at most 4 us with a tight relative tolerance: its harmonics
  // then move by less than 0.02 dB against steps of one 768 kHz sample.
  const std::string control = ".options reltol=1e-5\ntran " + step + " " +
                              fmt("%.12g", kHarmLen / kHarmRate) + " 0 4e-6" +
                              "\nlinearize v(s8)\nwrdata tran.txt v(s8)\n";
  if (!ngspice(sc, zrv::spiceCircuit(zrv::Parts{}, s, in), control, "tran.txt")) return {};
  std::vector<double> v;
  for (const auto& row : table(sc.dir / "tran.txt")) v.push_back(row.at(1));
  if (v.size() < kHarmWindow) return {};
  return harmonics(v);
}

TEST(Spice, HarmonicsOfATone) {
  std::vector<std::string> rows;
  for (double level : {0.001, 0.1}) {
    SCOPED_TRACE(level);
    const zrv::Setting s{};
    const std::vector<double> ref = spiceHarmonics(s, level, fmt("tran-%g", level));
    ASSERT_EQ(ref.size(), 7u);
    std::vector<double> in(kHarmLen + 1);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = level * std::sin(2 * std::numbers::pi * 1000 * i / kHarmRate);
    Rest r = atRest(kHarmRate, s);
    const std::vector<double> ours = harmonics(stepCore(r, in));
    double worst = 0;
    int worstK = 0;
    for (int k = 0; k < 7; ++k) {
      EXPECT_NEAR(ours[k], ref[k], 0.1) << "h" << k + 1;
      if (std::abs(ours[k] - ref[k]) > std::abs(worst)) worst = ours[k] - ref[k], worstK = k + 1;
      rows.push_back(fmt("%g,%.0f,%.4f,%.4f", level, k + 1, ref[k], ours[k]));
      std::printf("  %g V h%d: ngspice %8.3f dBV, ours %8.3f dBV\n", level, k + 1, ref[k], ours[k]);
    }
    std::printf("harmonics at %g V: largest difference h%d %+.4f dB\n", level, worstK, worst);
  }
  record("harmonics.csv", "level_v,harmonic,ngspice_dbv,ours_dbv", rows);
}

// ------------------------------------------------------------- tube types

// Every tube type the inside offers, checked as the stock amplifier is, on
// the deck written with that type's law: each node's operating point, the
// small-signal response (the plotted analog one, and the circuit simulation's
// at 2x against the warped frequencies) and the harmonics of a tone at 16x (a faint tone and one into clipping). The preamp types fit all five preamp tubes; one case fits V1 alone.
TEST(Spice, EveryTubeType) {
  std::vector<Named> cases;
  for (int t = 1; t < zrv::PREAMP_TUBE_COUNT; ++t) {
    zrv::Setting s;
    s.inside.preampTube = static_cast<std::uint8_t>(t);
    cases.push_back({zrv::PREAMP_TUBE_NAMES[t], s});
  }
  {
    zrv::Setting s;
    s.inside.v1Tube = zrv::TUBE_12AT7;
    cases.push_back({"V1 12AT7", s});
  }
  for (int t = 1; t < zrv::POWER_TUBE_COUNT; ++t) {
    zrv::Setting s;
    s.inside.powerTube = static_cast<std::uint8_t>(t);
    cases.push_back({zrv::POWER_TUBE_NAMES[t], s});
  }
  std::vector<std::string> rows;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Named& n = cases[c];
    SCOPED_TRACE(n.name);
    const std::string tag = "tube" + std::to_string(c);
    const auto ours = ourOperatingPoint(n.s);
    const auto ref = spiceOperatingPoint(n.s, tag + "-op");
    ASSERT_FALSE(ours.empty());
    double worstOp = 0;
    for (const auto& [node, got] : ours) {
      ASSERT_TRUE(ref.count(node)) << node;
      const double want = ref.at(node);
      const double tol = std::max(0.001 * std::abs(want), 0.005);
      EXPECT_NEAR(got, want, tol) << node;
      worstOp = std::max(worstOp, std::abs(got - want) / tol);
    }

    const SpiceAc ac = spiceResponse(n.s, tag + "-ac");
    ASSERT_EQ(ac.warped.size(), std::size(kFactors) * kBins.size());
    const std::vector<double> plot = plotResponse(n.s);
    const std::vector<double> at2 = ourResponse(2, n.s);
    double worstPlot = 0, worst2 = 0;
    for (std::size_t t = 0; t < kBins.size(); ++t) {
      const double want = dB(std::abs(ac.grid[static_cast<std::size_t>(kBins[t])]));
      const double d = dB(plot[t]) - want;
      EXPECT_NEAR(d, 0, 0.001) << "plotted response at " << 20 * kBins[t] << " Hz";
      worstPlot = std::max(worstPlot, std::abs(d));
      const double d2 = dB(at2[t]) - dB(std::abs(ac.warped[t]));  // factor 2 comes first
      // 0.03 dB: the stock check's 0.02, with room for the lowest tones,
      // which are still settling after the fade-in (EL34: 0.023 dB at 40 Hz).
      EXPECT_NEAR(d2, 0, 0.03) << "2x, " << 20 * kBins[t] << " Hz";
      worst2 = std::max(worst2, std::abs(d2));
    }
    const double gain1k = dB(std::abs(ac.grid[50]));

    // Harmonics of a faint tone and of one into clipping. (At 0.1 V, the
    // stock check's level, ngspice's step control gives up on some of these
    // decks, as on the stock deck with the bias 4.25 V hotter: "timestep too
    // small" in the tone stack. 0.03 V clips every type hard.)
    double worstH = 0, h1 = 0;
    for (double level : {0.001, 0.03}) {
      const std::vector<double> href = spiceHarmonics(n.s, level, tag + fmt("-tran%g", level));
      ASSERT_EQ(href.size(), 7u) << level << " V";
      std::vector<double> in(kHarmLen + 1);
      for (std::size_t i = 0; i < in.size(); ++i) in[i] = level * std::sin(2 * std::numbers::pi * 1000 * i / kHarmRate);
      Rest r = atRest(kHarmRate, n.s);
      const std::vector<double> h = harmonics(stepCore(r, in));
      // A harmonic more than 70 dB below the fundamental is within 1 dB:
      // there the two solvers' step errors (ngspice's reltol 1e-5, our
      // trapezoidal steps at 768 kHz) are no longer far below it.
      for (int k = 0; k < 7; ++k) {
        const bool faint = href[0] - href[k] > 70;
        EXPECT_NEAR(h[k], href[k], faint ? 1.0 : 0.1) << level << " V, h" << k + 1;
        if (!faint) worstH = std::max(worstH, std::abs(h[k] - href[k]));
      }
      h1 = h[0];
    }
    std::printf("%-9s operating point worst %.1f%% of its tolerance; response %+.2f dB at 1 kHz, plotted %.1e dB, "
                "2x %.4f dB; harmonics: h1 at 0.03 V %.2f dBV, worst difference within 70 dB of h1 %.3f dB\n",
                n.name, 100 * worstOp, gain1k, worstPlot, worst2, h1, worstH);
    rows.push_back(std::string(n.name) + fmt(",%.4f,%.3f,%.6f,%.5f", worstOp, gain1k, worstPlot, worst2) +
                   fmt(",%.3f,%.4f", h1, worstH));
  }
  record("tubes.csv", "type,op_worst_of_tolerance,gain_1k_db,plot_worst_db,response_2x_worst_db,h1_dbv,harmonics_worst_db",
         rows);
}

// ---------------------------------------------------------------- aliasing

// What the Oversampling selector buys: a loud 4410 Hz tone through the whole
// engine (resampling included) at each factor. Its harmonics above 24 kHz
// fold back onto frequencies that are no harmonic of it; the loudest such
// product, against the fundamental, must fall as the factor rises. Bins
// within 50 Hz of a harmonic hold the sidebands of the bias still settling
// after 0.1 s and are left out. (Not a
// comparison with ngspice: the continuous circuit has no aliasing at all.)
TEST(Spice, AliasingFallsWithOversampling) {
  constexpr int kLen = 4800;  // 10 Hz bins; the tone sits on bin 441
  constexpr double kTone = 4410;
  std::vector<std::string> rows, spectra;
  std::map<int, double> worst;
  for (int factor : {1, 2, 4, 8, 16}) {
    zrv::Amp a;
    a.init(FS, factor, zrv::Parts{}, zrv::Setting{}, nullptr);
    a.inputGain = 1.0;
    std::vector<float> buf(2 * kLen);
    for (std::size_t i = 0; i < buf.size(); ++i)
      buf[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * kTone * static_cast<double>(i) / FS));
    for (std::size_t i = 0; i < buf.size(); i += 480) a.process(buf.data() + i, 480);
    const std::vector<double> out(buf.begin(), buf.end());
    const double fund = std::abs(component(out, kTone / FS, kLen, kLen));
    double w = 0;
    for (int bin = 2; bin < kLen / 2; ++bin) {
      const double level = dB(std::abs(component(out, static_cast<double>(bin) / kLen, kLen, kLen)) / fund);
      // Not a harmonic, nor the slow settling's sidebands within 50 Hz of one.
      const int off = bin % 441;
      if (off > 5 && off < 436) w = std::max(w == 0 ? -400 : w, level);
      if (level > -160) spectra.push_back(fmt("%.0f,%.0f,%.3f", factor, 10.0 * bin, level));
    }
    worst[factor] = w;
    rows.push_back(fmt("%.0f,%.3f", factor, w));
    std::printf("aliasing at %2dx: loudest folded product %.1f dB below the fundamental\n", factor, -w);
  }
  EXPECT_LT(worst[16], worst[2] - 20);
  EXPECT_LT(worst[4], worst[1]);
  record("aliasing.csv", "factor,worst_alias_dbc", rows);
  record("aliasing-spectra.csv", "factor,hz,dbc", spectra);
}

}  // namespace
