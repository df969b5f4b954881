// Program change: the table of parsed presets, its hand-over, the MIDI note
// port that brings Program Change messages, and what the main thread does
// after one.
#include "shell/programs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "clap/midi.h"
#include "shell/cabinet.h"
#include "shell/library.h"
#include "shell/lifecycle.h"
#include "shell/params.h"
#include "shell/plugin.h"
#include "shell/presets.h"
#include "shell/state.h"

namespace shell {

static_assert(NP == 36, "ProgramTable holds one value per parameter");

namespace {

void deleteTables(ProgramTable *t) {
    while (t) {
        ProgramTable *next = t->next;
        delete t;
        t = next;
    }
}

// Whether parameter `id` is one a preset (rig or not) sets.
bool presetSets(int id, bool rig) { return id != P_BYPASS && (rig || !isRigParam(id)); }

}  // namespace

void programsPublish(Plugin &pl) {
    auto *t = new (std::nothrow) ProgramTable();
    if (!t) return;
    try {
        t->values.reserve(pl.presets.list.size());
        for (const PresetEntry &e : pl.presets.list) {
            std::string text, why;
            int err = 0;
            StateValues v;
            std::array<double, NP> row{};
            bool rig = false, keepCabinet = false;
            if (readPresetFile(e.path, text, err, why) && parseStateText(text, v)) {
                for (int id = 0; id < NP; ++id) row[static_cast<size_t>(id)] = v.param[id];
                rig = v.rig;
                keepCabinet = v.irFileBad;
            } else {
                // A file that went bad since it was listed: its program keeps
                // the defaults rather than shifting every later number.
                for (int id = 0; id < NP; ++id) row[static_cast<size_t>(id)] = PD[id].def;
            }
            t->values.push_back(row);
            t->rig.push_back(rig ? 1 : 0);
            t->keepCabinet.push_back(keepCabinet ? 1 : 0);
        }
    } catch (...) {
        delete t;
        return;
    }
    deleteTables(pl.programs.mailbox.exchange(t));
}

void programsCollect(Plugin &pl) { deleteTables(pl.programs.retired.exchange(nullptr)); }

void programsDestroy(Plugin &pl) {
    programsCollect(pl);
    deleteTables(pl.programs.mailbox.exchange(nullptr));
    deleteTables(pl.programs.table);
    pl.programs.table = nullptr;
}

void programsCatchUp(Plugin &pl) {
    const int32_t n = pl.programs.pending.exchange(-1);
    if (n < 0 || static_cast<size_t>(n) >= pl.presets.list.size()) return;
    // The sound is set already; what remains is the main thread's: a rig
    // preset's impulse response, the editor's name, the host's view.
    const PresetEntry e = pl.presets.list[static_cast<size_t>(n)];
    std::string text, why;
    int err = 0;
    StateValues v;
    const bool read = readPresetFile(e.path, text, err, why) && parseStateText(text, v);
    if (read && v.rig && !v.irFileBad) cabinetRestore(pl, v.irFile, v.irNormalise);
    rememberPreset(pl, e.path, e.name, read && v.rig);
    auto *hp = static_cast<const clap_host_params_t *>(host_ext(pl, CLAP_EXT_PARAMS));
    if (hp && hp->rescan) hp->rescan(pl.host, CLAP_PARAM_RESCAN_VALUES);
}

bool programChange(const clap_event_header_t *h, uint8_t &program) {
    if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_MIDI ||
        h->size < sizeof(clap_event_midi_t))
        return false;
    const auto *m = reinterpret_cast<const clap_event_midi_t *>(h);
    zrv_midi_msg msg;
    if (m->port_index != 0 || !zrv_midi_parse(m->data, 3, &msg) || msg.kind != ZRV_MIDI_PROGRAM_CHANGE) return false;
    program = msg.data1;
    return true;
}

bool programEvents(Plugin &pl, const clap_input_events_t *in, const clap_output_events_t *out, uint32_t frames) {
    Programs &pg = pl.programs;
    if (ProgramTable *fresh = pg.mailbox.exchange(nullptr)) {
        if (pg.table) {
            ProgramTable *head = pg.retired.load();
            do {
                pg.table->next = head;
            } while (!pg.retired.compare_exchange_weak(head, pg.table));
        }
        pg.table = fresh;
    }
    if (!in || !in->size || !in->get) return false;
    const uint32_t count = in->size(in);
    int32_t chosen = -1;
    uint32_t when = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t *h = in->get(in, i);
        uint8_t program;
        if (!programChange(h, program)) continue;
        chosen = program;
        when = h->time;
    }
    // A host's stamp at or past the end must not carry our events out of the block.
    when = std::min(when, frames > 0 ? frames - 1 : 0);
    if (chosen < 0) return false;
    pl.lastProgram.store(chosen, std::memory_order_relaxed);
    const ProgramTable *t = pg.table;
    if (!t || static_cast<size_t>(chosen) >= t->values.size()) return true;  // no such preset: heard, not played
    const bool rig = t->rig[static_cast<size_t>(chosen)] != 0;
    const bool keepCabinet = t->keepCabinet[static_cast<size_t>(chosen)] != 0;
    const auto &row = t->values[static_cast<size_t>(chosen)];
    for (int id = 0; id < NP; ++id) {
        if (!presetSets(id, rig) || (keepCabinet && (id == P_IR || id == P_IR_LEVEL))) continue;
        const double v = row[static_cast<size_t>(id)];
        if (pl.param[id].exchange(v) == v) continue;
        if (out && out->try_push) {
            clap_event_param_value_t ev{};
            ev.header.size = sizeof ev;
            ev.header.time = when;
            ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            ev.header.type = CLAP_EVENT_PARAM_VALUE;
            ev.param_id = static_cast<clap_id>(id);
            ev.note_id = -1;
            ev.port_index = -1;
            ev.channel = -1;
            ev.key = -1;
            ev.value = v;
            out->try_push(out, &ev.header);
        }
    }
    pl.paramsDirty.exchange(true);
    pg.pending.store(chosen);
    ask_main(pl);
    return true;
}

// ---------------------------------------------------------------- note ports

namespace {

uint32_t np_count(const clap_plugin_t *, bool isInput) { return isInput ? 1 : 0; }

bool np_get(const clap_plugin_t *, uint32_t index, bool isInput, clap_note_port_info_t *info) {
    if (!isInput || index != 0 || !info) return false;
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    std::snprintf(info->name, sizeof info->name, "%s", "Program change");
    return true;
}

}  // namespace

const clap_plugin_note_ports_t EXT_NOTE_PORTS = {np_count, np_get};

}  // namespace shell
