#include "lv2/paths.h"

#include <cstdlib>

namespace lv2 {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case is no form the writer uses
}

// A key is a name: letters, digits, '_', '.', '-' (a comment line that
// mentions a key is no key).
bool fileKey(const std::string &s, size_t begin, size_t end) {
    if (end - begin < 4 || s.compare(end - 4, 4, "File") != 0) return false;
    for (size_t i = begin; i < end; ++i) {
        const char c = s[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-'))
            return false;
    }
    return true;
}

}  // namespace

std::string escapePath(const std::string &path) {
    static const char HEX[] = "0123456789abcdef";
    std::string o;
    o.reserve(path.size());
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') o += "\\\\";
        else if (c == '\n') o += "\\n";
        else if (c == '\r') o += "\\r";
        else if (c == '\t') o += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            o += "\\x";
            o += HEX[c >> 4];
            o += HEX[c & 15];
        } else
            o += ch;
    }
    return o;
}

std::optional<std::string> unescapePath(const std::string &v) {
    std::string o;
    o.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        const auto c = static_cast<unsigned char>(v[i]);
        if (c < 0x20 || c == 0x7f) return std::nullopt;  // never written raw
        if (c != '\\') {
            o += v[i];
            continue;
        }
        if (++i == v.size()) return std::nullopt;
        switch (v[i]) {
        case '\\': o += '\\'; break;
        case 'n': o += '\n'; break;
        case 'r': o += '\r'; break;
        case 't': o += '\t'; break;
        case 'x': {
            const int hi = i + 1 < v.size() ? hexDigit(v[i + 1]) : -1;
            const int lo = i + 2 < v.size() ? hexDigit(v[i + 2]) : -1;
            if (hi < 0 || lo < 0) return std::nullopt;
            o += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return o;
}

std::string mapFileLines(const std::string &text, const PathMap &map) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        const size_t lineEnd = nl == std::string::npos ? text.size() : nl;
        // A text written with CR LF keeps its CR outside the value.
        const size_t valueEnd = lineEnd > pos && text[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
        const size_t eq = text.find('=', pos);
        bool done = false;
        if (eq != std::string::npos && eq < valueEnd && fileKey(text, pos, eq) && eq + 1 < valueEnd) {
            if (auto path = unescapePath(text.substr(eq + 1, valueEnd - eq - 1)); path && !path->empty())
                if (auto mapped = map(*path)) {
                    out.append(text, pos, eq + 1 - pos);
                    out += escapePath(*mapped);
                    out.append(text, valueEnd, lineEnd - valueEnd);
                    done = true;
                }
        }
        if (!done) out.append(text, pos, lineEnd - pos);
        if (nl == std::string::npos) break;
        out += '\n';
        pos = nl + 1;
    }
    return out;
}

std::string mapStatePaths(const std::string &text, const LV2_State_Map_Path *mp, const LV2_State_Free_Path *fp,
                          bool toAbstract) {
    if (!mp || !mp->abstract_path || !mp->absolute_path) return text;
    return mapFileLines(text, [&](const std::string &path) -> std::optional<std::string> {
        char *m = toAbstract ? mp->abstract_path(mp->handle, path.c_str()) : mp->absolute_path(mp->handle, path.c_str());
        if (!m) return std::nullopt;
        std::string r = m;
        if (fp && fp->free_path) fp->free_path(fp->handle, m);
        else std::free(m);
        if (r.empty()) return std::nullopt;
        return r;
    });
}

}  // namespace lv2
