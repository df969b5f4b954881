#include "port_choice.h"

#include <algorithm>
#include <cstdio>

namespace zrv100 {

namespace {

jack_port_t *ours(const Audio &a, PortRole role) {
    return role == PortRole::Input ? a.in : a.out[role == PortRole::Left ? 0 : 1];
}

bool exists(const Audio &a, const std::string &port) { return !port.empty() && jack_port_by_name(a.client, port.c_str()); }

}  // namespace

std::vector<std::string> serverPorts(jack_client_t *c, unsigned long flags) {
    std::vector<std::string> out;
    const std::string self = std::string(jack_get_client_name(c)) + ":";
    for (unsigned long extra : {static_cast<unsigned long>(JackPortIsPhysical), 0ul}) {
        const char **ports = jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags | extra);
        for (size_t i = 0; ports && ports[i]; ++i) {
            const std::string p = ports[i];
            if (p.rfind(self, 0) != 0 && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
        }
        if (ports) jack_free(ports);
    }
    return out;
}

std::string connectedPort(const Audio &a, PortRole role) {
    const char **c = jack_port_get_connections(ours(a, role));
    const std::string first = c && c[0] ? c[0] : "";
    if (c) jack_free(c);
    return first;
}

bool usePort(Audio &a, PortRole role, const std::string &port) {
    jack_port_t *p = ours(a, role);
    jack_port_disconnect(a.client, p);
    const std::string name = jack_port_name(p);
    const int rc = role == PortRole::Input ? jack_connect(a.client, port.c_str(), name.c_str())
                                           : jack_connect(a.client, name.c_str(), port.c_str());
    if (rc != 0) std::fprintf(stderr, "zrv100: warning: cannot connect %s to %s\n", name.c_str(), port.c_str());
    else std::fprintf(stderr, "zrv100: %s now %s %s\n", name.c_str(), role == PortRole::Input ? "from" : "to", port.c_str());
    return rc == 0;
}

void keptPorts(const Audio &a, const Settings &s, std::string &in, std::vector<std::string> &outs) {
    if (in.empty() && exists(a, s.capture)) in = s.capture;
    if (outs.empty() && exists(a, s.left) && exists(a, s.right)) outs = {s.left, s.right};
}

}  // namespace zrv100
