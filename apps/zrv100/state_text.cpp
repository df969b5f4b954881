#include "state_text.h"

#include <sstream>

namespace zrv100 {

std::string escapeStatePath(const std::string &path) {
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    for (char ch : path) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string withIrFile(const std::string &state, const std::string &path, clap_id switchId) {
    const std::string switchKey = switchId == CLAP_INVALID_ID ? "" : std::to_string(switchId) + "=";
    std::string out;
    std::istringstream lines(state);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("irFile=", 0) == 0) continue;
        if (!switchKey.empty() && line.rfind(switchKey, 0) == 0) continue;
        out += line + "\n";
    }
    if (!switchKey.empty()) out += switchKey + "1\n";
    out += "irFile=" + escapeStatePath(path) + "\n";
    return out;
}

}  // namespace zrv100
