#include "zrv/netlist.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "zrv/tubes.h"
#include "zrv/rectifier.h"
#include "zrv/supply.h"

namespace zrv {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Clean/crunch and bright contacts: effectively a wire or an open circuit.
constexpr double kShut = 1, kOpen = 1e11;

struct Builder {
  Built& b;
  dk::Net& net;
  int stageNo = 0;
  std::size_t nCpl = 0;  // coupled groups placed so far

  explicit Builder(Built& into) : b(into), net(into.net) {}

  void pot(const char* a, const char* w, const char* c, double R, double x) {
    net.r(a, w, potUpper(R, x));
    net.r(w, c, potLower(R, x));
  }
  int port(const char* a, const char* c) {
    dk::Net::Port p;
    p.a = net.n(a);
    p.b = net.n(c);
    net.ports.push_back(p);
    return static_cast<int>(net.ports.size()) - 1;
  }
  void device(int kind, int port0, int nPorts, double scale) {
    dk::Dev d;
    d.kind = kind;
    d.port0 = port0;
    d.nPorts = nPorts;
    d.scale = scale;
    b.devs.push_back(d);
  }
  // A section of a tube of the given preamp type; the stock type's
  // capacitances are the parts' own.
  int triode(const char* g, const char* p, const char* k, bool withCaps, const Parts& P, int type) {
    const int first = port(g, k);
    port(p, k);
    device(triodeKind(type), first, 2, 1.0);
    // The types that draw more current (12AT7 most) drive their plates down
    // to the soft start near 0 V when overdriven: the fast solve follows the
    // plate law there below 10 V (on the hot riff with 12AT7s it left 4048
    // of 436,800 steps to the reference solve without, about 400 with; the grid's
    // knee as well left more). The 12AX7 keeps its tuning.
    if (triodeKind(type) != KIND_TRIODE) {
      dk::Dev& d = b.devs.back();
      d.knees = 2u;
      d.kneeLo[1] = -HUGE_VAL;
      d.kneeHi[1] = 10.0;
    }
    if (withCaps) {
      const bool stock = triodeKind(type) == KIND_TRIODE;
      net.c(g, k, stock ? P[70] : TRIODE_LAWS[type].cgk);
      net.c(g, p, stock ? P[71] : TRIODE_LAWS[type].cgp);
    }
    return first;
  }
  int powerTube(const char* g, const char* s, const char* a, int type) {
    const int first = port(g, "0");
    port(s, "0");
    port(a, "0");
    device(powerKind(type), first, 3, 2.0);  // one device for the two parallel tubes of a side
    // The grid starts to conduct near 0 V. The plate law bends at its tanh
    // knee, S/14.66 - 3.08 Vg + 5, near 40 V where the plate current is
    // large (the grid near 0 V), and is flat at zero below 0 V. The windows
    // are as measured on the hot riff: reaching to 200 V settled no more
    // samples and cost more moves; down to 60 V left more samples unsettled.
    dk::Dev& d = b.devs.back();
    d.knees = 1u | 4u;
    d.kneeLo[0] = -1.0;
    d.kneeHi[0] = HUGE_VAL;
    d.kneeLo[2] = -HUGE_VAL;
    d.kneeHi[2] = 100.0;
    return first;
  }
  void stage() {
    while (b.group.size() < b.devs.size()) b.group.push_back(stageNo);
    ++stageNo;
  }
  // The record dk::Net::coupled makes (names interned in the same order), but
  // written over the group an earlier build left in this place, so that its
  // winding list and matrix keep their storage. L is k x k, row-major.
  void coupled(std::initializer_list<std::pair<const char*, const char*>> windings, const double* L) {
    if (nCpl == net.cpls.size()) net.cpls.emplace_back();
    dk::Net::Cpl& cp = net.cpls[nCpl++];
    cp.w.clear();
    for (const auto& wd : windings) {
      const int a = net.n(wd.first);
      const int c = net.n(wd.second);
      cp.w.emplace_back(a, c);
    }
    const int k = static_cast<int>(windings.size());
    cp.L.rows = k;
    cp.L.cols = k;
    cp.L.v.assign(L, L + k * k);
  }
  void one(const char* a, const char* c, double L) { coupled({{a, c}}, &L); }
  void vc(const char* a, const char* c, const char* p, const char* m, double g) {
    dk::Net::VC e;
    e.a = net.n(a);
    e.b = net.n(c);
    e.c = net.n(p);
    e.d = net.n(m);
    e.g = g;
    net.vcs.push_back(e);
  }
  void is(const char* a, const char* c, int in, double g) {
    dk::Net::IS e;
    e.a = net.n(a);
    e.b = net.n(c);
    e.in = in;
    e.g = g;
    net.iss.push_back(e);
  }
};

void fill(Builder& B, const Parts& P, const Setting& s, const std::vector<std::string>* names, int mode, bool tapGa) {
  dk::Net& n = B.net;
  const bool ch = s.overdrive != 0, cr = s.crunch != 0, br = s.bright != 0, bm = s.bassMod != 0;
  const double closed = P[72], open = P[73];
  // V1 (V1B, V1A) may be a type of its own; the other preamp tubes and the
  // phase inverter share one.
  const int v1 = s.inside.v1(), pre = s.inside.preampTube, power = s.inside.powerTube;

  // The effects-send divider behind the V3A cathode follower: in the
  // preamplifier's front block and, driven by V(f1), in its back block too,
  // as the tone stack is in both halves of the amplifier.
  const auto sendDivider = [&] {
    n.r("f1", "fx", P[37]);
    n.r("fx", "0", P[38]);
    n.c("fx", "send", P[39]);
    n.r("send", "0", P[40]);
  };
  if (mode == 4) {
    n.src("f1", 0.01, 0);  // the V3A cathode follower, from the front block
    sendDivider();
  }
  if (mode != 2 && mode != 4) {
    // Input stage V1B.
    n.src("in", 1, 0);
    n.r("in", "0", P[0]);
    n.r("in", "g1", P[1]);
    B.b.portV1B = B.triode("g1", "p1", "k1", true, P, v1);
    n.r("B5", "p1", P[2]);
    n.r("k1", "0", P[3]);
    n.c("k1", "0", bm ? P[45] : P[4]);
    n.c("p1", "n1", P[5]);
    B.stage();
    // Overdrive gain and V2A.
    n.r("n1", "gt", P[6]);
    n.c("n1", "gt", P[7]);
    B.pot("gt", "gw", "0", P[8], s.preampOverdrive);
    n.c("gt", "gw", P[9]);
    n.r("gw", "g2", P[10]);
    B.b.portV2A = B.triode("g2", "p2", "k2", true, P, pre);
    n.r("B4", "p2", P[11]);
    n.r("k2", "0", P[12]);
    n.c("k2", "0", bm ? P[45] : P[13]);
    n.c("p2", "n2", P[14]);
    n.r("n2", "g3", P[15]);
    n.r("g3", "0", P[16]);
    B.stage();
    // V2B; the channel switch mutes its grid on the normal channel.
    n.r("g3", "0", ch ? open : closed);
    B.triode("g3", "p3", "k3", true, P, pre);
    n.r("B4", "p3", P[18]);
    n.c("B4", "p3", P[19]);
    n.r("k3", "0", P[17]);
    n.c("p3", "n3", P[20]);
    n.r("n3", "0", P[21]);
    n.r("n3", "M", ch ? closed : open);
    B.stage();
    // Normal channel with clean/crunch and bright contacts, V1A.
    n.r("n1", "nc", P[22]);
    n.r("nc", "ncg", cr ? kOpen : kShut);
    n.r("ncg", "0", P[23]);
    n.r("nc", "nt", cr ? kShut : P[24]);
    n.c("nb", "nt", P[25]);
    n.r("nc", "nb", br && !cr ? kShut : kOpen);
    n.r("nb", "n1", br && cr ? kShut : kOpen);
    B.pot("nt", "gc", "0", P[26], s.preampNormal);
    B.b.portV1A = B.triode("gc", "pc", "kc", true, P, v1);
    n.r("B5", "pc", P[27]);
    n.r("kc", "0", P[28]);
    n.c("pc", "nm", P[29]);
    n.r("nm", "M", P[30]);
    n.c("nm", "M", P[31]);
    n.r("M", "0", P[32]);
    B.stage();
    // V3B and the V3A cathode follower into the effects-send divider.
    n.r("M", "g4", P[33]);
    B.b.portV3B = B.triode("g4", "p4", "k4", true, P, pre);
    n.r("B3", "p4", P[34]);
    n.r("k4", "0", P[35]);
    n.c("k4", "0", bm ? P[45] : P[36]);
    B.triode("p4", "B3", "f1", false, P, pre);
    sendDivider();
    B.stage();
  }
  if (mode != 2 && mode != 3) {
    // V4B effects return and the V4A cathode follower driving the tone stack.
    B.b.portV4B = B.triode("send", "p5", "k5", true, P, pre);
    n.r("B3", "p5", P[41]);
    n.r("k5", "0", P[42]);
    n.c("k5", "0", P[43]);
    B.triode("p5", "B3", "f2", false, P, pre);
    n.r("f2", "0", P[44]);
    B.stage();
  } else {
    n.src("f2", 0.01, 0);  // the preamplifier's cathode follower, from outside
  }

  // Tone stack and masters: in every variant but the preamplifier's front block.
  if (mode != 3) {
  n.c("f2", "tt", P[46]);
  n.r("f2", "ts", P[47]);
  n.c("ts", "tb", P[48]);
  n.c("ts", "tm", P[49]);
  B.pot("tt", "tw", "tb", P[50], s.treble);
  n.r("tb", "tbb", varRes(logLaw(s.bass) * P[51]));
  B.pot("tbb", "tm", "0", P[52], s.middle);
  B.pot("tw", "mo", "0", P[53], logLaw(s.masterOverdrive));
  B.pot("tw", "mn", "0", P[53], logLaw(s.masterNormal));
  n.r("mo", "mv", ch ? closed : open);
  n.r("mn", "mv", ch ? open : closed);
  }

  if (mode == 0 || mode == 2) {
    // Phase inverter with feedback and presence.
    n.c("mv", "ga", P[54]);
    n.r("ga", "T", P[55]);
    n.r("gb", "T", P[55]);
    B.b.portV5 = B.triode("ga", "pa", "kp", true, P, pre);
    B.triode("gb", "pb", "kp", false, P, pre);
    n.r("kp", "T", P[56]);
    n.r("T", "F", P[57]);
    n.r("F", "0", P[58]);
    n.c("gb", "F", P[59]);
    n.c("F", "px", P[60]);
    n.r("px", "0", varRes(P[61] * (1 - s.presence)));
    n.r("B3", "pa", P[62]);
    n.r("B3", "pb", P[63]);
    n.c("pa", "pb", P[64]);
    // The feedback is taken from the 4 ohm point of the secondary, whichever
    // tap the speaker is on: V(s8), the speaker's tap, times sqrt(4 / tap),
    // buffered so it does not load the secondary.
    const double tap = tapOhms(s.inside);
    B.vc("0", "s4", "s8", "0", tap == 8 ? 0.7071067811865476 : std::sqrt(4 / tap));
    n.r("s4", "0", 1);
    n.r("s4", "F", feedbackOhms(P, s.inside));
    // Output stage.
    n.c("pa", "c5", P[66]);
    n.r("c5", "BIAS", P[67]);
    n.r("c5", "g5", P[68]);
    n.c("pb", "c6", P[66]);
    n.r("c6", "BIAS", P[67]);
    n.r("c6", "g6", P[68]);
    n.r("s5", "B2", P[69]);
    n.r("s6", "B2", P[69]);
    B.b.port6L6a = B.powerTube("g5", "s5", "a5", power);
    B.b.port6L6b = B.powerTube("g6", "s6", "a6", power);
    n.r("a5", "a5w", 0.5 * P[76]);
    n.r("a6", "a6w", 0.5 * P[76]);
    // The secondary as far as the speaker's tap: its turns (the ratio's
    // square is the tap's impedance over the primary's) and its share of the
    // 8 ohm winding's resistance, in proportion, as the impedance goes.
    n.r("s8w", "s8", P[77] * (tap / 8));
    {
      const double Lp = P[75], k1 = P[78], k2 = P[79], t = std::sqrt(tap / P[74]);
      const double self = 0.25 * Lp, halves = 0.25 * k1 * Lp, sec = 0.5 * k2 * t * Lp;
      const double L[9] = {self, halves, sec, halves, self, sec, sec, sec, t * t * Lp};
      B.coupled({{"a5w", "B1"}, {"B1", "a6w"}, {"s8w", "0"}}, L);
    }
    n.c("a5w", "a6w", P[80]);
    n.r("a5w", "a6w", P[81]);
    B.stage();
    // Loudspeaker: voice coil, then the mechanical resonance as its electrical
    // analogue; a speaker of another nominal impedance is the same driver with
    // every impedance scaled (same resonance, same Q).
    const double z = loadOhms(s.inside) / 8;
    const double w0 = kTwoPi * P[100];
    const double Cm = P[102] / (P[97] * z * w0);
    n.r("s8", "sl", P[97] * z);
    B.one("sl", "sm", P[98] * z);
    n.r("sl", "sm", P[99] * z);
    n.r("sm", "0", P[101] * P[97] / P[102] * z);
    n.c("sm", "0", Cm);
    B.one("sm", "0", 1 / (w0 * w0 * Cm));

    // High-voltage supply, choke and filter stages; bias supply. The solid-
    // state rectifier is part of the source (0.62 V and 0.5 ohm of it); a
    // tube rectifier is a diode of its own between the windings and the
    // reservoir capacitor, whose drop the sag control scales with theirs.
    if (s.inside.rectifier == RECT_TUBE) {
      const double sag = sagFactor(s);
      n.src("RT", P[83] * sag, 1);
      const int first = B.port("RT", "B1");
      B.device(DEV_RECTIFIER, first, 1, 1 / (sag * std::sqrt(sag)));
      B.b.portRect = first;
      // Its leakage, 12 uA at the idle drop: without it nothing but the
      // diode ties the supply chain to the source at DC, and the direct
      // operating-point solve would find the circuit singular.
      n.r("RT", "B1", RECT_LEAK_OHMS);
    } else {
      n.src("B1", sourceOhms(P, s), 1);
    }
    B.b.capB1 = static_cast<int>(n.cs.size());
    n.c("B1", "0", P[84]);
    B.one("B1", "chk", P[85]);
    n.r("chk", "B2", P[86]);
    n.c("B2", "0", P[87]);
    if (mode == 0) {
      n.r("B2", "B3", P[88]);
      n.c("B3", "0", P[89]);
      n.r("B3", "B4", P[90]);
      n.c("B4", "0", P[91]);
      n.r("B3", "B5", P[92]);
      n.c("B5", "0", P[93]);
    } else {
      // B3 follows the preamplifier through exactly 1 ohm, so the drop across
      // it is the current the power section draws there; the preamplifier's
      // own draw through its dropping resistor leaves B2 as a current.
      n.src("B3", 1, 3);
      B.is("B2", "0", 4, 1.0);
    }
    n.src("BIAS", P[95], 2);
    n.c("BIAS", "0", P[96]);
  } else if (mode == 4) {
    // The back block's supply is the front block's B3 through exactly 1 ohm:
    // the drop is its draw, which the front block takes as a current.
    n.c("mv", "ga", P[54]);
    n.r("ga", "0", P[55]);
    n.src("B3", 1, 1);
  } else {
    // The preamplifier ends at the phase-inverter grid; its supply comes from
    // the power section as the B2 voltage behind the dropping resistor, and
    // the power section's draw on B3 is taken out as a current.
    if (mode == 1) {
      n.c("mv", "ga", P[54]);
      n.r("ga", "0", P[55]);
    }
    n.src("B3", P[88], 1);
    n.c("B3", "0", P[89]);
    n.r("B3", "B4", P[90]);
    n.c("B4", "0", P[91]);
    n.r("B3", "B5", P[92]);
    n.c("B5", "0", P[93]);
    B.is("B3", "0", 2, 1.0);
  }
  B.stage();

  // The speaker's voltage in the terms of the stock 8 ohm speaker (see
  // outputScale), buffered; the stock speaker is probed directly.
  const char* spk = "s8";
  if ((mode == 0 || mode == 2) && loadOhms(s.inside) != 8) {
    B.vc("0", "so", "s8", "0", outputScale(s.inside));
    n.r("so", "0", 1);
    spk = "so";
  }
  if (mode == 0) {
    n.out(spk, "0");
    n.out("send", "0");
    n.out("B1", "0");
  } else if (mode == 1 || mode == 3 || mode == 4) {
    n.out(mode == 3 ? "f1" : "f2", "0");
    n.out("send", "0");
    n.out("B3", "0");
    if (tapGa) n.out("ga", "0");
  } else {
    n.out(spk, "0");
    n.out("B3", "0");
    n.out("B2", "0");
  }
  if (names)
    for (const std::string& nm : *names) n.out(nm, "0");

  for (int& g : B.b.group) g = mode == 0 ? GRP[g] : 0;
}

}  // namespace

void rebuild(Built& b, const Parts& P, const Setting& s, const std::vector<std::string>* names, int mode,
             bool tapGa) {
  const int variant = names ? -1 : mode * 2 + (tapGa ? 1 : 0);
  if (variant >= 0 && variant == b.variant) {
    // Every setting of a variant names the same nodes in the same order, so
    // the node table of the last build numbers them as a fresh build would.
    dk::Net& n = b.net;
    const int nodes = n.nodes;
    n.rs.clear();
    n.cs.clear();
    n.srcs.clear();
    n.ports.clear();
    n.outs.clear();
    n.vcs.clear();
    n.iss.clear();
    b.devs.clear();
    b.group.clear();
    b.portV1B = b.portV2A = b.portV1A = b.portV3B = b.portV4B = b.portV5 = b.port6L6a = b.port6L6b = 0;
    b.portRect = 0;
    b.capB1 = -1;
    Builder B(b);
    fill(B, P, s, names, mode, tapGa);
    n.cpls.resize(B.nCpl);
    if (n.nodes == nodes) return;
    // A node this build named for the first time would be numbered after
    // all the old ones: start afresh.
  }
  b = Built{};
  Builder B(b);
  fill(B, P, s, names, mode, tapGa);
  b.variant = variant;
}

Built build(const Parts& P, const Setting& s, const std::vector<std::string>* names, int mode, bool tapGa) {
  Built b;
  rebuild(b, P, s, names, mode, tapGa);
  return b;
}

}  // namespace zrv
