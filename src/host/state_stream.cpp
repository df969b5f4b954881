#include "host/state_stream.h"

#include <cstring>

#include "host/error.h"
#include "host/host.h"

namespace zhost {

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

void loadState(const clap_plugin_t *plugin, const clap_plugin_state_t *ext, const std::vector<char> &data,
               const std::string &what, Host *host) {
    if (!ext || !ext->load) throw Error("the plug-in has no state to load '" + what + "' into");
    Reader r{&data};
    const clap_istream_t stream{&r, &readChunk};
    // The state extension answers only yes or no; the plug-in's log is where a reason can come from.
    if (host) host->beginLogCapture();
    const bool ok = ext->load(plugin, &stream);
    std::vector<std::string> said;
    if (host) said = host->endLogCapture(ok);
    if (ok) return;
    std::string why;
    for (const std::string &line : said) why += (why.empty() ? ": " : "; ") + line;
    throw Error("the plug-in rejected the state in '" + what + "'" + why);
}

std::vector<char> saveState(const clap_plugin_t *plugin, const clap_plugin_state_t *ext) {
    if (!ext || !ext->save) throw Error("the plug-in has no state to save");
    std::vector<char> data;
    const clap_ostream_t stream{&data, &writeAll};
    if (!ext->save(plugin, &stream)) throw Error("the plug-in failed to save its state");
    return data;
}

}  // namespace zhost
