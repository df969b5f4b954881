#include "cli.h"

namespace zrv100 {

Options parseCommandLine(int argc, const char *const *argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{arg + " wants a value"};
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") o.help = true;
        else if (arg == "--no-gui") o.noGui = true;
        else if (arg == "--no-connect") o.noConnect = true;
        else if (arg == "--in") o.in = value();
        else if (arg == "--out") {
            const std::string v = value();
            const size_t comma = v.find(',');
            o.outs.push_back(v.substr(0, comma));
            if (comma != std::string::npos) o.outs.push_back(v.substr(comma + 1));
        } else if (arg == "--plugin") o.plugin = value();
        else if (arg == "--preset") o.preset = value();
        else if (arg == "--state") o.state = value();
        else if (arg == "--ir") o.ir = value();
        else if (arg == "--record") o.record = value();
        else if (arg == "--metronome") o.metronome = value();
        else throw UsageError{"unknown option '" + arg + "'"};
    }
    return o;
}

const char *helpText() {
    return R"(usage: zrv100 [options]
Plays the ZRV-100 amplifier plug-in through a JACK server (or PipeWire's
JACK library: pw-jack zrv100): one audio input, two audio outputs, one MIDI
input.

  --plugin PATH     the zrv.clap module to load (default: the installed one,
                    searched in $CLAP_PATH, ~/.clap, <prefix>/lib/clap,
                    /usr/local/lib/clap, /usr/lib/clap)
  --preset NAME     start from this preset (as zrv-render --presets lists them)
  --state FILE      start from this state file instead of the last one
  --ir FILE         use this cabinet impulse response (switches Cabinet IR on)
  --record FILE     record a take from the start: NAME.wav (the amplifier's
                    output), NAME.dry.wav (the input as played) and
                    NAME.state.txt (the state to re-amp it with zrv-render),
                    NAME being FILE without its .wav
  --metronome BPM[,BEATS[,LEVEL]]
                    switch the metronome on at BPM, BEATS a bar (default 4),
                    LEVEL dBFS (default -12); heard, never recorded
  --in PORT         connect this capture port to the input
  --out PORT[,PORT] connect the outputs to these playback ports
  --no-connect      make no connections (keep to what you connect by hand)
  --no-gui          run without a window
  --help            this text

MIDI: Program Change n selects the n-th preset (counting from 0); Control
Change moves the parameters mapped in the window's learn mode (a CC on an
On/Off parameter toggles it at each press, or, latching, follows the pedal:
64 and above on, below off; a click on the mapping in the window's status
line, or mode=absolute on its line in midi.txt, makes it latching).
The window's status line: Rec records a take into the music folder, Click
switches the metronome (wheel: tempo, Shift+wheel: level, right button:
beats a bar); a click on the server's name lists its ports, on the buffer
size asks the server for another.
The last state, the MIDI mappings and the settings live in $XDG_CONFIG_HOME/zrv100/
(default ~/.config/zrv100/).
Exit status: 0 after a clean exit, 1 on an error, 2 when no JACK server runs
or the command line is wrong.
)";
}

}  // namespace zrv100
