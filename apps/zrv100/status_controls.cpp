#include "status_controls.h"

#include "port_choice.h"

namespace zrv100 {

void statusClick(Practice &p, Audio &a, EditorWindow &w, const zhost::Instance &inst, Click c) {
    MetronomeSettings &m = p.settings.metronome;
    switch (c) {
        case Click::Record:
            if (p.recorder.recording()) stopTake(p);
            else startTake(p, inst, "", static_cast<int>(jack_get_sample_rate(a.client)));
            return;
        case Click::Metronome: m.on = !m.on; break;
        case Click::MetronomeBeats: m.beats = m.beats >= 7 ? 1 : m.beats + 1; break;
        case Click::TempoUp: m.bpm += 1; break;
        case Click::TempoDown: m.bpm -= 1; break;
        case Click::LevelUp: m.levelDb += 1; break;
        case Click::LevelDown: m.levelDb -= 1; break;
        case Click::BufferUp:
        case Click::BufferDown: {
            const uint32_t frames = nextBufferSize(jack_get_buffer_size(a.client), c == Click::BufferUp ? 1 : -1);
            if (jack_set_buffer_size(a.client, frames) != 0) {
                p.note = "the server refused " + std::to_string(frames) + " frames";
                return;
            }
            p.settings.bufferFrames = frames;
            break;
        }
        case Click::Ports: {
            if (w.ports.win) {
                closePortMenu(w.ports, w.dpy);
                return;
            }
            openPortMenu(w.ports, w.dpy, w.top, 10, static_cast<int>(w.editorH),
                         portRows(serverPorts(a.client, JackPortIsOutput), serverPorts(a.client, JackPortIsInput),
                                  connectedPort(a, PortRole::Input), connectedPort(a, PortRole::Left),
                                  connectedPort(a, PortRole::Right)));
            return;
        }
        case Click::PortChosen: {
            const PortRow row = w.ports.rows[size_t(w.ports.chosen)];
            w.ports.chosen = -1;
            if (!usePort(a, row.role, row.text)) return;
            if (row.role == PortRole::Input) {
                p.settings.capture = row.text;
            } else {
                // Kept as a pair: the other output stays where it is now.
                p.settings.left = connectedPort(a, PortRole::Left);
                p.settings.right = connectedPort(a, PortRole::Right);
            }
            saveSettings(p);
            return;
        }
        default: return;
    }
    m = clamped(m);
    p.metronome.set(m);
    saveSettings(p);
}

std::string statusWarning(const Practice &p, const Audio &a) {
    std::string w = p.warning;
    if (!jack_is_realtime(a.client))
        w = "no real-time scheduling (join the audio group, log in again)" + (w.empty() ? "" : "; " + w);
    return w;
}

}  // namespace zrv100
