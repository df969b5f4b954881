#include "cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "error.h"

namespace zrender {

namespace {

uint32_t parseBlock(const std::string &text) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    // strtoull accepts a leading minus sign and wraps; refuse it explicitly.
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || n < 1 || n > 1048576)
        throw UsageError("--block wants a whole number of frames from 1 to 1048576, not '" + text + "'");
    return static_cast<uint32_t>(n);
}

// KEY=VALUE, split at the first '=' (parameter names have no '=', value texts may).
Assignment parseSet(const std::string &text, const char *option) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        throw UsageError(std::string(option) + " wants ID=VALUE or NAME=VALUE, not '" + text + "'");
    return Assignment{text.substr(0, eq), text.substr(eq + 1), 0};
}

// KEY=VALUE@SECONDS, the time after the last '@' so that value texts may hold one.
Assignment parseAutomation(const std::string &text) {
    const size_t at = text.rfind('@');
    if (at == std::string::npos)
        throw UsageError("--automate wants ID=VALUE@SECONDS, not '" + text + "'");
    Assignment a = parseSet(text.substr(0, at), "--automate");
    const std::string when = text.substr(at + 1);
    char *end = nullptr;
    errno = 0;
    a.seconds = std::strtod(when.c_str(), &end);
    if (when.empty() || *end != '\0' || errno != 0 || !std::isfinite(a.seconds) || a.seconds < 0)
        throw UsageError("--automate wants a time in seconds (0 or more) after '@', not '" + when + "'");
    return a;
}

// N@SECONDS: a MIDI Program Change (0..127) at that time of the input.
Assignment parseProgram(const std::string &text) {
    const size_t at = text.find('@');
    char *end = nullptr;
    const std::string n = at == std::string::npos ? "" : text.substr(0, at);
    const long program = std::strtol(n.c_str(), &end, 10);
    if (n.empty() || *end != '\0' || program < 0 || program > 127)
        throw UsageError("--program wants N@SECONDS with N from 0 to 127, not '" + text + "'");
    Assignment a = parseAutomation("program=" + n + text.substr(at));
    a.key.clear();
    return a;
}

}  // namespace

Options parseCommandLine(int argc, const char *const *argv) {
    Options o;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Both "--opt value" and "--opt=value" are accepted for options with a value.
        std::string name = arg;
        std::string value;
        bool hasInlineValue = false;
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasInlineValue = true;
        }
        auto takeValue = [&]() -> std::string {
            if (hasInlineValue) return value;
            if (i + 1 >= argc) throw UsageError(name + " needs a value");
            return argv[++i];
        };
        auto noValue = [&]() {
            if (hasInlineValue) throw UsageError(name + " takes no value");
        };
        if (name == "-h" || name == "--help") {
            noValue();
            o.help = true;
        } else if (name == "--list") {
            noValue();
            o.list = true;
        } else if (name == "--presets") {
            noValue();
            o.presets = true;
        } else if (name == "--preset") {
            o.preset = takeValue();
            if (o.preset.empty()) throw UsageError("--preset needs a preset name or file");
        } else if (name == "--offline") {
            noValue();
            o.offline = true;
        } else if (name == "--stats") {
            noValue();
            o.stats = true;
        } else if (name == "--id") {
            o.pluginId = takeValue();
            if (o.pluginId.empty()) throw UsageError("--id needs a plug-in id");
        } else if (name == "--block") {
            o.block = parseBlock(takeValue());
        } else if (name == "--set") {
            o.sets.push_back(parseSet(takeValue(), "--set"));
        } else if (name == "--automate") {
            o.automation.push_back(parseAutomation(takeValue()));
        } else if (name == "--program") {
            o.programs.push_back(parseProgram(takeValue()));
        } else if (name == "--state-in") {
            o.stateIn = takeValue();
            if (o.stateIn.empty()) throw UsageError("--state-in needs a file name");
        } else if (name == "--state-out") {
            o.stateOut = takeValue();
            if (o.stateOut.empty()) throw UsageError("--state-out needs a file name");
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }
    if (o.help) return o;

    if (!o.preset.empty() && !o.stateIn.empty())
        throw UsageError("--preset and --state-in both load a whole state; give one of them");
    if (o.presets) {
        if (o.list) throw UsageError("--presets and --list are two reports; give one of them");
        if (positional.size() != 1)
            throw UsageError("--presets wants exactly one argument, the plug-in file");
        o.pluginPath = positional[0];
    } else if (o.list) {
        if (positional.size() != 1)
            throw UsageError("--list wants exactly one argument, the plug-in file");
        if (!o.automation.empty()) throw UsageError("--automate needs audio to render; it does not go with --list");
        if (!o.programs.empty()) throw UsageError("--program needs audio to render; it does not go with --list");
        o.pluginPath = positional[0];
    } else {
        if (positional.size() != 3)
            throw UsageError("expected PLUGIN.clap IN.wav OUT.wav (" + std::to_string(positional.size()) +
                             " file argument" + (positional.size() == 1 ? "" : "s") + " given)");
        o.pluginPath = positional[0];
        o.inputPath = positional[1];
        o.outputPath = positional[2];
    }
    return o;
}

const char *helpText() {
    return R"(usage: zrv-render [options] PLUGIN.clap IN.wav OUT.wav
       zrv-render --list [options] PLUGIN.clap
       zrv-render --presets PLUGIN.clap

Loads a CLAP plug-in module, runs a mono or stereo WAV file through its first
plug-in (or the one chosen with --id) and writes the result in the input's
format: same channels, sample rate and sample format, same length. The
plug-in's latency is not compensated.

options:
  --id ID               use the plug-in with this id instead of the first one
  --block N             frames per process call (default 256)
  --set KEY=VALUE       set a parameter before processing; repeatable.
                        KEY is a parameter id, name or unique prefix of a name;
                        VALUE is a number or a text the plug-in understands
                        (e.g. a choice name)
  --automate KEY=VALUE@SECONDS
                        change a parameter at that time of the input; repeatable
  --program N@SECONDS   send MIDI Program Change N (0 to 127) to the plug-in's
                        note port at that time of the input; repeatable
  --offline             tell the plug-in it renders offline (not in real time)
  --state-in FILE       load the plug-in's state from FILE before processing
                        (a regular file of at most 64 KiB)
  --state-out FILE      save the plug-in's state to FILE afterwards
  --preset PRESET       load a preset before processing, through the plug-in's
                        preset-load extension: a preset file, or the name of a
                        preset that --presets lists
  --presets             list the presets the module's preset-discovery factory
                        finds: locations, then name, kind, description and
                        file of each preset
  --list                print the plug-ins of the module and the chosen one's
                        parameters (id, name, range, default, current value)
                        after --state-in and --set are applied
  --stats               print seconds of audio, CPU seconds spent in process
                        and their ratio on stderr
  -h, --help            show this text
)";
}

}  // namespace zrender
