#include "dk/net.h"

namespace dk {

int Net::n(const std::string& name) {
    if (name == "0") return 0;
    auto it = names.find(name);
    if (it != names.end()) return it->second;
    ++nodes;
    names.emplace(name, nodes);
    return nodes;
}

void Net::r(const std::string& a, const std::string& b, double ohm) {
    const int na = n(a);
    const int nb = n(b);
    // A 1 mOhm floor keeps the nodal matrix finite for shorted or bogus values.
    rs.push_back({na, nb, ohm < 0.001 ? 0.001 : ohm});
}

void Net::c(const std::string& a, const std::string& b, double farad) {
    const int na = n(a);
    const int nb = n(b);
    cs.push_back({na, nb, farad});
}

void Net::src(const std::string& node, double R, int in) { srcs.push_back({n(node), R, in}); }

void Net::out(const std::string& a, const std::string& b) {
    const int na = n(a);
    const int nb = n(b);
    outs.push_back({na, nb});
}

void Net::coupled(const std::vector<std::pair<std::string, std::string>>& windings, const Mat& L) {
    Cpl cp;
    cp.w.reserve(windings.size());
    for (const auto& wd : windings) {
        const int a = n(wd.first);
        const int b = n(wd.second);
        cp.w.emplace_back(a, b);
    }
    cp.L = L;
    cpls.push_back(std::move(cp));
}

}  // namespace dk
