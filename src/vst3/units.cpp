// The unit structure hosts sort parameters by and find programs in: one root
// unit holding every parameter and, with the plug-in's MIDI input, the
// program list its program-change parameter selects from (the plug-in's
// own Program Change order), so that a host's program menu and its MIDI
// Program Change select the same presets.
#include <cstring>

#include "vst3/bridge.h"
#include "vst3/guard.h"
#include "vst3/text.h"

namespace vst3 {

int32 Bridge::getUnitCount() { return 1; }

tresult Bridge::getUnitInfo(int32 unitIndex, UnitInfo &info) {
    if (isNullRef(info) || unitIndex != 0) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    toUtf16("Root", info.name, 128);
    info.programListId = hasProgram() && !programNames_.empty() ? PROGRAM_LIST : kNoProgramListId;
    return kResultOk;
}

int32 Bridge::getProgramListCount() { return hasProgram() && !programNames_.empty() ? 1 : 0; }

tresult Bridge::getProgramListInfo(int32 listIndex, ProgramListInfo &info) {
    if (isNullRef(info) || listIndex != 0 || getProgramListCount() == 0) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = PROGRAM_LIST;
    toUtf16("Presets", info.name, 128);
    info.programCount = static_cast<int32>(programNames_.size());
    return kResultOk;
}

tresult Bridge::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
    if (listId != PROGRAM_LIST || !name || programIndex < 0 ||
        static_cast<size_t>(programIndex) >= programNames_.size())
        return kInvalidArgument;
    toUtf16(programNames_[static_cast<size_t>(programIndex)].c_str(), name, 128);
    return kResultOk;
}

tresult Bridge::getProgramInfo(ProgramListID, int32, CString, String128) { return kResultFalse; }
tresult Bridge::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }
tresult Bridge::getProgramPitchName(ProgramListID, int32, int16, String128) { return kResultFalse; }
UnitID Bridge::getSelectedUnit() { return kRootUnitId; }
tresult Bridge::selectUnit(UnitID unitId) { return unitId == kRootUnitId ? kResultOk : kInvalidArgument; }

tresult Bridge::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID &unitId) {
    if (isNullRef(unitId)) return kInvalidArgument;
    unitId = kRootUnitId;
    return kResultOk;
}

tresult Bridge::setUnitProgramData(int32, int32, IBStream *) { return kNotImplemented; }

}  // namespace vst3
