// A/B: two settings of the sound to compare. The one selected plays (it is
// the parameters themselves); the other waits in `other`. Both go into the
// state as lines whose keys are no numbers, which versions before them pass
// over:
//
//     abActive=1
//     abOther=5,5,5,...      (parameters 0 to 18, the sound; then 26 to 35, the inside)
//
// Main thread only.
#pragma once

#include <string>

namespace shell {

struct Plugin;

// The slots hold the sound (parameters 0..18) and the amplifier's inside
// (26..35), so that A/B compares tube types as it compares knobs. A line of
// an earlier version holds the first 19 only: B then has the stock inside.
inline constexpr int AB_SOUND = 19;
inline constexpr int AB_INSIDE0 = 26;
inline constexpr int AB_COUNT = AB_SOUND + 10;
// The parameter id of slot entry k.
inline constexpr int abId(int k) { return k < AB_SOUND ? k : AB_INSIDE0 + (k - AB_SOUND); }

struct Compare {
    int active = 0;           // 0 A, 1 B
    bool otherSet = false;    // the other slot holds a setting (else it starts as a copy)
    double other[AB_COUNT] = {};
};

// Selects slot `slot` (0 A, 1 B): the playing setting goes into its slot and
// the other's comes out (a copy of the playing one when it has none yet).
void compareSelect(Plugin &pl, int slot);
// Copies A to B (whichever plays).
void compareCopyAToB(Plugin &pl);

// The state's lines (none while B was never used) and reading one back
// (false when the line is none of them; a text without them: A only).
std::string compareStateLines(const Plugin &pl);
bool compareStateLine(const std::string &line, Compare &out);

}  // namespace shell
