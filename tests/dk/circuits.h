#pragma once
// Test devices and circuits shared by the simulator's tests and benchmarks.
#include <cmath>
#include <string>
#include <vector>

#include "dk/net.h"

namespace dktest {

enum Kind : int {
    kDiodes = 0,  // 1 port: antiparallel diode pair, i = s*(e^(v/Vt) - e^(-v/Vt))
    kTriode = 1,  // 2 ports (grid, plate to cathode): soft 3/2-power triode
    kAtan = 2,    // 1 port: i = atan(v) - v; with a 1 ohm source Newton sees atan
    kFake = 3,    // 1 port: i = 0 but reports Jacobian = scale (solver plumbing)
    kLinear = 4,  // 1 port: i = scale * v
};

// Counts callback invocations, so that tests can tell whether a solve evaluated devices.
inline long& calls() {
    static long n = 0;
    return n;
}

inline double softplus(double x) { return x > 30.0 ? x : std::log1p(std::exp(x)); }
inline double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

inline void devFn(const dk::Dev& d, const double* v, double* i, double* J) {
    ++calls();
    switch (d.kind) {
        case kDiodes: {
            const double vt = 0.05;
            const double a = std::exp(v[0] / vt);
            const double b = std::exp(-v[0] / vt);
            i[0] = d.scale * (a - b);
            J[0] = d.scale * (a + b) / vt;
            break;
        }
        case kTriode: {
            const double mu = 100.0, kp = 1e-4, ve = 0.2, vg = 0.1, gg = 1e-4;
            const double e = v[1] / mu + v[0];
            const double sp = ve * softplus(e / ve);
            const double dsp = sigmoid(e / ve);
            const double ip = kp * sp * std::sqrt(sp);
            const double dip = kp * 1.5 * std::sqrt(sp) * dsp;
            i[0] = d.scale * gg * vg * softplus(v[0] / vg);
            i[1] = d.scale * ip;
            J[0] = d.scale * gg * sigmoid(v[0] / vg);
            J[1] = 0.0;
            J[2] = d.scale * dip;
            J[3] = d.scale * dip / mu;
            break;
        }
        case kAtan:
            i[0] = std::atan(v[0]) - v[0];
            J[0] = 1.0 / (1.0 + v[0] * v[0]) - 1.0;
            break;
        case kFake:
            i[0] = 0.0;
            J[0] = d.scale;
            break;
        case kLinear:
            i[0] = d.scale * v[0];
            J[0] = d.scale;
            break;
        default:
            for (int k = 0; k < d.nPorts; ++k) i[k] = 0.0;
            for (int k = 0; k < d.nPorts * d.nPorts; ++k) J[k] = 0.0;
    }
}

// A netlist with its devices and their solver groups.
struct Circuit {
    dk::Net net;
    std::vector<dk::Dev> devs;
    std::vector<int> groups;

    // Appends a device with one port per (a, b) pair.
    void addDev(int kind, double scale, int group, const std::vector<std::pair<std::string, std::string>>& ports) {
        dk::Dev d;
        d.kind = kind;
        d.port0 = static_cast<int>(net.ports.size());
        d.nPorts = static_cast<int>(ports.size());
        d.scale = scale;
        for (const auto& p : ports) net.ports.push_back({net.n(p.first), net.n(p.second)});
        devs.push_back(d);
        groups.push_back(group);
    }
};

// One triode stage: input 0 is the signal (through 1 k into the grid), input 1
// the 300 V supply behind the 100 k plate load. 2 ports, 2 states.
inline Circuit triodeStage() {
    Circuit c;
    c.net.src("g", 1e3, 0);
    c.net.r("g", "0", 1e6);
    c.net.src("p", 100e3, 1);
    c.net.c("g", "p", 2e-12);
    c.net.c("p", "o", 22e-9);
    c.net.r("o", "0", 1e6);
    c.net.out("o", "0");
    c.addDev(kTriode, 1.0, 0, {{"g", "0"}, {"p", "0"}});
    return c;
}

// Thirteen cascaded triode stages, each interstage divider leaving a gain of
// about 2.5 so that every stage clips (a high-gain preamplifier load):
// 26 ports, 50 states, solver groups of 16 (stages 0-7) and 10 ports (8-12).
// Input 0 is the signal, input 1 the 300 V supply.
// Node name prefix + number (appending avoids a spurious -Wrestrict of GCC 12
// on "literal" + std::string).
inline std::string node(const char* prefix, int k) {
    std::string s(prefix);
    s.append(std::to_string(k));
    return s;
}

inline Circuit triodeChain() {
    Circuit c;
    const int nStages = 13;
    c.net.src("c0", 10e3, 0);
    for (int k = 0; k < nStages; ++k) {
        const std::string cin = node("c", k), g = node("g", k), p = node("p", k);
        c.net.r(cin, "0", 1e6);
        c.net.r(cin, g, 33e3);                // grid stopper
        c.net.src(p, 100e3, 1);               // plate load from the supply
        c.net.c(p, "0", 100e-12);             // plate capacitance
        c.net.c(g, p, 2e-12);                 // grid-plate (Miller) capacitance
        if (k + 1 < nStages) {
            const std::string d = node("d", k), next = node("c", k + 1);
            c.net.c(p, d, 22e-9);             // coupling
            c.net.r(d, next, 470e3);          // attenuator into the next grid
            c.net.r(next, "0", 100e3);
            c.net.c(next, "0", 100e-12);
        }
        c.addDev(kTriode, 1.0, k < 8 ? 0 : 1, {{g, "0"}, {p, "0"}});
    }
    c.net.out(node("p", nStages - 1), "0");
    return c;
}

}  // namespace dktest
