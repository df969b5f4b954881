// Undo and redo of the player's changes in the editor. A step is what one
// action changed: a drag (gesture begin to end), a click, a preset load, an
// A/B switch. Each is taken as the difference between the parameter values
// before and after it, so the host's automation in between is no step and
// is never undone. Main thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

namespace shell {

struct Plugin;

struct History {
    struct Change {
        int id;
        double before, after;
    };
    using Step = std::vector<Change>;
    static constexpr std::size_t DEPTH = 200;
    std::deque<Step> undo, redo;
    std::vector<double> before;  // the values when the open action began
    int depth = 0;               // nested begins (a load inside a click), 0: none open
    bool dragging = false;       // the editor's gesture is open
};

// Around one action: the values before it, then the step it made (none when
// nothing changed). Nested pairs make one step.
void historyBegin(Plugin &pl);
void historyEnd(Plugin &pl);
// Puts the values of the last step back (its `before`) or on again; the
// host hears them as the editor's changes. False when there is none.
bool historyUndo(Plugin &pl);
bool historyRedo(Plugin &pl);

}  // namespace shell
