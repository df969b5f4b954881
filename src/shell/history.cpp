#include "shell/history.h"

#include "shell/params.h"
#include "shell/plugin.h"

namespace shell {

void historyBegin(Plugin &pl) {
    History &h = pl.history;
    if (h.depth++ > 0) return;
    h.before.assign(NP, 0.0);
    for (int id = 0; id < NP; ++id) h.before[static_cast<size_t>(id)] = pl.param[id].load();
}

void historyEnd(Plugin &pl) {
    History &h = pl.history;
    if (h.depth == 0 || --h.depth > 0) return;
    History::Step step;
    for (int id = 0; id < NP; ++id) {
        const double was = h.before[static_cast<size_t>(id)], now = pl.param[id].load();
        // The host's bypass is the host's, never the player's step.
        if (id != P_BYPASS && was != now) step.push_back({id, was, now});
    }
    if (step.empty()) return;
    h.undo.push_back(std::move(step));
    if (h.undo.size() > History::DEPTH) h.undo.pop_front();
    h.redo.clear();
}

namespace {

bool replay(Plugin &pl, std::deque<History::Step> &from, std::deque<History::Step> &to, bool back) {
    if (from.empty() || pl.history.depth > 0) return false;
    History::Step step = std::move(from.back());
    from.pop_back();
    for (const History::Change &c : step) setParam(pl, c.id, back ? c.before : c.after);
    to.push_back(std::move(step));
    return true;
}

}  // namespace

bool historyUndo(Plugin &pl) { return replay(pl, pl.history.undo, pl.history.redo, true); }
bool historyRedo(Plugin &pl) { return replay(pl, pl.history.redo, pl.history.undo, false); }

}  // namespace shell
