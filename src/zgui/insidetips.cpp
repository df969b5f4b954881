#include "zgui/insidetips.h"

#include <cmath>

#include "zgui/insideface.h"

namespace zgui {

TipText insideTipText(int tip, const double* v) {
  switch (tip) {
    case TIP_IN_V1:
      return {"V1 TUBE",
              "The input tube, the first your guitar meets. AS OTHERS keeps it the type of the "
              "other preamp tubes. A tube of less gain here (5751, then 12AT7, 12AY7, 12AU7) "
              "cleans up the whole amp from the start: less distortion and hiss at the same "
              "knobs, more headroom for a hot pickup. Click to step on; the left end steps back."};
    case TIP_IN_PREAMP:
      return {"PREAMP TUBES",
              "The type of the five small tubes, V1 to V5, the phase inverter included. 12AX7, "
              "the original, has the most gain; 5751 about a third less, 12AT7 and 12AY7 less "
              "again, 12AU7 far less. Each step down gives a cleaner amp with more headroom and a "
              "firmer, less compressed feel at the same knob settings."};
    case TIP_IN_POWER:
      return {"POWER TUBES",
              "The four output tubes, two on each side of the push-pull power amp. 6L6GC, the "
              "original: big clean headroom, firm bass. EL34: breaks up earlier, with a midrange "
              "bark and a looser low end. 6550/KT88: the most clean power and the tightest bass. "
              "5881: a 6L6 of smaller rating, a little softer. The amp is rebuilt for a moment "
              "when the type changes."};
    case TIP_IN_BIAS:
      return {"BIAS",
              "The output tubes' bias, around the value a technician sets for the chosen type. "
              "Hotter (+) lets more current idle through them: warmer and fuller, smoother on "
              "quiet notes, but hotter tubes (watch the dissipation beside it). Colder (-): "
              "cooler tubes and a thinner sound, with a grainy edge on quiet notes where the two "
              "sides hand over (crossover distortion)."};
    case TIP_IN_IDLE:
      return {"IDLE PER TUBE",
              "What each output tube draws with no note playing, on each side of the push-pull "
              "pair, and the heat on its plate as a share of the type's rated maximum. Technicians "
              "aim for about 50 to 70 %. Past 100 % (red) a real amp's tubes would glow red at "
              "the plates and wear out quickly."};
    case TIP_IN_RECT:
      return {"RECTIFIER",
              "What turns the mains into the plates' high voltage. SOLID STATE, the original: a "
              "stiff supply, tight and punchy under a hard chord. TUBE GZ34: the rectifier tube's "
              "own resistance lets the voltage sink while you dig in, so loud chords compress and "
              "bloom and the attack softens (sag)."};
    case TIP_IN_SAG:
      return {"SAG",
              "How far the supply gives way when you play hard: a factor on its source "
              "resistance. Above 100 % the voltage sinks more on loud chords: more compression, "
              "a spongy feel that swells back as the note dies. Below 100 %: a stiffer supply, "
              "tighter and more immediate."};
    case TIP_IN_BPLUS:
      return {"B+",
              "The plate supply's voltage. While you play it is the supply now: watch it sink "
              "under a loud chord and come back as the note dies (more with a tube rectifier or "
              "more SAG). Silent, it shows the value at rest for this setting."};
    case TIP_IN_MAINS:
      return {"MAINS",
              "The wall voltage as a variac sets it, from 90 to 110 % of nominal. Lower: less "
              "clean power and headroom, an earlier, browner break-up. Higher: more headroom and "
              "a tighter, brighter attack. Only the supply voltages follow it: the tubes' heaters "
              "are not simulated."};
    case TIP_IN_NFB:
      return {"NEGATIVE FEEDBACK",
              "How much of the speaker's signal is fed back to the power amp's input, which keeps "
              "it tight and even. STOCK, the original. LESS: louder, looser and rawer, with more "
              "upper-mid bite, breaking up earlier. NONE: the rawest and most aggressive, the "
              "bass least controlled."};
    case TIP_IN_TAP:
      return {"OUTPUT TAP",
              "The output transformer's winding the speaker is wired to. Set it to the speaker's "
              "impedance (SPEAKER LOAD) for the sound the amp was designed for; the two apart, "
              "the power tubes see another load than they were made for."};
    case TIP_IN_LOAD: {
      const bool matched = std::lround(v[P_TAP_OHMS]) == std::lround(v[P_LOAD_OHMS]);
      return {"SPEAKER LOAD",
              std::string("The speaker's nominal impedance. Matched to the tap, the amp sounds as "
                          "designed. A speaker of higher impedance than the tap: less clean power, an "
                          "earlier, more midrange break-up. Lower: a softer, darker, more compressed "
                          "sound. ") +
                  (matched ? "Now matched." : "Now mismatched.")};
    }
    default:
      return {};
  }
}

}  // namespace zgui
