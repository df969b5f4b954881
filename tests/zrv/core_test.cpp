#include "zrv/core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "dk/dc.h"
#include "zrv/devices.h"

namespace {

using cd = std::complex<double>;

// Probes every node of the core's netlist (appended after its own outputs)
// and returns the node names in probe order. The recompile keeps the state.
std::vector<std::string> probeAllNodes(zrv::Core& c) {
  std::vector<std::string> names;
  for (const auto& [name, node] : c.net.names) {
    c.net.outs.push_back({node, 0});
    names.push_back(name);
  }
  c.runner.set(c.compiler.compile(c.net, c.fs));
  return names;
}

// The inputs of a silent whole amplifier: no signal, the two supplies.
struct Silence {
  double in[3];
  explicit Silence(const zrv::Parts& P) : in{0.0, P[82] - 0.62, P[94]} {}
};

struct Settled {
  zrv::Core core;
  std::map<std::string, double> volts;
  int fails = 0;
};

// One second of silence from init, per channel; computed once for all tests.
// The settling runs on a copy that probes every node; the netlist is then
// rebuilt without the probes by apply(), which must keep the settled state.
const Settled& settled(bool overdriveChannel) {
  static Settled s[2];
  static bool done[2] = {false, false};
  Settled& r = s[overdriveChannel];
  if (!done[overdriveChannel]) {
    zrv::Setting set;
    set.overdrive = overdriveChannel;
    r.core.init(48000, zrv::Parts{}, set);
    const std::vector<std::string> names = probeAllNodes(r.core);
    const Silence q(r.core.parts);
    std::vector<double> out(static_cast<std::size_t>(r.core.runner.sys.no));
    for (int k = 0; k < 48000; ++k) r.core.runner.step(q.in, out.data());
    const std::size_t base = out.size() - names.size();
    for (std::size_t k = 0; k < names.size(); ++k) r.volts[names[k]] = out[base + k];
    r.fails = r.core.runner.fails;
    r.core.apply(r.core.setting);
    done[overdriveChannel] = true;
  }
  return r;
}

TEST(Core, SettledOperatingPointMatchesTheTable) {
  for (bool od : {true, false}) {
    const Settled& s = settled(od);
    EXPECT_EQ(s.fails, 0);
    double worst = 0, worstDev = 0;
    const char* worstNode = "";
    for (const zrv::SeedVolt& e : zrv::SEED) {
      ASSERT_TRUE(s.volts.count(e.node)) << e.node;
      const double got = s.volts.at(e.node);
      const double tol = std::max(0.001 * std::abs(e.volts), 0.005);
      EXPECT_NEAR(got, e.volts, tol) << e.node << (od ? " overdrive" : " normal");
      const double dev = std::abs(got - e.volts);
      if (dev / tol > worst) worst = dev / tol, worstDev = dev, worstNode = e.node;
      if (std::getenv("ZRV_SHOW_OP")) std::printf("%-5s %9.3f %11.5f %+9.5f\n", e.node, e.volts, got, got - e.volts);
    }
    std::printf("%s channel: largest deviation %s %.4f V (%.0f%% of its tolerance)\n", od ? "overdrive" : "normal",
                worstNode, worstDev, 100 * worst);
  }
}

}  // namespace

namespace {

// The direct operating-point solve lands where a long settle ends (the table)
// and is at rest there: further silence moves no port.
TEST(Core, OperatingPointSolveIsAtRestOnTheTable) {
  for (bool od : {true, false}) {
    SCOPED_TRACE(od ? "overdrive" : "normal");
    zrv::Setting set;
    set.overdrive = od;
    zrv::Core c;
    c.init(96000, zrv::Parts{}, set);
    const std::vector<std::string> names = probeAllNodes(c);
    const Silence q(c.parts);
    ASSERT_TRUE(dk::solveOperatingPoint(c.runner, q.in));
    const std::vector<double> v0 = c.runner.vP;
    std::vector<double> out(static_cast<std::size_t>(c.runner.sys.no));
    double moved = 0;
    for (int k = 0; k < 9600; ++k) {
      c.runner.step(q.in, out.data());
      for (std::size_t p = 0; p < v0.size(); ++p) moved = std::max(moved, std::abs(c.runner.vP[p] - v0[p]));
    }
    EXPECT_LT(moved, 1e-6);
    EXPECT_EQ(c.runner.fails, 0);
    const std::size_t base = out.size() - names.size();
    std::map<std::string, double> volts;
    for (std::size_t k = 0; k < names.size(); ++k) volts[names[k]] = out[base + k];
    for (const zrv::SeedVolt& e : zrv::SEED) {
      const Settled& ref = settled(od);
      EXPECT_NEAR(volts.at(e.node), ref.volts.at(e.node), std::max(0.001 * std::abs(e.volts), 0.005)) << e.node;
    }
  }
}

TEST(Core, InitSeedsCapacitorsAndPortsFromTheTable) {
  zrv::Core c;
  c.init(96000, zrv::Parts{}, zrv::Setting{});
  EXPECT_EQ(c.fs, 96000);
  EXPECT_TRUE(c.runner.reuseLU);
  EXPECT_TRUE(c.runner.lineSearch);
  EXPECT_EQ(c.runner.rho, 0.1);
  EXPECT_EQ(c.runner.maxIter, 12);  // other options keep their defaults
  const int k1 = c.net.names.at("k1");
  int cap = -1;
  for (std::size_t j = 0; j < c.net.cs.size(); ++j)
    if (c.net.cs[j].a == k1 && c.net.cs[j].b == 0) cap = static_cast<int>(j);
  ASSERT_GE(cap, 0);
  EXPECT_NEAR(-c.runner.x[cap] / c.runner.sys.gc[cap], 1.465, 1e-12);
  EXPECT_NEAR(c.runner.vP[c.built.portV1B], -1.465, 1e-12);
  EXPECT_NEAR(c.runner.vP[c.built.portV1B + 1], 172.199, 1e-12);
  EXPECT_EQ(c.runner.vPrevStep, c.runner.vP);
  for (std::size_t j = c.net.cs.size(); j < c.runner.x.size(); ++j) EXPECT_EQ(c.runner.x[j], 0.0);  // windings

  // The power section alone: preamplifier entries have no node and are skipped.
  zrv::Core p;
  p.mode = 2;
  p.init(48000, zrv::Parts{}, zrv::Setting{});
  EXPECT_EQ(p.net.names.count("k1"), 0u);
  EXPECT_NEAR(p.runner.vP[p.built.port6L6a + 2], 495.248, 1e-12);
  EXPECT_NEAR(p.runner.vP[p.built.portV5], 41.645 - 43.024, 1e-12);
}

TEST(Core, ApplyKeepsStateAndTakesTheCheapPathForKnobs) {
  zrv::Core c = settled(true).core;
  const std::vector<double> x = c.runner.x, vP = c.runner.vP, iP = c.runner.iP;
  const auto full = c.compiler.nFull, incr = c.compiler.nIncr;

  c.apply(c.setting);  // unchanged: still rebuilds and recompiles
  EXPECT_EQ(c.runner.x, x);
  EXPECT_EQ(c.runner.vP, vP);
  EXPECT_EQ(c.runner.iP, iP);
  EXPECT_EQ(c.compiler.nFull, full);
  EXPECT_EQ(c.compiler.nIncr, incr + 1);

  zrv::Setting s = c.setting;
  s.treble = 0.8;
  s.presence = 0.1;
  const std::complex<double> before = c.response(1000);
  c.apply(s);
  EXPECT_EQ(c.compiler.nFull, full);
  EXPECT_EQ(c.compiler.nIncr, incr + 2);
  EXPECT_EQ(c.runner.x, x);
  EXPECT_EQ(c.runner.vP, vP);
  EXPECT_EQ(c.setting.treble, 0.8);
  EXPECT_GT(std::abs(c.response(1000) - before), 1e-3 * std::abs(before));

  // The incrementally updated system equals a fresh compile.
  dk::Compiler fresh;
  const dk::Sys f = fresh.compile(c.net, c.fs);
  ASSERT_EQ(f.Zpp.v.size(), c.runner.sys.Zpp.v.size());
  for (std::size_t k = 0; k < f.Zpp.v.size(); ++k)
    EXPECT_NEAR(c.runner.sys.Zpp.v[k], f.Zpp.v[k], 1e-9 * (1 + std::abs(f.Zpp.v[k])));

  // A switch that changes capacitors recompiles in full; those capacitors
  // keep their voltage, every other state is untouched.
  s.bassMod = 1;
  const std::vector<double> gcOld = c.runner.sys.gc;
  c.apply(s);
  EXPECT_EQ(c.compiler.nFull, full + 1);
  const std::vector<double>& gcNew = c.runner.sys.gc;
  int rescaled = 0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    if (j < gcNew.size() && gcNew[j] != gcOld[j]) {
      ++rescaled;
      EXPECT_NEAR(-c.runner.x[j] / gcNew[j], -x[j] / gcOld[j], 1e-12);
    } else {
      EXPECT_EQ(c.runner.x[j], x[j]);
    }
  }
  EXPECT_EQ(rescaled, 3);

  // It runs on from there without trouble.
  const Silence q(c.parts);
  std::vector<double> out(3);
  for (int k = 0; k < 2000; ++k) c.runner.step(q.in, out.data());
  EXPECT_EQ(c.runner.fails, 0);
  EXPECT_NEAR(out[2], 496.99, 0.5);
}

TEST(Core, CopiesRunOnIdentically) {
  zrv::Core a = settled(true).core;
  zrv::Core b = a;
  std::vector<double> oa(3), ob(3);
  for (int k = 0; k < 480; ++k) {
    double in[3] = {0.5 * std::sin(2 * 3.141592653589793 * 1000 * k / a.fs), a.parts[82] - 0.62, a.parts[94]};
    a.runner.step(in, oa.data());
    b.runner.step(in, ob.data());
    ASSERT_EQ(oa, ob) << k;
  }
  EXPECT_GT(std::abs(oa[0]), 0.0);
}

// ---- An independent small-signal solve of the same netlist ---------------

using CMat = std::vector<std::vector<cd>>;

void solve(CMat A, std::vector<cd>& b) {
  const int n = static_cast<int>(b.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(A[r][c]) > std::abs(A[p][c])) p = r;
    std::swap(A[p], A[c]);
    std::swap(b[p], b[c]);
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const cd m = A[r][c] / A[c][c];
      for (int k = c; k < n; ++k) A[r][k] -= m * A[c][k];
      b[r] -= m * b[c];
    }
  }
  for (int c = 0; c < n; ++c) b[c] /= A[c][c];
}

CMat inverse(const CMat& A) {
  const int n = static_cast<int>(A.size());
  CMat inv(n, std::vector<cd>(n));
  for (int c = 0; c < n; ++c) {
    std::vector<cd> e(n);
    e[c] = 1;
    solve(A, e);
    for (int r = 0; r < n; ++r) inv[r][c] = e[r];
  }
  return inv;
}

// V(node) for a unit signal at input 0, devices linearised by devFn at the
// runner's port voltages.
cd smallSignal(const zrv::Core& c, double f, int node) {
  const dk::Net& n = c.net;
  const int N = n.nodes;
  const double w = 2 * 3.141592653589793 * f;
  CMat Y(N + 1, std::vector<cd>(N + 1));
  std::vector<cd> J(N + 1);
  auto stamp = [&](int a, int b, int p, int q, cd g) {  // current g (V(p) - V(q)) from a to b
    Y[a][p] += g;
    Y[a][q] -= g;
    Y[b][p] -= g;
    Y[b][q] += g;
  };
  for (const auto& r : n.rs) stamp(r.a, r.b, r.a, r.b, 1 / r.v);
  for (const auto& k : n.cs) stamp(k.a, k.b, k.a, k.b, cd(0, w * k.v));
  for (const auto& s : n.srcs) {
    Y[s.node][s.node] += 1 / s.R;
    if (s.in == 0) J[s.node] += 1 / s.R;
  }
  for (const auto& v : n.vcs) stamp(v.a, v.b, v.c, v.d, v.g);
  for (const auto& cp : n.cpls) {
    const int k = static_cast<int>(cp.w.size());
    CMat Z(k, std::vector<cd>(k));
    for (int r = 0; r < k; ++r)
      for (int q = 0; q < k; ++q) Z[r][q] = cd(0, w * cp.L(r, q));
    const CMat G = inverse(Z);
    for (int r = 0; r < k; ++r)
      for (int q = 0; q < k; ++q) stamp(cp.w[r].first, cp.w[r].second, cp.w[q].first, cp.w[q].second, G[r][q]);
  }
  for (const dk::Dev& d : c.runner.devs) {
    double i[4], Jd[16];
    zrv::devFn(d, c.runner.vP.data() + d.port0, i, Jd);
    for (int r = 0; r < d.nPorts; ++r)
      for (int q = 0; q < d.nPorts; ++q) {
        const auto& pr = n.ports[d.port0 + r];
        const auto& pq = n.ports[d.port0 + q];
        stamp(pr.a, pr.b, pq.a, pq.b, Jd[r * d.nPorts + q]);
      }
  }
  // Drop ground (row and column 0).
  CMat A(N, std::vector<cd>(N));
  std::vector<cd> b(N);
  for (int r = 1; r <= N; ++r) {
    b[r - 1] = J[r];
    for (int q = 1; q <= N; ++q) A[r - 1][q - 1] = Y[r][q];
  }
  solve(A, b);
  return b[node - 1];
}

TEST(Core, ResponseAgreesWithADirectSmallSignalSolve) {
  const zrv::Core& c = settled(true).core;
  for (double f : {100.0, 1000.0, 5000.0}) {
    const cd h = c.response(f);
    ASSERT_TRUE(std::isfinite(h.real()) && std::isfinite(h.imag())) << f;
    const cd ref = smallSignal(c, f, c.net.names.at("s8"));
    EXPECT_NEAR(std::abs(h - ref), 0, 1e-6 * std::abs(ref)) << f;
  }
  // A core that was never built has no output node: the plot thread sees
  // the lookup failure as an exception, not a crash.
  EXPECT_THROW(zrv::Core{}.response(1000), std::out_of_range);

  // A sensible amplifier: strong gain from the guitar to the speaker at 1 kHz.
  EXPECT_GT(std::abs(c.response(1000)), 10.0);

  // With the speaker filter the response is multiplied by the filter's.
  zrv::Core s = c;
  s.speaker.design(spkv::Params{}, 48000);
  s.plotSpeaker = true;
  for (double f : {200.0, 3000.0})
    EXPECT_NEAR(std::abs(s.response(f) - c.response(f) * s.speaker.response(f)), 0, 1e-12 * std::abs(c.response(f)));

  // The preamplifier reads ga, or the effects send, times plotGain.
  zrv::Core pre;
  pre.mode = 1;
  pre.init(48000, zrv::Parts{}, zrv::Setting{});
  // Supplied as by the power section: the B2 voltage and the phase
  // inverter's draw on B3.
  const double in[3] = {0, 495.053, (379.672 - 251.865) / 82000 + (379.672 - 242.148) / 100000};
  std::vector<double> out(3);
  for (int k = 0; k < 2000; ++k) pre.runner.step(in, out.data());
  EXPECT_EQ(pre.runner.fails, 0);
  EXPECT_NEAR(out[2], 379.672, 0.5);  // B3 holds where the whole amplifier has it
  pre.plotGain = 9.0799;
  const cd ga = pre.response(1000);
  EXPECT_NEAR(std::abs(ga - 9.0799 * smallSignal(pre, 1000, pre.net.names.at("ga"))), 0, 1e-6 * std::abs(ga));
  pre.plotFxSend = true;
  pre.plotGain = 11.6549;
  const cd send = pre.response(1000);
  EXPECT_NEAR(std::abs(send - 11.6549 * smallSignal(pre, 1000, pre.net.names.at("send"))), 0, 1e-6 * std::abs(send));
}

}  // namespace
