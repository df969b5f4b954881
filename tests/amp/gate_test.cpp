// The acceptance rule for the engine's speed: the fast solve is judged by
// what the ear can get at its rate. For every live form and three settings
// (noon, hot, hot with bass 0 and treble 10) on two clips, the fast engine's
// distance to the 16x offline render may exceed the exact same-rate solve's by
// at most 0.5 dB, over the whole clip and in its worst 50 ms frame, through
// the speaker filter and, without it, in each octave band from 80 Hz to
// 10 kHz. Its small-signal response must be the exact solve's, silence must
// stay silent, and no frame may be further than -40 dB from the exact solve
// (so that nothing absurd can pass while the 16x distances stay put).
//
// The 16x renders use the engine's offline form, made once per setting and
// clip and shared by every form.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "spkv/filter.h"
#include "zrv/amp.h"
#include "../common/sound_file.h"

namespace {

constexpr double FS = 48000;
constexpr int FRAME = 2400;  // 50 ms
constexpr double SLACK_DB = 0.5;

std::vector<float> bundled(double from, double seconds) {
  return testhost::readFirstChannel(ZRV_CLIP_PATH, static_cast<std::size_t>(from * FS),
                                    static_cast<std::size_t>(seconds * FS));
}

// The other clip: two plucked strings a fifth apart (a power chord on the
// low strings), struck again half-way, with sharper attacks than the
// bundled clip's riff.
std::vector<float> plucked(double seconds) {
  const std::size_t n = static_cast<std::size_t>(seconds * FS);
  std::vector<float> out(n, 0.0f);
  std::uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
  };
  for (double hz : {82.41, 123.47}) {
    const std::size_t len = static_cast<std::size_t>(FS / hz);
    std::vector<double> line(len);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i == 0 || i == n / 2) {
        // A pick rather than a burst of white noise: the excitation is
        // smoothed once before it rings.
        double soft = 0;
        for (double& v : line) v = soft = 0.5 * soft + 0.15 * noise();
      }
      const double y = line[pos];
      const double next = line[(pos + 1) % len];
      line[pos] = 0.4985 * (y + next);
      pos = (pos + 1) % len;
      out[i] += static_cast<float>(y);
    }
  }
  return out;
}

struct Tone {
  const char* name;
  bool hot;
  double bass, treble;
  bool crunch = false;  // the normal channel with Crunch, Preamp 9.65, Master 7.6
};
constexpr Tone TONES[] = {{"noon", false, 0.5, 0.5}, {"hot", true, 0.5, 0.5}, {"hot bass 0 treble 10", true, 0.0, 1.0}};

// A live form of the engine: its oversampling factor and the power
// section's own rate (0: the standard plan).
struct Form {
  const char* name;
  int factor;
  int powerRate;
  bool fxSplit = false;  // the fast engine's preamplifier in two blocks at the effects loop
};

using Tweak = std::function<void(zrv::Amp&)>;

void prepare(zrv::Amp& a, const Form& f, const Tone& t, bool exact) {
  zrv::Setting s;
  if (t.hot) s.preampOverdrive = 0.9;
  s.bass = t.bass;
  s.treble = t.treble;
  if (t.crunch) s.overdrive = 0, s.crunch = 1, s.preampNormal = 0.965, s.masterNormal = 0.76;
  a.referenceSolve = exact;
  a.quickSettle = false;  // every render starts from the same kind of settling
  a.powerRate = f.powerRate;
  a.fxSplit = f.fxSplit && !exact;  // judged against the exact solve of the standard plan
  a.init(FS, f.factor, zrv::Parts{}, s, nullptr);
  a.inputGain = t.hot ? 1.0 : 0.1;
}

std::vector<float> render(const Form& f, const Tone& t, bool exact, const std::vector<float>& in, const Tweak& tweak = {}) {
  zrv::Amp a;
  prepare(a, f, t, exact);
  if (tweak) tweak(a);
  std::vector<float> out = in;
  for (std::size_t i = 0; i < out.size(); i += 64)
    a.process(out.data() + i, static_cast<int>(std::min<std::size_t>(64, out.size() - i)));
  // Without oversampling the engine has no delay of its own; the plug-in
  // delays it by the latency every other form has.
  if (f.factor == 1) out.insert(out.begin(), 50, 0.0f), out.resize(in.size());
  return out;
}

// A second-order section (the audio EQ cookbook's low- and high-pass).
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
  static Biquad pass(double hz, bool high) {
    const double w = 2 * std::numbers::pi * hz / FS, c = std::cos(w), al = std::sin(w) / std::numbers::sqrt2;  // Q = 1 / sqrt 2
    const double a0 = 1 + al;
    Biquad q;
    q.b0 = (high ? (1 + c) / 2 : (1 - c) / 2) / a0;
    q.b1 = (high ? -(1 + c) : 1 - c) / a0;
    q.b2 = q.b0;
    q.a1 = -2 * c / a0;
    q.a2 = (1 - al) / a0;
    return q;
  }
  double run(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// One view the distances are taken through: the speaker filter, or an
// octave band (fourth-order edges).
struct View {
  std::string name;
  std::function<std::vector<double>(const std::vector<double>&)> apply;
};

std::vector<View> views() {
  std::vector<View> v;
  v.push_back({"speaker", [](const std::vector<double>& x) {
                 spkv::Filter f;
                 f.design(spkv::Params{}, FS);
                 std::vector<double> y(x.size());
                 for (std::size_t i = 0; i < x.size(); ++i) y[i] = f.process(x[i]);
                 return y;
               }});
  for (double lo = 80; lo < 10000; lo *= 2) {
    char name[32];
    std::snprintf(name, sizeof name, "%.0f-%.0f Hz", lo, 2 * lo);
    v.push_back({name, [lo](const std::vector<double>& x) {
                   Biquad s[4] = {Biquad::pass(lo, true), Biquad::pass(lo, true), Biquad::pass(2 * lo, false),
                                  Biquad::pass(2 * lo, false)};
                   std::vector<double> y(x.size());
                   for (std::size_t i = 0; i < x.size(); ++i) {
                     double u = x[i];
                     for (Biquad& q : s) u = q.run(u);
                     y[i] = u;
                   }
                   return y;
                 }});
  }
  return v;
}

// Distance of a rendering to a reference, in dB re the reference: over the
// whole clip and in the worst 50 ms frame among those within 40 dB of the
// reference's loudest (frames near silence have no ratio worth judging).
struct Distance {
  double whole = -300, worst = -300;
};

Distance distance(const std::vector<double>& err, const std::vector<double>& ref) {
  std::vector<double> fe, fr;
  for (std::size_t i = 0; i + FRAME <= ref.size(); i += FRAME) {
    double e = 0, r = 0;
    for (std::size_t k = i; k < i + FRAME; ++k) e += err[k] * err[k], r += ref[k] * ref[k];
    fe.push_back(e), fr.push_back(r);
  }
  double se = 0, sr = 0, loud = 0;
  for (std::size_t k = 0; k < fr.size(); ++k) se += fe[k], sr += fr[k], loud = std::max(loud, fr[k]);
  Distance d;
  d.whole = 10 * std::log10(se / sr + 1e-30);
  for (std::size_t k = 0; k < fr.size(); ++k)
    if (fr[k] > 1e-4 * loud) d.worst = std::max(d.worst, 10 * std::log10(fe[k] / fr[k] + 1e-30));
  return d;
}

std::vector<double> diff(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<double> d(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) d[i] = static_cast<double>(a[i]) - b[i];
  return d;
}
std::vector<double> wide(const std::vector<float>& a) { return std::vector<double>(a.begin(), a.end()); }

struct Clip {
  const char* name;
  std::vector<float> x;
};

const std::vector<Clip>& clips() {
  static const std::vector<Clip> c = {{"bundled clip", bundled(1.0, 1.2)}, {"plucked chord", plucked(1.2)}};
  return c;
}

// The 16x renders, made once per setting and clip.
const std::vector<float>& reference16(std::size_t tone, std::size_t clip) {
  static std::map<std::pair<std::size_t, std::size_t>, std::vector<float>> made;
  auto it = made.find({tone, clip});
  if (it == made.end())
    it = made.emplace(std::make_pair(tone, clip), render({"16x", 16, 0}, TONES[tone], false, clips()[clip].x)).first;
  return it->second;
}

// The gate on one form, setting and clip; false with the reasons printed
// when it fails.
bool gateOne(const Form& f, const Tone& tone, const Clip& clip, const std::vector<float>& r16, const Tweak& tweak,
             bool floor = true) {
  bool pass = true;
  const std::vector<View> vs = views();
  const std::vector<float>& in = clip.x;
  const std::vector<float> exact = render(f, tone, true, in);
  const std::vector<float> fast = render(f, tone, false, in, tweak);
  const std::vector<double> eFast = diff(fast, r16), eExact = diff(exact, r16), ref = wide(r16);
  double worstSlack = -1e9;
  std::string worstView;
  for (const View& v : vs) {
    const std::vector<double> rv = v.apply(ref);
    const Distance df = distance(v.apply(eFast), rv), de = distance(v.apply(eExact), rv);
    for (auto [a, b, what] : {std::tuple{df.whole, de.whole, "whole"}, std::tuple{df.worst, de.worst, "worst frame"}}) {
      if (a - b > worstSlack) worstSlack = a - b, worstView = v.name + ", " + what;
      if (a > b + SLACK_DB) {
        pass = false;
        std::printf("  FAIL %s, %s, %s, %s: %.2f dB to 16x against the exact solve's %.2f\n", f.name, tone.name,
                    clip.name, (v.name + ", " + what).c_str(), a, b);
      }
    }
  }
  const Distance sp = distance(vs[0].apply(eFast), vs[0].apply(ref)), spx = distance(vs[0].apply(eExact), vs[0].apply(ref));
  const Distance sanity = distance(diff(fast, exact), wide(exact));
  if (floor && sanity.worst > -40) {
    pass = false;
    std::printf("  FAIL %s, %s, %s: a frame %.1f dB from the exact solve\n", f.name, tone.name, clip.name,
                sanity.worst);
  }
  std::printf("%-14s %-21s %-13s: to 16x through the speaker %6.1f dB (exact %6.1f), worst frame %6.1f (%6.1f); "
              "largest excess %+5.2f dB (%s); against exact %6.1f dB, worst frame %6.1f\n",
              f.name, tone.name, clip.name, sp.whole, spx.whole, sp.worst, spx.worst, worstSlack,
              worstView.c_str(), sanity.whole, sanity.worst);
  return pass;
}

bool gate(const Form& f, const Tweak& tweak = {}) {
  bool pass = true;
  for (std::size_t t = 0; t < std::size(TONES); ++t)
    for (std::size_t c = 0; c < clips().size(); ++c) pass &= gateOne(f, TONES[t], clips()[c], reference16(t, c), tweak);
  return pass;
}

// The engine prepared as the plug-in prepares it: straight to its operating
// point, settled briefly.
void prepareLive(zrv::Amp& a, const Form& f, const Tone& t) {
  zrv::Setting s;
  if (t.crunch) s.overdrive = 0, s.crunch = 1, s.preampNormal = 0.965, s.masterNormal = 0.76;
  a.powerRate = f.powerRate;
  a.fxSplit = f.fxSplit;
  a.init(FS, f.factor, zrv::Parts{}, s, nullptr);
}

// Small-signal response and silence of the fast engine, prepared as the
// plug-in prepares it, against the exact solve, at noon and in the crunch
// setting (the most gain at low frequencies): a multi-tone far below any
// distortion (the fidelity test's 2e-5 V), read per tone; then nothing in,
// nothing out.
bool smallSignalAndSilence(const Form& f, const Tweak& tweak = {}) {
  constexpr int PERIOD = 2400;  // 20 Hz bins
  const int bins[] = {1, 2, 3, 5, 11, 22, 50, 100, 200, 400, 630};
  std::vector<float> in(static_cast<std::size_t>(5 * PERIOD));
  for (std::size_t i = 0; i < in.size(); ++i) {
    const double fade = i < PERIOD ? 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / PERIOD) : 1;
    double x = 0;
    for (std::size_t t = 0; t < std::size(bins); ++t)
      x += fade * 2e-5 * std::sin(2 * std::numbers::pi * bins[t] * static_cast<double>(i) / PERIOD + 1.7 * static_cast<double>(t * t));
    in[i] = static_cast<float>(x);
  }
  auto tone = [&](const std::vector<float>& y, int bin) {
    double re = 0, im = 0;
    for (std::size_t i = 3 * PERIOD; i < 5 * PERIOD; ++i) {
      const double ph = 2 * std::numbers::pi * bin * static_cast<double>(i) / PERIOD;
      re += y[i] * std::cos(ph), im += y[i] * std::sin(ph);
    }
    return std::hypot(re, im);
  };
  bool pass = true;
  const Tone crunch{"crunch", false, 0.5, 0.5, true};
  for (const Tone* t : {&TONES[0], &crunch}) {
    auto run = [&](bool exact, const std::vector<float>& x) {
      zrv::Amp a;
      if (exact) prepare(a, f, *t, true);
      else prepareLive(a, f, *t);
      if (!exact && tweak) tweak(a);
      a.inputGain = 1.0;
      std::vector<float> out = x;
      for (std::size_t i = 0; i < out.size(); i += 480) a.process(out.data() + i, 480);
      return out;
    };
    const std::vector<float> fast = run(false, in), exact = run(true, in);
    double worst = 0;
    for (int b : bins) {
      const double d = 20 * std::log10(tone(fast, b) / tone(exact, b));
      worst = std::max(worst, std::fabs(d));
      // The fidelity test's tolerance on the simulated response per factor.
      if (!(std::fabs(d) <= 0.02)) {
        pass = false;
        std::printf("  FAIL %s, %s: small-signal response %+.4f dB off the exact solve's at %d Hz\n", f.name, t->name, d,
                    20 * b);
      }
    }
    const std::vector<float> quiet = run(false, std::vector<float>(24000, 0.0f));
    double peak = 0;
    for (float v : quiet) peak = std::max(peak, std::fabs(static_cast<double>(v)));
    const double silence = 20 * std::log10(peak + 1e-30);
    if (!(silence < -120)) {
      pass = false;
      std::printf("  FAIL %s, %s: silence comes out at %.1f dBFS\n", f.name, t->name, silence);
    }
    std::printf("%-14s %-21s small-signal response within %.4f dB of the exact solve; silence peaks at %.1f dBFS\n", f.name,
                t->name, worst, silence);
  }
  return pass;
}

constexpr Form FORMS[] = {
    {"1x", 1, 0},
    {"1x, whole", 1, -1},
    {"2x", 2, 0},
    {"4x", 4, 0},
    {"2x, whole", 2, -1},
    {"2x, power 1x", 2, 1},
    {"4x, power 1x", 4, 1},
};

TEST(SpeedGate, EveryLiveFormIsAsCloseTo16xAsItsExactSolve) {
  for (const Form& f : FORMS) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(gate(f));
    EXPECT_TRUE(smallSignalAndSilence(f));
  }
}

// On aarch64 the ports' products (P and K) run in single precision too
// (dk::Runner::singlePorts); here the same solve is gated on the default
// form wherever the tests run.
TEST(SpeedGate, PortProductsInSinglePrecision) {
  const Tweak ports = [](zrv::Amp& a) {
    for (zrv::Core* c : {&a.main, &a.power}) {
      c->runner.singlePorts = true;
      c->runner.refresh();
    }
  };
  EXPECT_TRUE(gate({"2x, P, K single", 2, 0}, ports));
  EXPECT_TRUE(smallSignalAndSilence({"2x, P, K single", 2, 0}, ports));
}

// The preamplifier solved as two blocks at the effects loop, exchanging
// V(f1), V(B3) and the back block's draw every sample (off by default: it
// saves instructions only at 1x, see docs/performance.md; it passes at 2x
// and 4x too, left out here to keep the gate short).
TEST(SpeedGate, PreampSplitAtTheEffectsLoop) {
  const Form f{"1x, fx split", 1, 0, true};
  EXPECT_TRUE(gate(f));
  EXPECT_TRUE(smallSignalAndSilence(f));
}

// The gate must hear an audible change: the fast solve stopped at a residual
// of 0.1 V.
TEST(SpeedGate, RejectsALooseNewtonTolerance) {
  const Tweak loose = [](zrv::Amp& a) {
    for (zrv::Core* c : {&a.main, &a.power}) {
      c->runner.jointTol = 0.1;
      c->runner.tolLinear = 0;
      c->runner.tolLinearFresh = 0;
    }
  };
  EXPECT_FALSE(gate({"2x, 0.1 V", 2, 0}, loose));
}

// The worst case found: white noise of +-0.5 (+-1 after the automatic input
// reference) into the normal channel with Crunch, Preamp 9.65 and Master
// 7.6, where the whole circuit solved at once left a tenth of its samples to
// the reference solve.
TEST(SpeedGate, WhiteNoiseIntoTheCrunchChannel) {
  Clip noise{"white noise", std::vector<float>(static_cast<std::size_t>(0.3 * FS))};
  std::uint32_t seed = 1;
  for (float& v : noise.x) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
  }
  const Tone crunch{"crunch 9.65", false, 0.5, 0.5, true};
  const std::vector<float> r16 = render({"16x", 16, 0}, crunch, false, noise.x);
  // Saturated by broadband noise the circuit is at the edge of chaos: any
  // two solves part within milliseconds (the exact solve itself is 13 dB
  // from the 16x render), so the floor against the exact solve says
  // nothing here; the distances to the 16x render still must hold.
  EXPECT_TRUE(gateOne({"2x", 2, 0}, crunch, noise, r16, {}, false));
}

}  // namespace
