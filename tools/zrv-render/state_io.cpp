#include "state_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "error.h"

namespace zrender {

namespace {

struct Reader {
    const std::vector<char> *data;
    size_t pos = 0;
};

// Hands out at most 1000 bytes per call: real hosts deliver state in pieces,
// and a plug-in that assumes one read gets everything should fail here too.
int64_t readChunk(const clap_istream_t *s, void *buffer, uint64_t size) {
    auto *r = static_cast<Reader *>(s->ctx);
    uint64_t n = r->data->size() - r->pos;
    if (n > size) n = size;
    if (n > 1000) n = 1000;
    if (n) std::memcpy(buffer, r->data->data() + r->pos, n);
    r->pos += n;
    return static_cast<int64_t>(n);
}

int64_t writeAll(const clap_ostream_t *s, const void *buffer, uint64_t size) {
    auto *out = static_cast<std::vector<char> *>(s->ctx);
    const char *p = static_cast<const char *>(buffer);
    out->insert(out->end(), p, p + size);
    return static_cast<int64_t>(size);
}

}  // namespace

std::vector<char> readStateFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot read state file '" + path + "': " + std::strerror(errno));
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error("cannot read state file '" + path + "'");
    return data;
}

void loadState(const clap_plugin_t *plugin, const clap_plugin_state_t *ext, const std::vector<char> &data,
               const std::string &path) {
    if (!ext || !ext->load) throw Error("the plug-in has no state to load '" + path + "' into");
    Reader r{&data};
    const clap_istream_t stream{&r, &readChunk};
    if (!ext->load(plugin, &stream)) throw Error("the plug-in rejected the state in '" + path + "'");
}

void saveState(const clap_plugin_t *plugin, const clap_plugin_state_t *ext, const std::string &path) {
    if (!ext || !ext->save) throw Error("the plug-in has no state to save to '" + path + "'");
    std::vector<char> data;
    const clap_ostream_t stream{&data, &writeAll};
    if (!ext->save(plugin, &stream)) throw Error("the plug-in failed to save its state");
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) throw Error("cannot write state file '" + path + "': " + std::strerror(errno));
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !ok) throw Error("cannot write state file '" + path + "'");
}

}  // namespace zrender
