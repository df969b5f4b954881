#!/usr/bin/python3
"""Writes docs/fidelity.md and its pictures from the ngspice comparison.

Installs what it needs (scripts/setup.sh --docs: ngspice and Debian's
python3-matplotlib), builds and runs test_spice (tests/spice) with
ZRV_FIDELITY_DIR set, so that the report shows exactly what the test
measured, and plots with matplotlib:

    scripts/fidelity.py [BUILD_DIR]      (default: build)

Rerun it after a change to the circuit, the solver or the cost figures below.
"""
import csv
import os
import subprocess
import sys
import tempfile
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
subprocess.run(["bash", os.path.join(ROOT, "scripts", "setup.sh"), "--docs"], check=True)

import matplotlib  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# ---------------------------------------------------------------- inputs
# Share of one core per second of audio at 48 kHz through the whole plug-in,
# as the README's cost table gives it (default level, hot); None where it has
# no figure. Edit these when the benchmarks move; nothing else needs to change.
COST = {
    1: (0.062, 0.076),
    2: (0.104, 0.121),
    4: (0.141, 0.158),
    8: None,
    16: (0.69, 0.75),
}
COST_NOTE = "through the whole plug-in, zrv-render --stats on the bundled clip, median of three"

# Settings the response pictures show, with their captions.
SHOWN = [
    ("overdrive", "Overdrive channel, knobs at default"),
    ("normal", "Normal channel, clean"),
    ("normal-bright", "Normal channel, bright"),
    ("crunch", "Normal channel, crunch"),
    ("tone-min", "Tone stack all at 0"),
    ("tone-max", "Tone stack all at 10"),
]

DOCS = os.path.join(ROOT, "docs")
PICS = os.path.join(DOCS, "fidelity")
DPI = 72


def rows(folder, name):
    with open(os.path.join(folder, name), newline="") as f:
        return list(csv.DictReader(f))


def measure(build, out):
    subprocess.run(["cmake", "--build", build, "--target", "test_spice", "-j2"], check=True)
    env = dict(os.environ, ZRV_FIDELITY_DIR=out)
    run = subprocess.run([os.path.join(build, "tests", "spice", "test_spice")], env=env, text=True,
                         capture_output=True)
    log = run.stdout
    if run.returncode != 0:
        sys.stderr.write(log + run.stderr)
        sys.exit("test_spice failed: the report would show a failing comparison")
    return out, log


def save(fig, name):
    path = os.path.join(PICS, name)
    fig.savefig(path, dpi=DPI)
    plt.close(fig)
    return "fidelity/" + name


def response_picture(data):
    curves = defaultdict(lambda: ([], []))
    for r in rows(data, "response-ngspice.csv"):
        c = curves[r["setting"]]
        c[0].append(float(r["hz"]))
        c[1].append(float(r["ngspice_db"]))
    ours = defaultdict(lambda: ([], []))
    for r in rows(data, "response.csv"):
        o = ours[(r["setting"], int(r["factor"]))]
        o[0].append(float(r["hz"]))
        o[1].append(float(r["ours_db"]))
    fig, axes = plt.subplots(2, 3, figsize=(11, 6), sharex=True)
    for ax, (key, title) in zip(axes.flat, SHOWN):
        hz, db = curves[key]
        ax.semilogx(hz, db, color="0.6", linewidth=4, label="ngspice")
        for factor, style in ((16, "o"), (2, "x")):
            f, d = ours[(key, factor)]
            ax.semilogx(f, d, style, markersize=4, label=f"ours, {factor}x")
        ax.set_title(title, fontsize=10)
        ax.set_xlim(20, 20000)
        ax.grid(True, which="both", alpha=0.3)
    for ax in axes[1]:
        ax.set_xlabel("Hz")
    for ax in axes[:, 0]:
        ax.set_ylabel("dB (V at speaker / V at input)")
    axes[0][0].legend(fontsize=8)
    fig.tight_layout()
    return save(fig, "response.png")


def harmonics_picture(data):
    h = rows(data, "harmonics.csv")
    levels = sorted({float(r["level_v"]) for r in h})
    fig, axes = plt.subplots(1, len(levels), figsize=(10, 3.6), sharey=True)
    for ax, level in zip(axes, levels):
        sel = [r for r in h if float(r["level_v"]) == level]
        k = [int(r["harmonic"]) for r in sel]
        ax.bar([x - 0.2 for x in k], [float(r["ngspice_dbv"]) for r in sel], 0.4, label="ngspice", color="0.6")
        ax.bar([x + 0.2 for x in k], [float(r["ours_dbv"]) for r in sel], 0.4, label="ours, 16x")
        ax.set_title(f"1 kHz at {level * 1000:g} mV, overdrive channel", fontsize=10)
        ax.set_xlabel("harmonic")
        ax.set_xticks(k)
        ax.set_ylim(-30, 30)
        ax.grid(True, axis="y", alpha=0.3)
    axes[0].set_ylabel("dBV at the speaker")
    axes[0].legend(fontsize=8)
    fig.tight_layout()
    return save(fig, "harmonics.png"), h, levels


def aliasing_picture(data):
    worst = {int(r["factor"]): float(r["worst_alias_dbc"]) for r in rows(data, "aliasing.csv")}
    spectra = defaultdict(lambda: ([], []))
    for r in rows(data, "aliasing-spectra.csv"):
        s = spectra[int(r["factor"])]
        s[0].append(float(r["hz"]))
        s[1].append(float(r["dbc"]))
    fig, (a, b) = plt.subplots(1, 2, figsize=(11, 3.8))
    for factor in (1, 2, 16):
        hz, db = spectra[factor]
        a.plot(hz, db, linewidth=0.8, label=f"{factor}x")
    a.set_xlim(0, 24000)
    a.set_ylim(-120, 5)
    a.set_xlabel("Hz")
    a.set_ylabel("dB against the fundamental")
    a.set_title("300 mV at 4410 Hz: harmonics and what folds back", fontsize=10)
    a.legend(fontsize=8)
    a.grid(True, alpha=0.3)
    factors = sorted(worst)
    x = range(len(factors))
    b.bar(x, [-worst[f] for f in factors], color="tab:blue")
    b.set_xticks(list(x))
    b.set_xticklabels([f"{f}x" for f in factors])
    b.set_ylabel("loudest folded product, dB below", color="tab:blue")
    b.set_title("Oversampling: cleaner, and what it costs", fontsize=10)
    c = b.twinx()
    cx = [i for i, f in enumerate(factors) if COST.get(f)]
    c.plot(cx, [COST[factors[i]][0] for i in cx], "o-", color="tab:red", label="default level")
    c.plot(cx, [COST[factors[i]][1] for i in cx], "s--", color="tab:red", label="hot")
    c.set_ylabel("share of one core", color="tab:red")
    c.set_ylim(0, None)
    c.legend(fontsize=8, loc="upper left")
    fig.tight_layout()
    return save(fig, "aliasing.png"), worst


def inside_section(data):
    """The inside's controls at the ends of their ranges (tests/spice/inside_test.cpp)."""
    op = rows(data, "inside-op.csv")
    resp = rows(data, "inside-response.csv")
    harm = rows(data, "inside-harmonics.csv")
    curves = defaultdict(lambda: ([], [], []))
    for r in resp:
        c = curves[r["setting"]]
        c[0].append(float(r["hz"]))
        c[1].append(float(r["ngspice_db"]))
        c[2].append(float(r["ours_2x_db"]))
    fig, ax = plt.subplots(figsize=(9, 4.5))
    for name, (hz, ref, ours) in curves.items():
        line, = ax.semilogx(hz, ref, linewidth=2, alpha=0.5)
        ax.semilogx(hz, ours, "x", markersize=5, color=line.get_color(), label=name)
    ax.set_xlim(15, 25000)
    ax.set_xlabel("Hz")
    ax.set_ylabel("dB (V out / V at input)")
    ax.set_title("The inside at the ends of its ranges: ngspice (lines), ours at 2x (marks)", fontsize=10)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=7, ncol=2)
    fig.tight_layout()
    pic = save(fig, "inside.png")

    L = ["\n## The amplifier's inside: supply, bias, feedback and load\n"]
    L.append("The controls of the inside change the same netlist and deck: the bias and the mains "
             "are the values of the supply sources (the mains scale the high-voltage and the bias "
             "supply alike; the tubes' heaters are not simulated), the sag scales the supply's "
             "source resistance (and the tube rectifier's drop), the tube rectifier is a "
             "space-charge diode (17 V at 250 mA) between the windings and the reservoir "
             "capacitor, the feedback is the stock 39 kΩ, 82 kΩ or none, and the output tap and "
             "the speaker's impedance set the secondary's turns and scale the speaker's model. "
             "`test_spice` checks each at the ends of its range.\n")
    L.append("Every node at rest (0.1 % or 5 mV allowed), and the inside face's idle readings "
             "(`insideAtRest`: one tube's idle plate current and dissipation against its rating, "
             "the plate supply B1) beside ngspice's (the plate current of a side is the current "
             "of its half of the output transformer's primary):\n")
    L.append("| Setting | nodes | B1 ngspice | B1 ours | worst node difference | idle mA ngspice | "
             "idle mA ours | plate W | of rating |")
    L.append("|---|---|---|---|---|---|---|---|---|")
    for r in op:
        L.append(f"| {r['setting']} | {r['nodes']} | {fmt_v(float(r['ngspice_b1']), 3)} | "
                 f"{fmt_v(float(r['ours_b1']), 3)} | {fmt_v(float(r['worst_difference']), 5, '+')} V "
                 f"({r['worst_node']}) | {float(r['ngspice_idle_ma']):.2f} | {float(r['ours_idle_ma']):.2f} | "
                 f"{float(r['ours_plate_w']):.1f} | {float(r['ours_rating_pct']):.0f} % |")
    L.append(f"\n![Small-signal response of the inside's settings]({pic})\n")
    L.append("The small-signal response: ngspice's AC analysis against the circuit simulation at 2x "
             "(at the frequency the trapezoidal rule maps each tone to), measured with a multisine "
             "of 2 µV per tone (a tenth of the stock check's: with up to 90 dB of gain the stages' "
             "second-order products of 20 µV tones land on the lowest tones), in dB; the test "
             "allows 0.02 dB, and 0.001 dB for the plotted (analog) response.\n")
    L.append("| Setting | gain at 1 kHz | worst difference |")
    L.append("|---|---|---|")
    worst = defaultdict(lambda: [0.0, 0.0])
    for r in resp:
        w = worst[r["setting"]]
        d = float(r["ours_2x_db"]) - float(r["ngspice_warped_db"])
        if abs(d) > abs(w[1]):
            w[1] = d
        if float(r["hz"]) == 1000:
            w[0] = float(r["ngspice_db"])
    for name, w in worst.items():
        L.append(f"| {name} | {w[0]:.2f} dB | {fmt_db(w[1])} |")
    L.append("\nHarmonics of a 1 kHz tone from rest, ngspice's transient beside the simulation at 16x "
             "(0.1 dB allowed); without feedback at the small level only, where ngspice's transient "
             "keeps its time step (at the loud one it stops within 0.1 ms):\n")
    L.append("| Setting | Level | " + " | ".join(f"h{k}" for k in range(1, 8)) + " |")
    L.append("|---|---|" + "---|" * 7)
    for name in dict.fromkeys(r["setting"] for r in harm):
        sel = [r for r in harm if r["setting"] == name]
        level = float(sel[0]["level_v"]) * 1000
        L.append(f"| {name}, ngspice (dBV) | {level:g} mV | " + " | ".join(f"{float(r['ngspice_dbv']):.2f}" for r in sel) + " |")
        L.append(f"| {name}, ours (dBV) | {level:g} mV | " + " | ".join(f"{float(r['ours_dbv']):.2f}" for r in sel) + " |")
    return L


def tubes_section(data):
    """Each tube type against ngspice (tests/spice/spice_test.cpp, Spice.EveryTubeType)."""
    L = ["\n## The tube types\n"]
    L.append("Each preamp and power tube type the inside offers has a law of its own (fitted to its "
             "data sheet: `docs/tubes.md`), stated in the deck as its own `.func` lines. `test_spice` "
             "checks each type as it checks the stock amplifier: every node at rest (the worst node as "
             "a share of the tolerance), the plotted response and the response at 2x against ngspice's "
             "AC analysis, and the harmonics of a tone from rest (a 30 mV tone: at 0.1 V ngspice's "
             "transient gives up on some decks).\n")
    L.append("| Type | worst node, of tolerance | gain at 1 kHz | plotted response, worst | "
             "response at 2x, worst | h1 | harmonics, worst |")
    L.append("|---|---|---|---|---|---|---|")
    for r in rows(data, "tubes.csv"):
        L.append(f"| {r['type']} | {100 * float(r['op_worst_of_tolerance']):.1f} % | "
                 f"{float(r['gain_1k_db']):.2f} dB | {float(r['plot_worst_db']):.6f} dB | "
                 f"{float(r['response_2x_worst_db']):.4f} dB | {float(r['h1_dbv']):.2f} dBV | "
                 f"{float(r['harmonics_worst_db']):.3f} dB |")
    return L


def fmt_db(x):
    return f"{x:+.3f}"


def fmt_v(x, digits=4, sign=""):
    # Rounded first, so that a tiny negative value does not show as -0.
    return f"{round(x, digits) + 0.0:{sign}.{digits}f}"


def fmt_cost(x):
    return f"{x:.3f}" if x < 1 else f"{x:.2f}"


def write_report(data, log):
    os.makedirs(PICS, exist_ok=True)
    resp = response_picture(data)
    harm, hrows, levels = harmonics_picture(data)
    alias, worst = aliasing_picture(data)

    op = rows(data, "op.csv")
    settings = list(dict.fromkeys(r["setting"] for r in op))
    by = {(r["setting"], r["node"]): r for r in op}
    nodes = sorted({r["node"] for r in op})

    summary = defaultdict(lambda: [0.0, 0.0, 0.0])
    for r in rows(data, "response.csv"):
        key = (r["setting"], int(r["factor"]))
        d = float(r["ours_db"]) - float(r["ngspice_db"])
        w = float(r["ours_db"]) - float(r["ngspice_warped_db"])
        s = summary[key]
        if float(r["hz"]) <= 12600 and abs(d) > abs(s[0]):
            s[0] = d
        if abs(d) > abs(s[1]):
            s[1] = d
        if abs(w) > abs(s[2]):
            s[2] = w

    L = []
    L.append("# Fidelity: the plug-in against an independent circuit simulator\n")
    L.append("The plug-in simulates the amplifier's circuit. To check that from outside, the test "
             "`test_spice` (CTest label `spice`, part of every test run) writes the circuit the "
             "engine compiles as a SPICE deck, with each tube as behavioural sources stating the "
             "same device equations in closed form, and has ngspice solve it: the operating point "
             "of every node, the small-signal response and the harmonics of a tone. This page "
             "is generated from that test's measurements by `scripts/fidelity.py` (matplotlib); "
             "rerun it to refresh.\n")
    L.append("## Frequency response\n")
    L.append(f"![Small-signal response, ours over ngspice's]({resp})\n")
    L.append("The grey line is ngspice's AC analysis, the marks the plug-in's circuit simulation "
             "measured with a small multisine at 16x and 2x oversampling. The simulation steps "
             "the circuit with the trapezoidal rule, which answers at a frequency f as the circuit "
             "does at (fs/π)·tan(πf/fs): at low rates the top octave bends down. Against ngspice "
             "at the same frequency, and against ngspice at that mapped frequency (the check that "
             "the simulation is exactly the discretised circuit), in dB:\n")
    L.append("| Setting | Factor | worst to 12.6 kHz | worst to 20 kHz | at the mapped frequency |")
    L.append("|---|---|---|---|---|")
    for key, _ in SHOWN:
        for factor in (2, 4, 16):
            s = summary[(key, factor)]
            L.append(f"| {key} | {factor}x | {fmt_db(s[0])} | {fmt_db(s[1])} | {fmt_db(s[2])} |")
    L.append("\nThe test requires 0.02 dB at the mapped frequency at every factor, and at 16x "
             "0.05 dB to 12.6 kHz and 0.1 dB to 20 kHz at the same frequency. The curve the "
             "editor draws is the analog small-signal response around the simulation's operating "
             "point; it must agree with ngspice's AC analysis within 0.001 dB (see the printed "
             "figures at the end).\n")

    eng = defaultdict(lambda: [0.0, 0.0])
    for r in rows(data, "response-engine.csv"):
        d = float(r["ours_db"]) - float(r["ngspice_db"])
        e = eng[int(r["factor"])]
        if float(r["hz"]) <= 12600 and abs(d) > abs(e[0]):
            e[0] = d
        if float(r["hz"]) == 20000:
            e[1] = d
    L.append("Through the whole engine as a player hears it (overdrive channel, knobs at "
             "default; at 4x the preamplifier and the power section run at their own rates), "
             "fed and read at 48 kHz, the resampling filters roll the top octave off as well; "
             "against ngspice at the same frequency, in dB (the test requires 0.05 dB to "
             "12.6 kHz at 16x):\n")
    L.append("| Factor | worst to 12.6 kHz | at 20 kHz |")
    L.append("|---|---|---|")
    for f in sorted(eng):
        L.append(f"| {f}x | {fmt_db(eng[f][0])} | {fmt_db(eng[f][1])} |")
    L.append("")
    L.append("## Harmonics\n")
    L.append(f"![Harmonics of a 1 kHz tone at two levels]({harm})\n")
    L.append("A 1 kHz tone into the overdrive channel from rest; levels over 10 ms after the first "
             "10 ms, ngspice's transient analysis beside the circuit simulation at 16x (the test "
             "allows 0.1 dB):\n")
    L.append("| Level | " + " | ".join(f"h{k}" for k in range(1, 8)) + " |")
    L.append("|---|" + "---|" * 7)
    for level in levels:
        sel = [r for r in hrows if float(r["level_v"]) == level]
        L.append(f"| {level * 1000:g} mV, ngspice (dBV) | " + " | ".join(f"{float(r['ngspice_dbv']):.2f}" for r in sel) + " |")
        L.append(f"| {level * 1000:g} mV, ours (dBV) | " + " | ".join(f"{float(r['ours_dbv']):.2f}" for r in sel) + " |")

    L.append("\n## Oversampling: aliasing and cost\n")
    L.append(f"![Aliasing and cost per oversampling factor]({alias})\n")
    L.append("A distorting amplifier makes harmonics far above 20 kHz; whatever lies above half "
             "the simulation rate folds back to frequencies that are no harmonic of the note. "
             "Through the whole engine (resampling filters included), a 300 mV tone at 4410 Hz "
             "on the overdrive channel; the loudest folded product against the fundamental, and "
             f"the cost of each factor (share of one core per second of audio at 48 kHz, {COST_NOTE}):\n")
    L.append("| Factor | loudest folded product | share of one core, default level | hot |")
    L.append("|---|---|---|---|")
    for f in sorted(worst):
        c = COST.get(f)
        cost = f"{fmt_cost(c[0])} | {fmt_cost(c[1])}" if c else "– | –"
        L.append(f"| {f}x | {worst[f]:.1f} dB | {cost} |")

    L.append("\n## Operating point\n")
    L.append("Every node at rest (volts), ngspice's `.op` beside the simulation's direct solve; "
             "the test allows 0.1 % or 5 mV, whichever is larger.\n")
    head = "| Node | " + " | ".join(f"{s}: ngspice | ours | difference" for s in settings) + " |"
    L.append(head)
    L.append("|---|" + "---|---|---|" * len(settings))
    for n in nodes:
        cells = []
        for s in settings:
            r = by[(s, n)]
            cells.append(f"{fmt_v(float(r['ngspice']))} | {fmt_v(float(r['ours']))} | "
                         f"{fmt_v(float(r['difference']), 5, '+')}")
        L.append(f"| {n} | " + " | ".join(cells) + " |")

    L.extend(inside_section(data))
    L.extend(tubes_section(data))

    L.append("\n## What the test printed\n")
    L.append("```")
    L.extend(line for line in log.splitlines()
             if line.startswith(("operating point", "response", "engine response", "harmonics at", "harmonics, ",
                                 "aliasing")))
    L.append("```\n")
    with open(os.path.join(DOCS, "fidelity.md"), "w") as f:
        f.write("\n".join(L))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    with tempfile.TemporaryDirectory(prefix="zrv-fidelity-") as data:
        _, log = measure(build, data)
        write_report(data, log)
    print("wrote docs/fidelity.md and docs/fidelity/*.png")


if __name__ == "__main__":
    main()
