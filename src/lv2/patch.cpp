// The cabinet file as the host's path parameter: patch:Set and patch:Get on
// the atom input, patch:Set out on `notify` with the path the plug-in plays.
// The bridge knows the file only as the plug-in's state line `irFile=` (the
// key convention of lv2/paths.h): setting it saves the state, changes that
// line and loads the state again, on the main thread (the worker); the path
// reaches the audio thread for its reports through a PathBox.
#include <cstring>
#include <string>

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include "lv2/bridge.h"
#include "lv2/paths.h"

namespace lv2 {

namespace {

constexpr const char *FILE_KEY = "irFile=";

int64_t writeCb(const clap_ostream_t *s, const void *buf, uint64_t size) {
    static_cast<std::string *>(s->ctx)->append(static_cast<const char *>(buf), size);
    return static_cast<int64_t>(size);
}

struct Reader {
    const std::string *text;
    size_t pos;
};

int64_t readCb(const clap_istream_t *s, void *buf, uint64_t size) {
    auto *r = static_cast<Reader *>(s->ctx);
    const size_t left = r->text->size() - r->pos;
    const size_t k = left < size ? left : static_cast<size_t>(size);
    std::memcpy(buf, r->text->data() + r->pos, k);
    r->pos += k;
    return static_cast<int64_t>(k);
}

bool saveText(Instance &in, std::string &text) {
    text.clear();
    clap_ostream_t os{&text, writeCb};
    return in.state && in.state->save(in.plugin, &os);
}

// Where the file line's value starts in `text`, or npos.
size_t fileValueAt(const std::string &text) {
    if (text.compare(0, std::strlen(FILE_KEY), FILE_KEY) == 0) return std::strlen(FILE_KEY);
    const size_t at = text.find(std::string("\n") + FILE_KEY);
    return at == std::string::npos ? at : at + 1 + std::strlen(FILE_KEY);
}

}  // namespace

void initFileParam(Instance &in, const char *pluginId) {
    if (!in.state) return;
    std::string text;
    if (!saveText(in, text) || fileValueAt(text) == std::string::npos) return;
    in.filePorts = true;
    if (!in.map) return;
    LV2_URID_Map *m = in.map;
    auto map = [m](const char *uri) { return m->map(m->handle, uri); };
    in.fileKey = map(("urn:clap:" + std::string(pluginId) + ":irFile").c_str());
    in.patchSet = map(LV2_PATCH__Set);
    in.patchGet = map(LV2_PATCH__Get);
    in.patchProperty = map(LV2_PATCH__property);
    in.patchValue = map(LV2_PATCH__value);
    in.atomPath = map(LV2_ATOM__Path);
    in.atomUrid = map(LV2_ATOM__URID);
    in.atomObject = map(LV2_ATOM__Object);
    in.atomSequence = map(LV2_ATOM__Sequence);
    in.fileParam = true;
    publishFile(in);
}

void publishFile(Instance &in) {
    if (!in.fileParam) return;
    std::string text;
    if (!saveText(in, text)) return;
    const size_t at = fileValueAt(text);
    if (at == std::string::npos) return;
    const size_t end = text.find('\n', at);
    const auto path = unescapePath(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (!path || (in.fileKnown && *path == in.fileNow)) return;
    if (in.fileBox.publish(*path)) {
        in.fileNow = *path;
        in.fileKnown = true;
    }
}

void checkFile(Instance &in, int64_t nowNs) {
    // The editor may choose another file at any time and tells nobody; a
    // look four times a second keeps the host's view current.
    if (!in.fileParam || nowNs < in.fileCheckNs) return;
    in.fileCheckNs = nowNs + 250000000;
    publishFile(in);
}

bool setFile(Instance &in, const std::string &path) {
    if (!in.fileParam) return false;
    std::string text;
    if (!saveText(in, text)) return false;
    const size_t at = fileValueAt(text);
    if (at == std::string::npos) return false;
    const size_t end = text.find('\n', at);
    text.replace(at, (end == std::string::npos ? text.size() : end) - at, escapePath(path));
    Reader r{&text, 0};
    clap_istream_t is{&r, readCb};
    const bool ok = in.state->load(in.plugin, &is);
    runChores(in);
    publishFile(in);
    return ok;
}

void readPatch(Instance &in, const LV2_Atom *msg) {
    if (!in.fileParam || msg->type != in.atomObject || msg->size < sizeof(LV2_Atom_Object_Body)) return;
    const auto *body = static_cast<const LV2_Atom_Object_Body *>(LV2_ATOM_BODY_CONST(msg));
    if (body->otype != in.patchSet && body->otype != in.patchGet) return;
    // The properties, each checked against the object's size before it is read.
    const auto *bytes = reinterpret_cast<const uint8_t *>(body);
    const uint64_t size = msg->size;
    LV2_URID property = 0;
    const LV2_Atom *value = nullptr;
    for (uint64_t at = sizeof(LV2_Atom_Object_Body); at < size && size - at >= sizeof(LV2_Atom_Property_Body);) {
        const auto *p = reinterpret_cast<const LV2_Atom_Property_Body *>(bytes + at);
        if (p->value.size > size - at - sizeof(LV2_Atom_Property_Body)) break;
        at += sizeof(LV2_Atom_Property_Body) + lv2_atom_pad_size(p->value.size);
        if (p->key == in.patchProperty && p->value.type == in.atomUrid && p->value.size >= sizeof(LV2_URID))
            property = reinterpret_cast<const LV2_Atom_URID *>(&p->value)->body;
        else if (p->key == in.patchValue)
            value = &p->value;
    }
    if (body->otype == in.patchGet) {
        if (!property || property == in.fileKey) in.fileGetWanted = true;
        return;
    }
    if (property != in.fileKey || !value || value->type != in.atomPath || value->size == 0) return;
    // A path is a string with its terminating zero inside the atom.
    const char *path = static_cast<const char *>(LV2_ATOM_BODY_CONST(value));
    const uint32_t len = static_cast<uint32_t>(strnlen(path, value->size));
    if (len == value->size || len >= PathBox::CAP || !in.schedule) return;
    // The worker runs it on the main thread: 'P' and the path, which the
    // host copies.
    char job[PathBox::CAP + 1];
    job[0] = 'P';
    std::memcpy(job + 1, path, len);
    in.schedule->schedule_work(in.schedule->handle, len + 1, job);
}

void writeNotify(Instance &in) {
    if (!in.notifyPort) return;
    auto *seq = static_cast<LV2_Atom_Sequence *>(in.notifyPort);
    // The host gives the buffer's capacity as the atom's size.
    const uint32_t capacity = seq->atom.size;
    if (capacity < sizeof(LV2_Atom_Sequence)) return;
    seq->atom.type = in.atomSequence;
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->body.unit = 0;
    seq->body.pad = 0;
    // A fresh path is reported like an answer, until a run's buffer has room.
    if (in.fileBox.take()) in.fileGetWanted = true;
    if (!in.fileGetWanted) return;
    // One event at frame 0: a patch:Set object of the property's URID and
    // the path, laid out as the atom rules have it (every atom padded to 8).
    const PathBox::Slot &s = in.fileBox.current();
    const uint32_t pathSize = s.size + 1;
    const uint32_t propUrid = sizeof(LV2_Atom_Property_Body) + sizeof(LV2_URID);
    const uint32_t propPath = sizeof(LV2_Atom_Property_Body) + pathSize;
    const uint32_t objSize = sizeof(LV2_Atom_Object_Body) + lv2_atom_pad_size(propUrid) + lv2_atom_pad_size(propPath);
    const uint32_t evSize = sizeof(LV2_Atom_Event) + lv2_atom_pad_size(objSize);
    if (sizeof(LV2_Atom_Sequence) + evSize > capacity) return;  // kept for a roomier buffer
    in.fileGetWanted = false;
    auto *out = reinterpret_cast<uint8_t *>(seq + 1);
    std::memset(out, 0, evSize);
    auto *ev = reinterpret_cast<LV2_Atom_Event *>(out);
    ev->time.frames = 0;
    ev->body.size = objSize;
    ev->body.type = in.atomObject;
    auto *obj = reinterpret_cast<LV2_Atom_Object_Body *>(ev + 1);
    obj->id = 0;
    obj->otype = in.patchSet;
    auto *p1 = reinterpret_cast<LV2_Atom_Property_Body *>(obj + 1);
    p1->key = in.patchProperty;
    p1->value.size = sizeof(LV2_URID);
    p1->value.type = in.atomUrid;
    std::memcpy(p1 + 1, &in.fileKey, sizeof(LV2_URID));
    auto *p2 = reinterpret_cast<LV2_Atom_Property_Body *>(reinterpret_cast<uint8_t *>(p1) + lv2_atom_pad_size(propUrid));
    p2->key = in.patchValue;
    p2->value.size = pathSize;
    p2->value.type = in.atomPath;
    std::memcpy(p2 + 1, s.bytes, pathSize);
    seq->atom.size += evSize;
}

}  // namespace lv2
