// The edit controller face: CLAP parameters as VST3 normalised parameters.
// Stepped parameters become step counts (the usual VST3 mapping: plain k is
// k/steps, a normalised n is the step floor(n*(steps+1)), so each step owns an
// equal share of [0, 1]); others map linearly onto their range.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vst3/bridge.h"
#include "vst3/guard.h"
#include "vst3/text.h"
#include "vst3/view.h"

namespace vst3 {

int32 Bridge::programOf(double norm) const {
    const double n = norm >= 0 ? (norm <= 1 ? norm : 1.0) : 0.0;
    const int32 steps = programSteps_.load(std::memory_order_relaxed);
    const int32 k = static_cast<int32>(n * (steps + 1));
    return k < steps ? k : steps;
}

// The unit of a continuous parameter: the first word after the number of the
// plug-in's text for a value ("+3.0 dB" gives "dB", "80 ms" "ms"); none when
// the text is a bare number or no number at all.
void Bridge::unitOf(clap_id id, double value, char *unit, size_t size) const {
    unit[0] = 0;
    char text[256] = {};
    if (!params_->value_to_text || !params_->value_to_text(plugin_, id, value, text, sizeof text)) return;
    char *end = nullptr;
    std::strtod(text, &end);
    if (!end || end == text || *end != ' ') return;
    while (*end == ' ') ++end;
    size_t n = 0;
    while (end[n] && end[n] != ' ' && n + 1 < size) ++n;
    std::memcpy(unit, end, n);
    unit[n] = 0;
}

void Bridge::readParams() {
    paramList_.clear();
    norm_.clear();
    if (!plugin_ || !params_) return;
    uint32_t n = params_->count(plugin_);
    for (uint32_t i = 0; i < n; ++i) {
        Param p{};
        if (!params_->get_info(plugin_, i, &p.info)) continue;
        if (!(p.info.max_value >= p.info.min_value)) continue;  // NaN or inverted ranges are not representable
        double span = p.info.max_value - p.info.min_value;
        p.steps = (p.info.flags & CLAP_PARAM_IS_STEPPED) && span < 1e6 ? static_cast<int32>(std::lround(span)) : 0;
        if (p.steps == 0) unitOf(p.info.id, p.info.default_value, p.unit, sizeof p.unit);
        paramList_.push_back(p);
    }
    norm_.assign(paramList_.size(), 0.0);
    // The program-change parameter's id: one the plug-in's parameters leave free.
    programId_ = 0x50524F47;  // "PROG"
    while (paramIndex(programId_) >= 0) ++programId_;
    programNorm_ = 0;
    readProgramNames();
    refreshValues();
}

void Bridge::readProgramNames() {
    programNames_.clear();
    if (auto *pn = static_cast<const clap_plugin_program_names_t *>(plugin_->get_extension(plugin_, CLAP_EXT_PROGRAM_NAMES))) {
        const uint32_t count = pn->count(plugin_);
        for (uint32_t i = 0; i < count && i < 128; ++i) {
            char name[256] = {};
            programNames_.push_back(pn->get(plugin_, i, name, sizeof name) ? name : "");
        }
    }
    // One program still takes a step of two, so that the parameter stays a list.
    programSteps_ = programNames_.empty() ? 127 : std::max<int32>(1, static_cast<int32>(programNames_.size()) - 1);
}

// The plug-in's programs changed: the list and the program-change
// parameter's steps are read again, and the host, told through its unit
// handler (when its component handler offers one), reads them again; the
// parameter's new step count comes with a restart for its titles.
void Bridge::tellProgramsChanged() {
    if (!plugin_ || !hasProgram()) return;
    readProgramNames();
    if (!handler_) return;
    void *uh = nullptr;
    if (handler_->queryInterface(reinterpret_cast<const int8 *>(IID_IUnitHandler.b), &uh) == kResultOk && uh) {
        auto *units = static_cast<IUnitHandler *>(uh);
        units->notifyProgramListChange(PROGRAM_LIST, kAllProgramInvalid);
        units->release();
    }
    handler_->restartComponent(kParamTitlesChanged);
}

// The host's points of the program-change parameter, as MIDI Program
// Changes at their offsets; a point that repeats the program last passed on
// (an automation lane's steady value) selects nothing again.
void Bridge::passProgram(IParamValueQueue *queue, uint32_t n) {
    const int32 points = queue->getPointCount();
    for (int32 k = 0; k < points; ++k) {
        int32 offset = 0;
        ParamValue v = 0;
        if (queue->getPoint(k, offset, v) != kResultOk || std::isnan(v)) continue;
        const int32 program = programOf(v);
        if (program == programSent_) continue;
        const uint32_t t = offset <= 0 || n == 0 ? 0 : static_cast<uint32_t>(offset) >= n ? n - 1 : offset;
        const uint8_t bytes[3] = {0xC0, static_cast<uint8_t>(program), 0};
        if (inEvents_.pushMidi(t, 0, bytes)) programSent_ = program;
    }
}

void Bridge::refreshValues() {
    if (!plugin_ || !params_) return;
    for (size_t i = 0; i < paramList_.size(); ++i) {
        // Starts from the default, so that is what remains if get_value writes nothing.
        double v = paramList_[i].info.default_value;
        params_->get_value(plugin_, paramList_[i].info.id, &v);
        norm_[i] = toNorm(paramList_[i], v);
    }
}

int Bridge::paramIndex(ParamID id) const {
    // Ids are usually the indices; fall back to a search otherwise.
    if (id < paramList_.size() && paramList_[id].info.id == id) return static_cast<int>(id);
    for (size_t i = 0; i < paramList_.size(); ++i)
        if (paramList_[i].info.id == id) return static_cast<int>(i);
    return -1;
}

double Bridge::toPlain(const Param &p, double norm) const {
    double n = norm >= 0 ? (norm <= 1 ? norm : 1.0) : 0.0;  // NaN becomes 0
    if (p.steps > 0) {
        // With 4 steps, 0.75 gives 0.75 * 5 = 3.75, so step 3. Only n = 1 reaches steps + 1, which
        // the next line pulls back to the last step.
        int32 k = static_cast<int32>(n * (p.steps + 1));
        return p.info.min_value + (k < p.steps ? k : p.steps);
    }
    return p.info.min_value + n * (p.info.max_value - p.info.min_value);
}

double Bridge::toNorm(const Param &p, double plain) const {
    double span = p.info.max_value - p.info.min_value;
    // A range of one value would divide by zero below; it sits at 0.
    if (!(span > 0)) return 0.0;
    // Rounding snaps to a whole step first: with a minimum of 0 and 4 steps, 2.9 becomes 3 and
    // then 0.75, which toPlain turns back into 3.
    double n = p.steps > 0 ? std::round(plain - p.info.min_value) / p.steps : (plain - p.info.min_value) / span;
    return n >= 0 ? (n <= 1 ? n : 1.0) : 0.0;
}

int32 Bridge::getParameterCount() { return static_cast<int32>(paramList_.size() + (hasProgram() ? 1 : 0)); }

tresult Bridge::getParameterInfo(int32 index, ParameterInfo &info) {
    if (!plugin_) return kNotInitialized;
    if (!isNullRef(info) && hasProgram() && static_cast<size_t>(index) == paramList_.size()) {
        std::memset(&info, 0, sizeof info);
        info.id = programId_;
        toUtf16("Program", info.title, 128);
        toUtf16("Program", info.shortTitle, 128);
        info.stepCount = programSteps_;
        info.unitId = 0;
        info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
        return kResultOk;
    }
    if (isNullRef(info) || index < 0 || static_cast<size_t>(index) >= paramList_.size()) return kInvalidArgument;
    const Param &p = paramList_[static_cast<size_t>(index)];
    std::memset(&info, 0, sizeof info);
    info.id = p.info.id;
    toUtf16(p.info.name, info.title, 128);
    toUtf16(p.info.name, info.shortTitle, 128);
    toUtf16(p.unit, info.units, 128);
    info.stepCount = p.steps;
    info.defaultNormalizedValue = toNorm(p, p.info.default_value);
    info.unitId = 0;  // the root unit
    const uint32_t f = p.info.flags;
    if (f & CLAP_PARAM_IS_AUTOMATABLE) info.flags |= ParameterInfo::kCanAutomate;
    if (f & CLAP_PARAM_IS_READONLY) info.flags |= ParameterInfo::kIsReadOnly;
    if (f & CLAP_PARAM_IS_HIDDEN) info.flags |= ParameterInfo::kIsHidden;
    if (f & CLAP_PARAM_IS_PERIODIC) info.flags |= ParameterInfo::kIsWrapAround;
    if (f & CLAP_PARAM_IS_BYPASS) info.flags |= ParameterInfo::kIsBypass;
    if ((f & CLAP_PARAM_IS_ENUM) && p.steps > 0) info.flags |= ParameterInfo::kIsList;
    return kResultOk;
}

tresult Bridge::getParamStringByValue(ParamID id, ParamValue norm, String128 string) {
    if (!plugin_) return kNotInitialized;
    if (hasProgram() && id == programId_ && string) {
        const int32 k = programOf(norm);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(k));
        toUtf16(static_cast<size_t>(k) < programNames_.size() ? programNames_[static_cast<size_t>(k)].c_str() : buf,
                string, 128);
        return kResultOk;
    }
    int i = paramIndex(id);
    if (i < 0 || !string) return kInvalidArgument;
    char buf[256] = {};
    const Param &p = paramList_[static_cast<size_t>(i)];
    double plain = toPlain(p, norm);
    if (!params_->value_to_text || !params_->value_to_text(plugin_, id, plain, buf, sizeof buf))
        std::snprintf(buf, sizeof buf, "%g", plain);
    toUtf16(buf, string, 128);
    return kResultOk;
}

tresult Bridge::getParamValueByString(ParamID id, TChar *string, ParamValue &norm) {
    if (!plugin_) return kNotInitialized;
    if (!string || isNullRef(norm)) return kInvalidArgument;
    int i = paramIndex(id);
    if (i < 0 && !(hasProgram() && id == programId_)) return kInvalidArgument;
    char buf[512];
    toUtf8(string, buf, sizeof buf);
    if (hasProgram() && id == programId_) {
        for (size_t i = 0; i < programNames_.size(); ++i)
            if (programNames_[i] == buf) {
                norm = static_cast<double>(i) / programSteps_;
                return kResultOk;
            }
        char *end = nullptr;
        const long k = std::strtol(buf, &end, 10);
        if (end == buf || k < 0 || k > programSteps_) return kResultFalse;
        norm = static_cast<double>(k) / programSteps_;
        return kResultOk;
    }
    double plain = 0;
    if (!params_->text_to_value || !params_->text_to_value(plugin_, id, buf, &plain) || std::isnan(plain))
        return kResultFalse;
    norm = toNorm(paramList_[static_cast<size_t>(i)], plain);
    return kResultOk;
}

ParamValue Bridge::normalizedParamToPlain(ParamID id, ParamValue norm) {
    if (hasProgram() && id == programId_) return programOf(norm);
    int i = paramIndex(id);
    return i < 0 ? 0.0 : toPlain(paramList_[static_cast<size_t>(i)], norm);
}

ParamValue Bridge::plainParamToNormalized(ParamID id, ParamValue plain) {
    if (hasProgram() && id == programId_)
        return plain >= 0 ? (plain <= programSteps_ ? std::round(plain) / programSteps_ : 1.0) : 0.0;
    int i = paramIndex(id);
    return i < 0 ? 0.0 : toNorm(paramList_[static_cast<size_t>(i)], plain);
}

ParamValue Bridge::getParamNormalized(ParamID id) {
    pump();
    if (hasProgram() && id == programId_) return programNorm_;
    int i = paramIndex(id);
    return i < 0 ? 0.0 : norm_[static_cast<size_t>(i)];
}

// The host sets the controller's view; the processing side hears of it
// through process. An inactive plug-in gets the value through a main-thread
// flush, so that its editor and state follow.
tresult Bridge::setParamNormalized(ParamID id, ParamValue value) {
    if (!plugin_) return kNotInitialized;
    if (hasProgram() && id == programId_ && !std::isnan(value)) {
        // The program reaches the plug-in through process, as a MIDI message.
        programNorm_ = value < 0 ? 0.0 : value > 1 ? 1.0 : value;
        return kResultOk;
    }
    int i = paramIndex(id);
    if (i < 0 || std::isnan(value)) return kInvalidArgument;
    const Param &p = paramList_[static_cast<size_t>(i)];
    double n = value < 0 ? 0.0 : value > 1 ? 1.0 : value;
    norm_[static_cast<size_t>(i)] = n;
    if (!active_ && params_ && params_->flush) {
        InEvents &ev = flushIn_;
        ev.reserve(1);
        ev.clear();
        ev.push(0, id, p.info.cookie, toPlain(p, n));
        params_->flush(plugin_, ev.api(), out_.api());
        ev.clear();
    }
    pump();
    return kResultOk;
}

tresult Bridge::setComponentHandler(IComponentHandler *handler) {
    if (handler == handler_) return kResultOk;
    // The new handler is retained before the old one is released; the early return above keeps
    // repeated calls from changing the count.
    if (handler) handler->addRef();
    if (handler_) handler_->release();
    handler_ = handler;
    return kResultOk;
}

IPlugView *Bridge::createView(FIDString name) {
    // One view at a time: another is refused until viewGone clears view_.
    if (!plugin_ || !gui_ || !name || std::strcmp(name, "editor") != 0 || view_) return nullptr;
    if (!gui_->is_api_supported(plugin_, CLAP_WINDOW_API_X11, false)) return nullptr;
    if (!gui_->create(plugin_, CLAP_WINDOW_API_X11, false)) return nullptr;
    // View assumes a live CLAP editor from the start, so it may only be built after create
    // succeeds. The caller gets its first reference; view_ is a plain pointer that does not count.
    view_ = new View(this);
    return view_;
}

void Bridge::viewGone(View *v) {
    // Called from the view's last release. A view that is no longer the current one must not clear
    // its successor.
    if (v != view_) return;
    view_ = nullptr;
    setFrameRunLoop(nullptr);
}

}  // namespace vst3
