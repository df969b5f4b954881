#include "vst3/categories.h"

#include <cstring>

namespace vst3 {

namespace {

struct Map {
    const char *feature;
    const char *category;
};

// The plug-in's kind first, then what it does; channel-layout features have
// no place in the category.
const Map KIND[] = {{"instrument", "Instrument"}, {"audio-effect", "Fx"}, {"note-effect", "Fx"},
                    {"analyzer", "Analyzer"}};
const Map WHAT[] = {
    {"synthesizer", "Synth"},      {"sampler", "Sampler"},        {"drum", "Drum"},
    {"drum-machine", "Drum"},      {"filter", "Filter"},          {"phaser", "Modulation"},
    {"equalizer", "EQ"},           {"de-esser", "Dynamics"},      {"phase-vocoder", "Pitch Shift"},
    {"granular", "Generator"},     {"frequency-shifter", "Modulation"}, {"pitch-shifter", "Pitch Shift"},
    {"distortion", "Distortion"},  {"transient-shaper", "Dynamics"}, {"compressor", "Dynamics"},
    {"expander", "Dynamics"},      {"gate", "Dynamics"},          {"limiter", "Dynamics"},
    {"flanger", "Modulation"},     {"chorus", "Modulation"},      {"delay", "Delay"},
    {"reverb", "Reverb"},          {"tremolo", "Modulation"},     {"glitch", "Fx"},
    {"utility", "Tools"},          {"pitch-correction", "Pitch Shift"}, {"restoration", "Restoration"},
    {"mastering", "Mastering"},    {"spatial", "Spatial"},        {"analyzer", "Analyzer"},
};

bool has(const char *const *features, const char *f) {
    for (; features && *features; ++features)
        if (!std::strcmp(*features, f)) return true;
    return false;
}

void append(char *out, size_t cap, const char *cat) {
    // No category twice.
    for (const char *p = out; (p = std::strstr(p, cat));) {
        size_t n = std::strlen(cat);
        if ((p == out || p[-1] == '|') && (p[n] == 0 || p[n] == '|')) return;
        p += n;
    }
    size_t len = std::strlen(out);
    size_t need = std::strlen(cat) + (len ? 1 : 0);
    if (len + need + 1 > cap) return;
    if (len) out[len++] = '|';
    std::strcpy(out + len, cat);
}

}  // namespace

void subCategories(const char *const *features, char *out, size_t cap) {
    if (!out || cap == 0) return;
    out[0] = 0;
    for (const Map &m : KIND)
        if (has(features, m.feature)) append(out, cap, m.category);
    if (!out[0]) append(out, cap, "Fx");
    for (const Map &m : WHAT)
        if (has(features, m.feature)) append(out, cap, m.category);
}

}  // namespace vst3
