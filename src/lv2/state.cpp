// The state and worker interfaces. State carries the plug-in's own CLAP
// state bytes unchanged under one key, as an atom:Chunk, so a project saved
// through any face of the module loads through any other; only the file
// paths in it go through the host's map-path feature where it offers one
// (lv2/paths.h). The worker is the plug-in's main thread while the host
// runs: its chores run there.
#include <cstring>
#include <string>

#include <lv2/state/state.h>

#include "lv2/bridge.h"
#include "lv2/paths.h"

namespace lv2 {

namespace {

int64_t writeCb(const clap_ostream_t *s, const void *buf, uint64_t size) {
    static_cast<std::string *>(s->ctx)->append(static_cast<const char *>(buf), size);
    return static_cast<int64_t>(size);
}

struct Reader {
    const char *data;
    size_t size, pos;
};

int64_t readCb(const clap_istream_t *s, void *buf, uint64_t size) {
    auto *r = static_cast<Reader *>(s->ctx);
    size_t k = r->size - r->pos < size ? r->size - r->pos : static_cast<size_t>(size);
    std::memcpy(buf, r->data + r->pos, k);
    r->pos += k;
    return static_cast<int64_t>(k);
}

// The host's map-path, from the call's features or else instantiation's.
std::string mapPaths(const Instance &in, const std::string &text, const LV2_Feature *const *features, bool toAbstract) {
    auto *mp = static_cast<const LV2_State_Map_Path *>(feature(features, LV2_STATE__mapPath));
    auto *fp = static_cast<const LV2_State_Free_Path *>(feature(features, LV2_STATE__freePath));
    return mapStatePaths(text, mp ? mp : in.mapPath, fp ? fp : in.freePath, toAbstract);
}

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle sh, uint32_t,
                      const LV2_Feature *const *features) {
    Instance &in = *static_cast<Instance *>(h);
    if (!in.state || !in.stateKey) return LV2_STATE_ERR_NO_FEATURE;
    std::string bytes;
    {
        std::lock_guard<std::recursive_mutex> lock(in.mainMu);
        runChores(in);
        clap_ostream_t os{&bytes, writeCb};
        if (!in.state->save(in.plugin, &os)) return LV2_STATE_ERR_UNKNOWN;
    }
    bytes = mapPaths(in, bytes, features, true);
    return store(sh, in.stateKey, bytes.data(), bytes.size(), in.chunkType,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle sh, uint32_t,
                         const LV2_Feature *const *features) {
    Instance &in = *static_cast<Instance *>(h);
    if (!in.state || !in.stateKey) return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void *data = retrieve(sh, in.stateKey, &size, &type, &flags);
    if (!data) return LV2_STATE_ERR_NO_PROPERTY;
    if (type != in.chunkType) return LV2_STATE_ERR_BAD_TYPE;
    const std::string text = mapPaths(in, std::string(static_cast<const char *>(data), size), features, false);
    std::lock_guard<std::recursive_mutex> lock(in.mainMu);
    Reader r{text.data(), text.size(), 0};
    clap_istream_t is{&r, readCb};
    const bool ok = in.state->load(in.plugin, &is);
    runChores(in);
    publishFile(in);
    return ok ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

const LV2_State_Interface STATE = {save, restore};

// Two kinds of work: the chores (a one-byte tick, scheduled at most once at
// a time) and a cabinet file the host set ('P' and the path).
LV2_Worker_Status work(LV2_Handle h, LV2_Worker_Respond_Function, LV2_Worker_Respond_Handle, uint32_t size,
                       const void *data) {
    Instance &in = *static_cast<Instance *>(h);
    const char *bytes = static_cast<const char *>(data);
    const bool file = bytes && size >= 1 && bytes[0] == 'P';
    if (!file) in.workScheduled.store(false);
    std::lock_guard<std::recursive_mutex> lock(in.mainMu);
    if (file) setFile(in, std::string(bytes + 1, size - 1));
    runChores(in);
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status workResponse(LV2_Handle, uint32_t, const void *) { return LV2_WORKER_SUCCESS; }

const LV2_Worker_Interface WORKER = {work, workResponse, nullptr};

}  // namespace

const void *extensionData(const char *uri) {
    if (!uri) return nullptr;
    if (!std::strcmp(uri, LV2_STATE__interface)) return &STATE;
    if (!std::strcmp(uri, LV2_WORKER__interface)) return &WORKER;
    return nullptr;
}

}  // namespace lv2
