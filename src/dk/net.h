#pragma once
// Circuit description: named nodes, linear elements, device ports and output
// probes. A passive value; the order of every list is meaningful downstream
// (state order, port order, output order), so nothing is ever sorted.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dk/mat.h"

namespace dk {

struct Net {
    struct R2 {  // resistor (ohm) or capacitor (farad) between a and b
        int a = 0, b = 0;
        double v = 0.0;
    };
    struct Cpl {  // magnetically coupled windings, (start, end) node pairs
        std::vector<std::pair<int, int>> w;
        Mat L;  // inductance matrix, henry; off-diagonals signed by winding sense
    };
    struct Src {  // input `in` as a voltage source behind R, from ground to node
        int node = 0;
        double R = 0.0;
        int in = 0;
    };
    struct Port {  // device port: voltage v(a) - v(b), current drawn from a
        int a = 0, b = 0;
    };
    struct Out {  // output probe v(a) - v(b)
        int a = 0, b = 0;
    };
    struct VC {  // current g * (v(c) - v(d)) out of a, through the element, into b
        int a = 0, b = 0, c = 0, d = 0;
        double g = 0.0;
    };
    struct IS {  // current g * u[in] out of a, through the source, into b
        int a = 0, b = 0, in = 0;
        double g = 0.0;
    };

    std::map<std::string, int> names;  // ground ("0") is never entered
    int nodes = 0;
    std::vector<R2> rs;
    std::vector<R2> cs;
    std::vector<Cpl> cpls;
    std::vector<Src> srcs;
    std::vector<Port> ports;
    std::vector<Out> outs;
    std::vector<VC> vcs;
    std::vector<IS> iss;

    // Node number of a name, creating it on first use; "0" is ground.
    int n(const std::string& name);
    // Resistor with a 1 mOhm floor (zero and negative values become 1 mOhm).
    void r(const std::string& a, const std::string& b, double ohm);
    void c(const std::string& a, const std::string& b, double farad);
    void src(const std::string& node, double R, int in);
    void out(const std::string& a, const std::string& b);
    void coupled(const std::vector<std::pair<std::string, std::string>>& windings, const Mat& L);
};

// One nonlinear device, owning ports port0 .. port0 + nPorts - 1 (at most 4).
struct Dev {
    int kind = 0;     // interpreted only by the device callback
    int port0 = 0;
    int nPorts = 0;
    double scale = 0.0;  // passed through to the callback
    bool integ = false;  // runner integrates the first port voltage
    double acc = 0.0;    // running integral of the first port voltage, V*s
    double vPrev = 0.0;  // first port voltage of the previous sample
    double halfT = 0.0;  // T/2, written by the runner in set()
    int nClamp = 0;      // clamped integrators in use, 0..8
    double clamp[8] = {};
    double limit[8] = {};  // clamp[k] is held within +-limit[k]
    // Ports whose law bends sharply between kneeLo[k] and kneeHi[k] volts
    // (either end may be infinite), bit k for port k: the fast solve moves
    // such a port along the device's curve rather than along its tangent
    // when a step reaches into that window.
    unsigned knees = 0;
    double kneeLo[4] = {};
    double kneeHi[4] = {};
};

}  // namespace dk
