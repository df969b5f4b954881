// Which of the server's ports the program uses, chosen in the window's port
// list and kept in settings.txt: the lists, the ports connected now, a
// choice made, and the kept choice at the next start (where the ports
// still exist). Main thread.
#pragma once

#include <string>
#include <vector>

#include "audio.h"
#include "port_menu.h"
#include "settings.h"

namespace zrv100 {

// The audio ports of the server's other clients with these flags
// (JackPortIsOutput: what may feed our input), the sound card's first.
std::vector<std::string> serverPorts(jack_client_t *c, unsigned long flags);

// The first port our input or output is connected to, or "".
std::string connectedPort(const Audio &a, PortRole role);

// Our port connected to `port` alone; false (with a warning) when JACK refuses.
bool usePort(Audio &a, PortRole role, const std::string &port);

// --in and --out when given, else the kept ports that still exist (else
// nothing: the defaults).
void keptPorts(const Audio &a, const Settings &s, std::string &in, std::vector<std::string> &outs);

}  // namespace zrv100
