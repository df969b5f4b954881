#include "turtle.h"

#include "clap/lv2_layout.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zlv2 {

namespace {

const char *PREFIXES =
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix mod: <http://moddevices.com/ns/mod#> .\n\n";

// The UI reaches the plug-in instance directly (it embeds the plug-in's own
// editor), so a host must offer instance access; the parent window and the
// idle calls that drive the editor are required too.
const char *INSTANCE_ACCESS = "<http://lv2plug.in/ns/ext/instance-access>";

std::string iri(const std::string &u) {
    std::string o;
    o.reserve(u.size() + 2);
    o += '<';
    o += u;
    o += '>';
    return o;
}

std::string str(const std::string &s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\';
        if (c == '\n') {
            o += "\\n";
            continue;
        }
        o += c;
    }
    return o + "\"";
}

// A Turtle decimal: always with a point, so that it reads as a number of the
// port's float type rather than an integer.
std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9g", v);
    std::string s = b;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string unitTtl(const std::string &u) {
    static const struct {
        const char *text, *uri;
    } known[] = {{"dB", "units:db"}, {"Hz", "units:hz"}, {"kHz", "units:khz"}, {"ms", "units:ms"},
                 {"s", "units:s"},   {"%", "units:pc"},  {"ct", "units:cent"}, {"st", "units:semitone12TET"}};
    for (const auto &k : known)
        if (u == k.text) return k.uri;
    return "[ a units:Unit ; rdfs:label " + str(u) + " ; units:symbol " + str(u) + " ; units:render " + str("%f " + u) +
           " ]";
}

const char *classOf(const Plugin &p) {
    static const struct {
        const char *feature, *cls;
    } known[] = {{"distortion", "lv2:DistortionPlugin"}, {"delay", "lv2:DelayPlugin"}, {"reverb", "lv2:ReverbPlugin"},
                 {"compressor", "lv2:CompressorPlugin"}, {"equalizer", "lv2:EQPlugin"}, {"filter", "lv2:FilterPlugin"}};
    for (const std::string &f : p.features)
        for (const auto &k : known)
            if (f == k.feature) return k.cls;
    return nullptr;
}

void versions(const std::string &v, int &minor, int &micro) {
    char *end = nullptr;
    minor = static_cast<int>(std::strtol(v.c_str(), &end, 10));
    micro = end && *end == '.' ? static_cast<int>(std::strtol(end + 1, nullptr, 10)) : 0;
}

std::string presetUri(const Plugin &p, const Preset &s) {
    std::string base = s.file.substr(s.file.find_last_of('/') + 1);
    base = base.substr(0, base.find('.'));
    std::string safe;
    for (char c : base) safe += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return "urn:clap:" + p.id + ":preset:" + safe;
}

bool offered(const Plugin &p, const clapfaces::Lv2Variant &k) { return k.channels == 1 ? p.mono : p.stereo; }

std::string appliesTo(const Plugin &p) {
    std::string o;
    for (const clapfaces::Lv2Variant &k : clapfaces::LV2_VARIANTS)
        if (offered(p, k)) o += std::string(o.empty() ? "" : ", ") + iri(pluginUri(p, k));
    return o;
}

std::string audioPorts(uint32_t channels, uint32_t &index) {
    std::string o;
    for (int out = 0; out < 2; ++out)
        for (uint32_t c = 0; c < channels; ++c) {
            std::string sym = out ? "out" : "in", name = out ? "Output" : "Input";
            if (channels == 2) {
                sym += c ? "_r" : "_l";
                name += c ? " R" : " L";
            }
            o += "  lv2:port [\n    a lv2:AudioPort, " + std::string(out ? "lv2:OutputPort" : "lv2:InputPort") +
                 " ;\n    lv2:index " + std::to_string(index++) + " ;\n    lv2:symbol " + str(sym) +
                 " ;\n    lv2:name " + str(name) + " ;\n  ] ;\n";
        }
    return o;
}

std::string controlPort(const Param &p, uint32_t index) {
    std::string o = "  lv2:port [\n    a lv2:InputPort, lv2:ControlPort ;\n    lv2:index " + std::to_string(index) +
                    " ;\n    lv2:symbol " + str(p.symbol) + " ;\n    lv2:name " + str(p.info.name) +
                    " ;\n    lv2:default " + num(p.info.default_value) + " ;\n    lv2:minimum " +
                    num(p.info.min_value) + " ;\n    lv2:maximum " + num(p.info.max_value) + " ;\n";
    std::string props;
    auto prop = [&](const char *x) { props += std::string(props.empty() ? "" : ", ") + x; };
    if (p.toggled) prop("lv2:toggled");
    else if (!p.points.empty()) prop("lv2:integer");
    if (!p.toggled && !p.points.empty() && (p.info.flags & CLAP_PARAM_IS_ENUM)) prop("lv2:enumeration");
    if (!(p.info.flags & CLAP_PARAM_IS_AUTOMATABLE)) prop("pprops:expensive");
    if (p.info.flags & CLAP_PARAM_IS_HIDDEN) prop("pprops:notOnGUI");
    if (!props.empty()) o += "    lv2:portProperty " + props + " ;\n";
    if (!p.unit.empty()) o += "    units:unit " + unitTtl(p.unit) + " ;\n";
    for (size_t k = 0; k < p.points.size(); ++k)
        o += std::string(k ? "," : "    lv2:scalePoint") + " [ rdfs:label " + str(p.points[k].label) +
             " ; rdf:value " + num(p.points[k].value) + " ]" + (k + 1 == p.points.size() ? " ;\n" : "\n");
    return o + "  ] ;\n";
}

}  // namespace

std::string pluginUri(const Plugin &p, const clapfaces::Lv2Variant &k) { return "urn:clap:" + p.id + ":" + k.suffix; }

std::string uiUri(const Plugin &p) { return "urn:clap:" + p.id + ":ui"; }
std::string irFileUri(const Plugin &p) { return "urn:clap:" + p.id + ":irFile"; }

std::string manifestTtl(const std::vector<Plugin> &plugins, const BundleInfo &b) {
    std::string o = PREFIXES;
    for (const Plugin &p : plugins) {
        for (const clapfaces::Lv2Variant &k : clapfaces::LV2_VARIANTS) {
            if (!offered(p, k)) continue;
            o += iri(pluginUri(p, k)) + "\n  a lv2:Plugin ;\n  lv2:binary <" + b.binary +
                 "> ;\n  rdfs:seeAlso <plugins.ttl> .\n\n";
        }
        if (p.gui)
            o += iri(uiUri(p)) + "\n  a ui:X11UI ;\n  ui:binary <" + b.binary + "> ;\n  rdfs:seeAlso <plugins.ttl> .\n\n";
        for (const Preset &s : p.presets)
            o += iri(presetUri(p, s)) + "\n  a pset:Preset ;\n  lv2:appliesTo " + appliesTo(p) +
                 " ;\n  rdfs:seeAlso <presets.ttl> .\n\n";
    }
    return o;
}

std::string pluginsTtl(const std::vector<Plugin> &plugins, const BundleInfo &b) {
    std::string o = std::string(PREFIXES) + "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n\n";
    for (const Plugin &p : plugins) {
        const std::string project = "urn:clap:" + p.id + ":project";
        o += "<" + project + ">\n  a doap:Project ;\n  doap:name " + str(p.name) + " ;\n  doap:license <" +
             b.license + "> ;\n  doap:maintainer [ foaf:name " + str(p.vendor) + " ] .\n\n";
        if (p.gui)
            o += iri(uiUri(p)) + "\n  a ui:X11UI ;\n  lv2:requiredFeature ui:parent, ui:idleInterface, " +
                 INSTANCE_ACCESS +
                 " ;\n  lv2:optionalFeature ui:resize, ui:touch, urid:map, opts:options ;\n"
                 "  opts:supportedOption ui:scaleFactor ;\n"
                 "  lv2:extensionData ui:idleInterface, ui:showInterface, ui:resize .\n\n";
        // Pedalboard hosts read a file parameter's types from mod:fileTypes;
        // described here for validators that do not know the term.
        if (p.irFile && o.find("\nmod:fileTypes\n") == std::string::npos)
            o += "mod:fileTypes\n  a rdf:Property ;\n  rdfs:label \"file types\" ;\n"
                 "  rdfs:comment \"The extensions of the files a path parameter takes, comma separated\" .\n\n";
        if (p.irFile)
            o += iri(irFileUri(p)) + "\n  a lv2:Parameter ;\n  rdfs:label \"Cabinet impulse response\" ;\n"
                 "  rdfs:comment \"The impulse-response file the cabinet plays (WAV, AIFF or FLAC)\" ;\n"
                 "  rdfs:range atom:Path ;\n  mod:fileTypes \"wav,aiff,aif,flac\" .\n\n";
        int minor = 0, micro = 0;
        versions(p.version, minor, micro);
        for (const clapfaces::Lv2Variant &k : clapfaces::LV2_VARIANTS) {
            if (!offered(p, k)) continue;
            const uint32_t ch = k.channels;
            const char *cls = classOf(p);
            o += iri(pluginUri(p, k)) + "\n  a lv2:Plugin" + (cls ? std::string(", ") + cls : "") + " ;\n";
            o += "  doap:name " + str(p.name + " (" + k.label + ")") + " ;\n";
            o += "  doap:license <" + b.license + "> ;\n";
            o += "  lv2:project <" + project + "> ;\n";
            if (!p.description.empty()) o += "  rdfs:comment " + str(p.description) + " ;\n";
            if (p.gui) o += "  ui:ui " + iri(uiUri(p)) + " ;\n";
            o += "  lv2:minorVersion " + std::to_string(minor) + " ;\n  lv2:microVersion " + std::to_string(micro) + " ;\n";
            if (p.irFile) o += "  patch:writable " + iri(irFileUri(p)) + " ;\n";
            o += "  lv2:optionalFeature lv2:hardRTCapable, urid:map, work:schedule, opts:options, bufsz:boundedBlockLength";
            o += std::string(p.state ? ", state:mapPath, state:freePath" : "") + " ;\n";
            o += "  opts:supportedOption bufsz:maxBlockLength ;\n";
            o += std::string("  lv2:extensionData work:interface") + (p.state ? ", state:interface" : "") + " ;\n";
            o += "  lv2:port [\n    a lv2:OutputPort, lv2:ControlPort ;\n    lv2:index 0 ;\n    lv2:symbol \"latency\" ;\n"
                 "    lv2:name \"Latency\" ;\n    lv2:designation lv2:latency ;\n"
                 "    lv2:portProperty lv2:reportsLatency, lv2:integer, pprops:notOnGUI ;\n"
                 "    units:unit units:frame ;\n    lv2:minimum 0 ;\n    lv2:maximum " +
                 std::to_string(p.latency) + " ;\n  ] ;\n";
            o += "  lv2:port [\n    a lv2:InputPort, lv2:ControlPort ;\n    lv2:index 1 ;\n    lv2:symbol \"freewheel\" ;\n"
                 "    lv2:name \"Free-wheeling\" ;\n    lv2:designation lv2:freeWheeling ;\n"
                 "    lv2:portProperty lv2:toggled, pprops:notOnGUI, lv2:connectionOptional ;\n"
                 "    lv2:default 0 ;\n    lv2:minimum 0 ;\n    lv2:maximum 1 ;\n  ] ;\n";
            uint32_t index = 2;
            o += audioPorts(ch, index);
            const size_t first = clapfaces::lv2ParamsBeforeAtoms(static_cast<uint32_t>(p.params.size()));
            for (size_t i = 0; i < first; ++i) o += controlPort(p.params[i], index++);
            // Last, so that every earlier port keeps its index; not on the
            // stereo plug-in, which a mono track must feed on both inputs
            // (clap/lv2_layout.h).
            // The cabinet file's messages (patch:Set, patch:Get) share the
            // MIDI input; the stereo plug-in takes them on an input of their
            // own that carries no MIDI, which Ardour treats as a control
            // port, not as a MIDI input. Replies and reports go out on
            // `notify`.
            const bool midi = p.midiIn && k.midi;
            if (midi || p.irFile)
                o += "  lv2:port [\n    a lv2:InputPort, atom:AtomPort ;\n    lv2:index " + std::to_string(index++) +
                     " ;\n    lv2:symbol " + (midi ? "\"midi_in\" ;\n    lv2:name \"MIDI in\"" : "\"control\" ;\n    lv2:name \"Control\"") +
                     " ;\n    atom:bufferType atom:Sequence ;\n    atom:supports " +
                     (midi && p.irFile ? "midi:MidiEvent, patch:Message" : midi ? "midi:MidiEvent" : "patch:Message") +
                     " ;\n    lv2:designation lv2:control ;\n    lv2:portProperty lv2:connectionOptional ;\n  ] ;\n";
            if (p.irFile)
                o += "  lv2:port [\n    a lv2:OutputPort, atom:AtomPort ;\n    lv2:index " + std::to_string(index++) +
                     " ;\n    lv2:symbol \"notify\" ;\n    lv2:name \"Notify\" ;\n"
                     "    atom:bufferType atom:Sequence ;\n    atom:supports patch:Message ;\n"
                     "    rsz:minimumSize 8192 ;\n"
                     "    lv2:designation lv2:control ;\n    lv2:portProperty lv2:connectionOptional ;\n  ] ;\n";
            // Parameters added after the atom ports came: after them, so that
            // no earlier port moves (clap/lv2_layout.h).
            for (size_t i = first; i < p.params.size(); ++i) o += controlPort(p.params[i], index++);
            o.erase(o.size() - 2);  // the last " ;"
            o += ".\n\n";
        }
    }
    return o;
}

std::string presetsTtl(const std::vector<Plugin> &plugins) {
    std::string o = PREFIXES;
    for (const Plugin &p : plugins)
        for (const Preset &s : p.presets) {
            o += iri(presetUri(p, s)) + "\n  a pset:Preset ;\n  lv2:appliesTo " + appliesTo(p) + " ;\n  rdfs:label " +
                 str(s.name);
            for (size_t i = 0; i < p.params.size() && i < s.values.size(); ++i)
                o += std::string(i ? " ,\n" : " ;\n  lv2:port") + " [ lv2:symbol " + str(p.params[i].symbol) +
                     " ; pset:value " + num(s.values[i]) + " ]";
            o += " .\n\n";
        }
    return o;
}

}  // namespace zlv2
