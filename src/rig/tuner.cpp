#include "rig/tuner.h"

#include <algorithm>
#include <cmath>

namespace rig {

void ringWrite(TunerRing &r, const float *x, uint32_t n) {
    uint32_t w = r.written.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < n; ++i) r.data[(w + i) & (TunerRing::SIZE - 1)].store(x[i], std::memory_order_relaxed);
    r.written.store(w + n, std::memory_order_release);
}

bool ringRead(const TunerRing &r, float *out, uint32_t n) {
    if (n > TunerRing::SIZE / 2) return false;
    const uint32_t end = r.written.load(std::memory_order_acquire);
    if (end < n) return false;  // the count wraps only after a day of audio; the start is what matters
    const uint32_t begin = end - n;
    for (uint32_t i = 0; i < n; ++i) out[i] = r.data[(begin + i) & (TunerRing::SIZE - 1)].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // Overtaken when the writer has since come round to where the copy began.
    return r.written.load(std::memory_order_relaxed) - begin <= TunerRing::SIZE;
}

namespace {

uint32_t windowOf(const PitchSearch &s) { return static_cast<uint32_t>(std::lround(s.window * s.rate)); }
uint32_t maxLag(const PitchSearch &s) { return static_cast<uint32_t>(std::ceil(s.rate / s.fmin)) + 2; }

}  // namespace

// The window and the longest lag, and before them three more lags' worth
// for the low-pass of the second search to settle in.
uint32_t pitchSamples(const PitchSearch &s) { return windowOf(s) + 4 * maxLag(s); }

Pitch detectPitch(const float *xIn, uint32_t n, const PitchSearch &s, std::vector<double> &scratch) {
    Pitch p;
    const uint32_t W = windowOf(s), T = maxLag(s), need = pitchSamples(s);
    if (n < need || W < 16) return p;
    const float *all = xIn + (n - need);
    // The first search looks at the newest window and lags only.
    const float *x = all + (need - W - T);
    double energy = 0;
    for (uint32_t j = 0; j < W + T; ++j) energy += double(x[j]) * x[j];
    if (10.0 * std::log10(energy / (W + T) + 1e-30) < s.floorDb) return p;

    // Step 2, the difference function, and step 3, its cumulative mean
    // normalised form (1 at lag 0).
    scratch.assign(T + 1, 0.0);
    std::vector<double> &dn = scratch;
    const uint32_t tMin = static_cast<uint32_t>(std::floor(s.rate / s.fmax));
    double running = 0;
    dn[0] = 1;
    for (uint32_t tau = 1; tau <= T; ++tau) {
        double d = 0;
        for (uint32_t j = 0; j < W; ++j) {
            const double e = double(x[j]) - x[j + tau];
            d += e * e;
        }
        running += d;
        dn[tau] = running > 0 ? d * tau / running : 1.0;
    }
    // Step 4: the first dip under the threshold (its local minimum), else the
    // deepest one; a dip at the end of the range is no period.
    uint32_t best = 0;
    for (uint32_t tau = std::max<uint32_t>(tMin, 2); tau < T; ++tau) {
        if (dn[tau] < s.threshold) {
            while (tau + 1 < T && dn[tau + 1] < dn[tau]) ++tau;
            best = tau;
            break;
        }
    }
    if (best == 0) {
        double low = 1e30;
        for (uint32_t tau = std::max<uint32_t>(tMin, 2); tau < T; ++tau)
            if (dn[tau] < low && dn[tau] <= dn[tau - 1] && dn[tau] <= dn[tau + 1]) low = dn[tau], best = tau;
    }
    if (best == 0 || best + 1 >= T) return p;
    p.aperiodicity = dn[best];
    // A periodic sound dips far below YIN's threshold; noise does not.
    if (dn[best] > 2 * s.threshold) return p;
    // Step 5: parabolic interpolation of the dip.
    const double a = dn[best - 1], b = dn[best], c = dn[best + 1];
    const double den = a - 2 * b + c;
    const double shift = den > 0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
    const double coarse = s.rate / (best + shift);
    if (coarse < s.fmin || coarse > s.fmax) return p;

    // A string's partials are stretched (inharmonicity), each a little
    // sharper than a multiple of the fundamental, and together they pull
    // the period short. A tuner reads the fundamental: so the dip is found
    // again in the signal low-passed just above it (fourth-order Butterworth
    // at 1.25 times the estimate, which leaves the fundamental and lowers the
    // second partial by 17 dB), searching only near the first estimate, and
    // interpolated on the plain difference function.
    std::vector<double> y(need);
    {
        const double fc = std::min(1.25 * coarse, 0.45 * s.rate);
        const double k = std::tan(M_PI * fc / s.rate);
        for (int q = 0; q < 2; ++q) {
            const double Q = q == 0 ? 0.54119610 : 1.30656296;  // the two sections' Q of a 4th-order Butterworth
            const double norm = 1 / (1 + k / Q + k * k);
            const double b0 = k * k * norm, b1 = 2 * b0, b2 = b0;
            const double a1 = 2 * (k * k - 1) * norm, a2 = (1 - k / Q + k * k) * norm;
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (uint32_t j = 0; j < need; ++j) {
                const double in = q == 0 ? double(all[j]) : y[j];
                const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1, x1 = in, y2 = y1, y1 = out;
                y[j] = out;
            }
        }
    }
    // The filter's start-up lies in the first two longest lags' worth of
    // samples; the window is all that follows, less the lags searched.
    const double t0 = s.rate / coarse;
    const uint32_t lo = static_cast<uint32_t>(std::max(2.0, std::floor(t0 * 0.97))),
                   hi = static_cast<uint32_t>(std::min<double>(T - 1, std::ceil(t0 * 1.03)));
    const uint32_t from = 2 * T;
    const uint32_t W2 = need - from - hi - 2;
    auto diff = [&](uint32_t tau) {
        double d = 0;
        for (uint32_t j = from; j < from + W2; ++j) {
            const double e = y[j] - y[j + tau];
            d += e * e;
        }
        return d;
    };
    uint32_t at = lo;
    double dl = diff(lo - 1), dm = diff(lo), dr = diff(lo + 1), bestD = dm;
    double ba = dl, bc = dr;
    for (uint32_t tau = lo + 1; tau <= hi; ++tau) {
        dl = dm, dm = dr, dr = diff(tau + 1);
        if (dm < bestD) bestD = dm, at = tau, ba = dl, bc = dr;
    }
    if (at == lo || at == hi) {
        p.hz = coarse;  // no dip inside the search: keep the first estimate
    } else {
        const double den2 = ba - 2 * bestD + bc;
        const double sh = den2 > 0 ? std::clamp(0.5 * (ba - bc) / den2, -0.5, 0.5) : 0.0;
        p.hz = s.rate / (at + sh);
    }
    p.valid = true;
    return p;
}

Note nearestNote(double hz, double a4) {
    Note n;
    const double semis = 12.0 * std::log2(hz / a4);  // from A4
    const long k = std::lround(semis);
    n.cents = 100.0 * (semis - k);
    const long fromC0 = k + 9 + 4 * 12;  // A4 is 57 semitones above C0
    n.name = static_cast<int>(((fromC0 % 12) + 12) % 12);
    n.octave = static_cast<int>((fromC0 - n.name) / 12);
    return n;
}

const char *noteName(int name) {
    static const char *const NAMES[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return NAMES[((name % 12) + 12) % 12];
}

}  // namespace rig
