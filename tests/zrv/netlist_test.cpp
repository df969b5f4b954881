/*
 * Builds circuits with zrv::build and zrv::rebuild and checks the lists they return, from nodes
 * and resistors to ports, outputs and device groups. Helpers turn node numbers back into names, so
 * expected values read as pairs such as "g1-k1". One test pins the layout of modes 0, 1 and 2, and
 * others build one mode under two settings and compare the results by list position. That
 * comparison rests on the layout staying fixed when knobs and switches move, which has a test of
 * its own. The last test carries one Built through a chain of rebuilds, each starting from what
 * the previous one left.
 */
#include "zrv/netlist.h"

#include "dk/compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The map runs from name to node, so this searches it by value and the first match wins. Node 0 is
// answered before the search, and a number without a name gives "?", so a failed comparison still
// prints something readable.
std::string nameOf(const dk::Net& net, int node) {
  if (node == 0) return "0";
  for (const auto& [k, v] : net.names)
    if (v == node) return k;
  return "?";
}

// Order counts: "g1-k1" and "k1-g1" are different ids, so an expected pair must list the nodes in
// the order in which the element stores them.
std::string pair(const dk::Net& net, int a, int b) {
  std::string s = nameOf(net, a);
  s += '-';
  s += nameOf(net, b);
  return s;
}

// Resistors and capacitors whose value differs between two builds, by their
// nodes; a second resistor on the same nodes is marked "#1".
std::set<std::string> changed(const zrv::Built& x, const zrv::Built& y) {
  std::set<std::string> out;
  std::map<std::string, int> seen;
  // Element k of x is compared with element k of y, so both builds must hold the same elements in
  // the same order; y's lists are indexed without a size check.
  for (size_t k = 0; k < x.net.rs.size(); ++k) {
    std::string id = pair(x.net, x.net.rs[k].a, x.net.rs[k].b);
    // Every resistor is counted, changed or not, so the suffix gives its position among its
    // namesakes. The first g3-0 finds 0 and keeps the bare id; the second finds 1 and becomes
    // "g3-0#1".
    if (const int dup = seen[id]++) {
      id += '#';
      id += std::to_string(dup);
    }
    if (x.net.rs[k].v != y.net.rs[k].v) out.insert(id);
  }
  // Capacitors get no suffix and share the set with the resistors, so a changed resistor and a
  // changed capacitor on the same nodes show up as one entry.
  for (size_t k = 0; k < x.net.cs.size(); ++k)
    if (x.net.cs[k].v != y.net.cs[k].v) out.insert(pair(x.net, x.net.cs[k].a, x.net.cs[k].b));
  return out;
}

// Value of the nth resistor, counted from 0, stored as a-c in that order. The && lets nth fall
// only on a name match. A missing resistor is recorded with ADD_FAILURE, because the bare return
// in a fatal ASSERT would not compile in a function that returns double.
double resistor(const zrv::Built& b, const std::string& a, const std::string& c, int nth = 0) {
  for (const dk::Net::R2& r : b.net.rs)
    if (pair(b.net, r.a, r.b) == a + "-" + c && nth-- == 0) return r.v;
  ADD_FAILURE() << "no resistor " << a << "-" << c;
  return 0;
}

const zrv::Parts P;

TEST(Netlist, DevicesGroupsPortsAndTerminalsPerMode) {
  struct Case {
    int mode;
    std::vector<int> kinds, groups;
    // Expected first port of each metered device. 0 is a real index for V1B in mode 0, but it also
    // stands for a device the mode lacks: mode 1 has no kind 1 device, yet a and b are 0.
    int v1b, v2a, v1a, v3b, v4b, v5, a, b;
    int nu;
    std::vector<std::string> outs;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
       0, 2, 6, 8, 12, 16, 20, 23, 3, {"s8", "send", "B1"}},
      {1, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 2, 6, 8, 12, 0, 0, 0, 3, {"f2", "send", "B3"}},
      {2, {0, 0, 1, 1}, {0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 4, 7, 5, {"s8", "B3", "B2"}},
  };
  for (const Case& c : cases) {
    const zrv::Built b = zrv::build(P, zrv::Setting{}, nullptr, c.mode, false);
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    // Fatal, because the loop below indexes c.kinds by the number of devices built.
    ASSERT_EQ(b.devs.size(), c.kinds.size());
    EXPECT_EQ(b.group, c.groups);
    // Running total of ports. In mode 0 the ten kind 0 devices take ports 0 to 19, so the two kind
    // 1 devices start at 20 and 23 and the total is 26.
    int next = 0;
    for (size_t d = 0; d < b.devs.size(); ++d) {
      EXPECT_EQ(b.devs[d].kind, c.kinds[d]);
      EXPECT_EQ(b.devs[d].port0, next);  // consecutive, unshared ports
      EXPECT_EQ(b.devs[d].nPorts, c.kinds[d] == 0 ? 2 : 3);
      EXPECT_EQ(b.devs[d].scale, c.kinds[d] == 0 ? 1.0 : 2.0);
      EXPECT_FALSE(b.devs[d].integ);
      next += b.devs[d].nPorts;
    }
    EXPECT_EQ(static_cast<int>(b.net.ports.size()), next);
    EXPECT_EQ(b.portV1B, c.v1b);
    EXPECT_EQ(b.portV2A, c.v2a);
    EXPECT_EQ(b.portV1A, c.v1a);
    EXPECT_EQ(b.portV3B, c.v3b);
    EXPECT_EQ(b.portV4B, c.v4b);
    EXPECT_EQ(b.portV5, c.v5);
    EXPECT_EQ(b.port6L6a, c.a);
    EXPECT_EQ(b.port6L6b, c.b);
    int nu = 0;
    // The number of inputs is taken as the highest input index in use plus one, over both voltage
    // and current sources, since either kind may hold the last input.
    for (const dk::Net::Src& s : b.net.srcs) nu = std::max(nu, s.in + 1);
    for (const dk::Net::IS& s : b.net.iss) nu = std::max(nu, s.in + 1);
    EXPECT_EQ(nu, c.nu);
    ASSERT_EQ(b.net.outs.size(), c.outs.size());
    for (size_t k = 0; k < c.outs.size(); ++k) EXPECT_EQ(pair(b.net, b.net.outs[k].a, b.net.outs[k].b), c.outs[k] + "-0");
  }
  // The metered ports see the right electrodes.
  const zrv::Built b = zrv::build(P, zrv::Setting{}, nullptr, 0, false);
  // V1B's first port is grid to cathode and the next is plate to cathode, so code that reads a
  // plate voltage needs the + 1.
  EXPECT_EQ(pair(b.net, b.net.ports[b.portV1B].a, b.net.ports[b.portV1B].b), "g1-k1");
  EXPECT_EQ(pair(b.net, b.net.ports[b.portV1B + 1].a, b.net.ports[b.portV1B + 1].b), "p1-k1");
  EXPECT_EQ(pair(b.net, b.net.ports[b.portV5].a, b.net.ports[b.portV5].b), "ga-kp");
  EXPECT_EQ(pair(b.net, b.net.ports[b.port6L6b + 2].a, b.net.ports[b.port6L6b + 2].b), "a6-0");
  // Node numbering follows first use (a triode takes grid, cathode, plate).
  EXPECT_EQ(b.net.names.at("in"), 1);
  EXPECT_EQ(b.net.names.at("g1"), 2);
  EXPECT_EQ(b.net.names.at("k1"), 3);
  EXPECT_EQ(b.net.names.at("p1"), 4);
  EXPECT_EQ(b.net.names.at("B5"), 5);
  EXPECT_LT(b.net.names.at("s4"), b.net.names.at("s8"));

  // tapGa adds V(ga) to the preamplifier only; extra probes go last.
  const std::vector<std::string> extra = {"B2", "ga"};
  const zrv::Built t = zrv::build(P, zrv::Setting{}, &extra, 1, true);
  // Three standard outputs, the tap and two extra probes make six. The probe "ga" repeats the tap
  // and still gets its own entry, so positions stay predictable.
  ASSERT_EQ(t.net.outs.size(), 6u);
  EXPECT_EQ(nameOf(t.net, t.net.outs[3].a), "ga");
  EXPECT_EQ(nameOf(t.net, t.net.outs[5].a), "ga");
  EXPECT_EQ(zrv::build(P, zrv::Setting{}, nullptr, 0, true).net.outs.size(), 3u);
}

TEST(Netlist, EachSwitchChangesOnlyItsContacts) {
  // The first resistor g3-0 is V2B's grid leak, the second the channel mute.
  zrv::Setting bright;
  bright.bright = 1;
  zrv::Setting crunch;
  crunch.crunch = 1;
  struct Case {
    const char* what;
    zrv::Setting base;
    void (*flip)(zrv::Setting&);
    std::set<std::string> rows;
  };
  // With bright on, crunch opens nc-nb and closes nb-n1, so four rows change; with bright off both
  // contacts stay open and only two do.
  const Case cases[] = {
      {"channel", zrv::Setting{}, [](zrv::Setting& s) { s.overdrive = 0; }, {"g3-0#1", "n3-M", "mo-mv", "mn-mv"}},
      {"crunch, bright on", bright, [](zrv::Setting& s) { s.crunch = 1; }, {"nc-ncg", "nc-nt", "nc-nb", "nb-n1"}},
      {"crunch, bright off", zrv::Setting{}, [](zrv::Setting& s) { s.crunch = 1; }, {"nc-ncg", "nc-nt"}},
      {"bright, clean", zrv::Setting{}, [](zrv::Setting& s) { s.bright = 1; }, {"nc-nb"}},
      {"bright, crunch", crunch, [](zrv::Setting& s) { s.bright = 1; }, {"nb-n1"}},
      {"bassMod", zrv::Setting{}, [](zrv::Setting& s) { s.bassMod = 1; }, {"k1-0", "k2-0", "k4-0"}},
  };
  for (int mode : {0, 1}) {
    for (const Case& c : cases) {
      zrv::Setting s = c.base;
      c.flip(s);
      EXPECT_EQ(changed(zrv::build(P, c.base, nullptr, mode, false), zrv::build(P, s, nullptr, mode, false)), c.rows)
          << c.what << " mode " << mode;
    }
  }
  // The bright capacitor is wired in through exactly one closed contact.
  zrv::Setting crb = crunch;
  crb.bright = 1;
  const zrv::Built y = zrv::build(P, crb, nullptr, 0, false);
  // An open contact is a 1e11 ohm resistor and a closed one 1 ohm. Neither is ever left out, so a
  // switch changes values but not the list.
  EXPECT_EQ(resistor(y, "nb", "n1"), 1.0);
  EXPECT_EQ(resistor(y, "nc", "nb"), 1e11);
  EXPECT_EQ(resistor(y, "nc", "nt"), 1.0);
  const zrv::Built z = zrv::build(P, bright, nullptr, 0, false);
  EXPECT_EQ(resistor(z, "nc", "nb"), 1.0);
  EXPECT_EQ(resistor(z, "nc", "nt"), 470000.0);
  // In the power section the channel switch is only the master selector.
  const zrv::Built p0 = zrv::build(P, zrv::Setting{}, nullptr, 2, false);
  zrv::Setting nrm;
  nrm.overdrive = 0;
  EXPECT_EQ(changed(p0, zrv::build(P, nrm, nullptr, 2, false)).size(), 2u);
}

TEST(Netlist, TopologyIsTheSameForEverySetting) {
  for (int mode : {0, 1, 2}) {
    const zrv::Built ref = zrv::build(P, zrv::Setting{}, nullptr, mode, mode == 1);
    // Each bit of flags is one switch: 5 is binary 0101, which sets overdrive and bright and
    // clears crunch and bassMod. Knobs are tried at both ends and at one point between.
    for (int flags = 0; flags < 16; ++flags) {
      for (double k : {0.0, 0.37, 1.0}) {
        zrv::Setting s;
        s.preampOverdrive = s.preampNormal = s.bass = s.middle = s.treble = k;
        s.masterOverdrive = s.masterNormal = s.presence = k;
        s.overdrive = flags & 1;
        s.crunch = (flags >> 1) & 1;
        s.bright = (flags >> 2) & 1;
        s.bassMod = (flags >> 3) & 1;
        const zrv::Built b = zrv::build(P, s, nullptr, mode, mode == 1);
        EXPECT_EQ(b.net.names, ref.net.names);
        EXPECT_EQ(b.net.rs.size(), ref.net.rs.size());
        EXPECT_EQ(b.net.cs.size(), ref.net.cs.size());
        EXPECT_EQ(b.net.cpls.size(), ref.net.cpls.size());
        EXPECT_EQ(b.net.ports.size(), ref.net.ports.size());
        EXPECT_EQ(b.group, ref.group);
        // Flags other than bassMod touch resistors only, so the compiler may
        // fold them into its cached inverse.
        zrv::Setting sb = s;
        sb.bassMod = 0;
        zrv::Setting rb;
        rb.bassMod = 0;
        EXPECT_TRUE(dk::Compiler::sameTopo(zrv::build(P, sb, nullptr, mode, false).net,
                                           zrv::build(P, rb, nullptr, mode, false).net));
        // No knob position can short a node: whatever the setting moved is at
        // least 1 ohm (fixed parts such as the 0.2 ohm winding are exempt).
        for (size_t k = 0; k < b.net.rs.size(); ++k) {
          if (b.net.rs[k].v != ref.net.rs[k].v) {
            EXPECT_GE(b.net.rs[k].v, 1.0);
          }
        }
      }
    }
  }
}

TEST(Netlist, KnobLawsReachTheResistors) {
  zrv::Setting s;  // all knobs at 0.5
  s.masterOverdrive = s.masterNormal = 0.5;
  const zrv::Built b = zrv::build(P, s, nullptr, 0, false);
  // The log taper turns 0.5 into 0.15, which gives 150000 here and splits the master into 850000
  // and 150000. Presence is linear: half a turn leaves 12500.
  EXPECT_NEAR(resistor(b, "tb", "tbb"), 150000, 1e-6);
  EXPECT_NEAR(resistor(b, "tw", "mo"), 850000, 1e-6);  // wiper at 0.15
  EXPECT_NEAR(resistor(b, "mo", "0"), 150000, 1e-6);
  EXPECT_NEAR(resistor(b, "px", "0"), 12500, 1e-9);

  s.presence = 1;
  s.bass = 0;
  s.treble = 1;
  s.preampOverdrive = 0;
  const zrv::Built e = zrv::build(P, s, nullptr, 0, false);
  // At the ends of travel the values are exact, so EXPECT_EQ fits: the side that would reach 0 is
  // held at 1 ohm, while the other keeps the full 500000.
  EXPECT_EQ(resistor(e, "px", "0"), 1.0);
  EXPECT_EQ(resistor(e, "tb", "tbb"), 1.0);
  EXPECT_EQ(resistor(e, "tt", "tw"), 1.0);
  EXPECT_EQ(resistor(e, "gw", "0"), 1.0);
  EXPECT_EQ(resistor(e, "gt", "gw"), 500000.0);
}

// Two builds field by field, exactly.
void expectSameBuilt(const zrv::Built& x, const zrv::Built& y) {
  const dk::Net& a = x.net;
  const dk::Net& b = y.net;
  EXPECT_EQ(a.names, b.names);
  EXPECT_EQ(a.nodes, b.nodes);
  // The ASSERT returns from this lambda only, so a length mismatch stops one list and the
  // remaining lists are still compared. key turns an element into a tuple, which supplies the
  // comparison.
  auto same = [](const auto& u, const auto& v, auto key) {
    ASSERT_EQ(u.size(), v.size());
    for (size_t k = 0; k < u.size(); ++k) EXPECT_EQ(key(u[k]), key(v[k])) << "element " << k;
  };
  auto r2 = [](const dk::Net::R2& e) { return std::tuple(e.a, e.b, e.v); };
  same(a.rs, b.rs, r2);
  same(a.cs, b.cs, r2);
  same(a.srcs, b.srcs, [](const dk::Net::Src& e) { return std::tuple(e.node, e.R, e.in); });
  same(a.ports, b.ports, [](const dk::Net::Port& e) { return std::tuple(e.a, e.b); });
  same(a.outs, b.outs, [](const dk::Net::Out& e) { return std::tuple(e.a, e.b); });
  same(a.vcs, b.vcs, [](const dk::Net::VC& e) { return std::tuple(e.a, e.b, e.c, e.d, e.g); });
  same(a.iss, b.iss, [](const dk::Net::IS& e) { return std::tuple(e.a, e.b, e.in, e.g); });
  same(a.cpls, b.cpls, [](const dk::Net::Cpl& e) { return std::tuple(e.w, e.L.rows, e.L.cols, e.L.v); });
  same(x.devs, y.devs, [](const dk::Dev& d) { return std::tuple(d.kind, d.port0, d.nPorts, d.scale, d.integ); });
  EXPECT_EQ(x.group, y.group);
  EXPECT_EQ(std::tie(x.portV1B, x.portV2A, x.portV1A, x.portV3B, x.portV4B, x.portV5, x.port6L6a, x.port6L6b),
            std::tie(y.portV1B, y.portV2A, y.portV1A, y.portV3B, y.portV4B, y.portV5, y.port6L6a, y.port6L6b));
}

TEST(Netlist, RebuildInPlaceIsAFreshBuild) {
  // One Built goes through knob and switch changes, changes of variant and
  // extra probes. Each rebuild must equal a fresh build of the same request,
  // and a rebuild of the variant it holds must keep the lists' storage.
  zrv::Setting knobs;
  knobs.bass = 0.85;
  knobs.treble = 1;
  knobs.presence = 0;
  zrv::Setting flags = knobs;
  flags.overdrive = 0;
  flags.crunch = flags.bright = flags.bassMod = 1;
  const std::vector<std::string> extra = {"sl", "k5"};
  struct Step {
    const char* what;
    zrv::Setting s;
    int mode;
    bool tapGa;
    const std::vector<std::string>* names;
    // True where the row repeats the mode, tapGa and probes of the row before it, so inserting or
    // moving a row can change the right value for its neighbour.
    bool inPlace;
  };
  const Step steps[] = {
      {"whole amplifier", {}, 0, false, nullptr, false},
      {"knobs", knobs, 0, false, nullptr, true},
      {"switches", flags, 0, false, nullptr, true},
      {"preamplifier with tap", knobs, 1, true, nullptr, false},
      {"preamplifier, switches", flags, 1, true, nullptr, true},
      {"preamplifier without tap", flags, 1, false, nullptr, false},
      {"power section", {}, 2, false, nullptr, false},
      {"extra probes", knobs, 2, false, &extra, false},
      {"no extra probes", flags, 2, false, nullptr, false},
      {"power section, knobs", knobs, 2, false, nullptr, true},
      {"whole amplifier again", knobs, 0, false, nullptr, false},
  };
  zrv::Built b;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    // Addresses are taken before the rebuild and only compared afterwards, never read through,
    // because a change of variant may free the old storage.
    const void* rs = b.net.rs.data();
    const void* cpl = b.net.cpls.empty() ? nullptr : b.net.cpls[0].L.v.data();
    zrv::rebuild(b, P, st.s, st.names, st.mode, st.tapGa);
    expectSameBuilt(b, zrv::build(P, st.s, st.names, st.mode, st.tapGa));
    if (st.inPlace) {
      EXPECT_EQ(b.net.rs.data(), rs);
      if (!b.net.cpls.empty()) {
        EXPECT_EQ(b.net.cpls[0].L.v.data(), cpl);
      }
    }
  }
}

}  // namespace
