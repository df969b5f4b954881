#include "zrv/spice.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "zrv/netlist.h"
#include "zrv/tubes.h"
#include "zrv/rectifier.h"
#include "zrv/supply.h"

namespace zrv {

namespace {

// The device laws in closed form. sp is the softplus log(1 + e^x), written
// so that it cannot overflow. A triode section: grid current from the
// grid-to-cathode voltage; plate current with amplification factor 100 and
// exponent 1.26, softly started in plate voltage. A side of the output stage:
// pentode-connected tubes in parallel (their number is the device scale),
// grid, screen and plate currents against the grounded cathode; the space-
// charge power (otpow) and the knee terms (otx, ote) go to nodes of their own.
const char* const kLaws = R"(.func sp(x) {max(x,0) + ln(1 + exp(-abs(x)))}
.func igrid(x) {0.0006177 * pwr(sp(9.901 * x) / 9.901, 1.314)}
.func iplate(vgk, vpk) {vpk > 0 ? 0.002019059 * pwr(sp(2.02928 * (vgk + vpk / 100)) / 2.02928, 1.26) * (1 - exp(-vpk)) : 0}
.func otpow(vg, vs) {pwr(vs / 38.95452056 * sp(38.95452056 * (vg / sqrt(vs * vs + 3205.1) + 0.12154050423755479)), 1.606514837)}
.func otx(va) {va > 0 ? exp(-pwr(0.069 * va, 1.5)) : 1}
.func ote(vg, vs, va) {va > 0 ? 0.031 * va * (1 - tanh(0.017 * (va - (vs / 14.66 - 3.08 * vg + 5)))) : 0}
.func otplate(va, x, e) {va > 0 ? 4.488594213924076e-07 * va + 0.0006423308712868953 * (1 - x) - e / 20571.06154 : 0}
)";

std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// The laws of the other tube types, as the stock ones with each type's
// constants, named with the type's number: iplate<t> for a preamp type;
// otpow<t>, otx<t>, ote<t> and otplate<t> for a power type.
std::string triodeLaw(int t) {
  const TriodeLaw& L = TRIODE_LAWS[t];
  const std::string n = std::to_string(t);
  return ".func iplate" + n + "(vgk, vpk) {vpk > 0 ? " + num(L.K) + " * pwr(sp(" + num(L.kd) + " * (vgk + vpk / " +
         num(L.mu) + ")) / " + num(L.kd) + ", " + num(L.x) + ") * (1 - exp(-vpk)) : 0}\n";
}
std::string powerLaw(int t) {
  const PowerLaw& L = POWER_LAWS[t];
  const std::string n = std::to_string(t);
  return ".func otpow" + n + "(vg, vs) {pwr(vs / " + num(L.kU) + " * sp(" + num(L.kU) + " * (vg / sqrt(vs * vs + " +
         num(L.kvb) + ") + " + num(L.b) + ")), " + num(L.ex) + ")}\n" + ".func otx" + n + "(va) {va > 0 ? exp(-pwr(" +
         num(L.knee) + " * va, 1.5)) : 1}\n" + ".func otplate" + n + "(va, x, e) {va > 0 ? " + num(L.kLin) +
         " * va + " + num(L.kSat) + " * (1 - x) - e / " + num(L.kC) + " : 0}\n" + ".func ote" + n +
         "(vg, vs, va) {va > 0 ? " + num(L.kE) +
         " * va * (1 - tanh(0.017 * (va - (vs / 14.66 - 3.08 * vg + 5)))) : 0}\n";
}

// An element or node name: the prefix, then the numbers joined by '_'.
std::string id(const char* prefix, std::size_t a, long b = -1, long c = -1) {
  std::string r(prefix);
  r += std::to_string(a);
  for (long x : {b, c})
    if (x >= 0) {
      r += '_';
      r += std::to_string(x);
    }
  return r;
}

// The pieces joined (by appending, which spares GCC 12 a false -Wrestrict
// alarm on literal + temporary string).
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string r;
  for (std::string_view x : parts) r += x;
  return r;
}

// One line of the deck: the fields separated by spaces.
template <class... T>
void line(std::string& o, const T&... fields) {
  ((o += fields, o += ' '), ...);
  o.back() = '\n';
}

}  // namespace

std::string spiceCircuit(const Parts& P, const Setting& s, const SpiceInputs& in) {
  const Built b = build(P, s, nullptr, 0, false);
  const dk::Net& n = b.net;

  std::vector<std::string> name(static_cast<std::size_t>(n.nodes) + 1);
  name[0].push_back('0');  // ground
  std::set<std::string> seen;
  for (const auto& [nm, k] : n.names) {
    std::string low;
    for (char c : nm) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (low == "0" || !seen.insert(low).second) throw std::runtime_error(cat({"node names clash in SPICE: ", nm}));
    name[static_cast<std::size_t>(k)] = low;
  }
  auto nd = [&](int k) { return name[static_cast<std::size_t>(k)]; };

  std::string o = "* amplifier netlist, whole circuit\n";
  o += kLaws;
  {
    std::set<int> kinds;
    for (const dk::Dev& dev : b.devs) kinds.insert(dev.kind);
    for (int k : kinds) {
      if (triodeTypeOf(k) > 0) o += triodeLaw(triodeTypeOf(k));
      if (powerTypeOf(k) > 0) o += powerLaw(powerTypeOf(k));
    }
  }
  for (std::size_t i = 0; i < n.rs.size(); ++i) line(o, id("R", i), nd(n.rs[i].a), nd(n.rs[i].b), num(n.rs[i].v));
  for (std::size_t i = 0; i < n.cs.size(); ++i) line(o, id("C", i), nd(n.cs[i].a), nd(n.cs[i].b), num(n.cs[i].v));
  for (std::size_t g = 0; g < n.cpls.size(); ++g) {
    const dk::Net::Cpl& c = n.cpls[g];
    const int k = static_cast<int>(c.w.size());
    auto L = [&](int r, int q) { return c.L.v[static_cast<std::size_t>(r * k + q)]; };
    for (int w = 0; w < k; ++w) {
      const auto& wd = c.w[static_cast<std::size_t>(w)];
      line(o, id("L", g, w), nd(wd.first), nd(wd.second), num(L(w, w)));
    }
    for (int r = 0; r < k; ++r)
      for (int q = r + 1; q < k; ++q)
        line(o, id("K", g, r, q), id("L", g, r), id("L", g, q), num(L(r, q) / std::sqrt(L(r, r) * L(q, q))));
  }
  // Inputs: 0 the guitar, 1 the rectified supply, 2 the bias supply, each a
  // voltage source behind its resistance.
  const double supply = std::isnan(in.supply) ? supplyIn(P, s) : in.supply;
  const double bias = std::isnan(in.bias) ? biasIn(P, s) : in.bias;
  for (std::size_t i = 0; i < n.srcs.size(); ++i) {
    const dk::Net::Src& e = n.srcs[i];
    const std::string x = id("src", i);
    if (e.in == 0 && in.signal.rfind("V=", 0) == 0)
      line(o, id("Bsrc", i), x, "0", in.signal);
    else if (e.in == 0)
      line(o, id("Vsrc", i), x, "0", in.signal);
    else if (e.in == 1 || e.in == 2)
      line(o, id("Vsrc", i), x, "0", "DC", num(e.in == 1 ? supply : bias));
    else
      throw std::runtime_error(cat({"input ", std::to_string(e.in), " has no SPICE source"}));
    line(o, id("Rsrc", i), x, nd(e.node), num(e.R));
  }
  for (std::size_t i = 0; i < n.vcs.size(); ++i) {
    const dk::Net::VC& e = n.vcs[i];
    line(o, id("G", i), nd(e.a), nd(e.b), nd(e.c), nd(e.d), num(e.g));
  }
  if (!n.iss.empty()) throw std::runtime_error("current inputs have no SPICE source");

  // Each port draws its current from a and returns it at b.
  auto v = [&](int port) {
    const dk::Net::Port& p = n.ports[static_cast<std::size_t>(port)];
    return p.b ? cat({"v(", nd(p.a), ",", nd(p.b), ")"}) : cat({"v(", nd(p.a), ")"});
  };
  auto source = [&](std::size_t d, int port, const std::string& expr) {
    const dk::Net::Port& p = n.ports[static_cast<std::size_t>(port)];
    std::string r;
    line(r, id("Bd", d, port), nd(p.a), nd(p.b), cat({"I=", expr}));
    return r;
  };
  for (std::size_t d = 0; d < b.devs.size(); ++d) {
    const dk::Dev& dev = b.devs[d];
    const int p = dev.port0;
    const int tt = triodeTypeOf(dev.kind), pt = powerTypeOf(dev.kind);
    if (tt >= 0 && dev.nPorts == 2) {
      const std::string f = tt == 0 ? "iplate(" : "iplate" + std::to_string(tt) + "(";
      o += source(d, p, cat({"igrid(", v(p), ")"}));
      o += source(d, p + 1, cat({f, v(p), ", ", v(p + 1), ")"}));
    } else if (pt >= 0 && dev.nPorts == 3) {
      // Shared terms on nodes of their own (x<d>_...), so that each source's
      // expression and its derivatives stay small: the screen voltage held
      // at 1 V or more, the space-charge power, the knee terms.
      const std::string sfx = pt == 0 ? "" : std::to_string(pt);
      const std::string kC = pt == 0 ? "20571.06154" : num(POWER_LAWS[pt].kC);
      const std::string pre = id("x", d);
      auto aux = [&](const char* what) { return cat({pre, "_", what}); };
      auto val = [&](const char* what) { return cat({"v(", aux(what), ")"}); };
      const std::string vg = v(p), va = v(p + 2), vs = val("s");
      line(o, cat({"B", aux("s")}), aux("s"), "0", cat({"V=max(", v(p + 1), ", 1)"}));
      line(o, cat({"B", aux("p")}), aux("p"), "0", cat({"V=otpow", sfx, "(", vg, ", ", vs, ")"}));
      line(o, cat({"B", aux("x")}), aux("x"), "0", cat({"V=otx", sfx, "(", va, ")"}));
      line(o, cat({"B", aux("e")}), aux("e"), "0", cat({"V=ote", sfx, "(", vg, ", ", vs, ", ", va, ")"}));
      const std::string m = cat({num(dev.scale), " * "});
      o += source(d, p, cat({m, "0.486 * igrid(", vg, ")"}));
      o += source(d, p + 1, cat({m, val("p"), " * (1 + 8.1 * ", val("x"), " + ", val("e"), ") / ", kC}));
      o += source(d, p + 2, cat({m, val("p"), " * otplate", sfx, "(", va, ", ", val("x"), ", ", val("e"), ")"}));
    } else if (dev.kind == DEV_RECTIFIER && dev.nPorts == 1) {
      o += source(d, p, cat({num(dev.scale * RECT_PERVEANCE), " * pwr(max(", v(p), ", 0), 1.5)"}));
    } else {
      throw std::runtime_error(cat({"device kind ", std::to_string(dev.kind), " has no SPICE law"}));
    }
  }
  return o;
}

}  // namespace zrv
