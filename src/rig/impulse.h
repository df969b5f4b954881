// Reading a cabinet impulse response from an audio file (WAV, AIFF, FLAC;
// integer or float samples; mono or stereo) at the rate it will play at.
// Off the audio thread: it reads files and allocates.
#pragma once

#include <string>
#include <vector>

namespace rig {

constexpr double IMPULSE_MAX_SECONDS = 10.0;
// Played as it is (not normalised), a response may raise the level by at
// most 80 dB over one of unit energy: beyond that its output overflows.
constexpr double IMPULSE_MAX_ENERGY = 1e8;

struct Impulse {
    std::vector<float> left;
    std::vector<float> right;  // empty for a mono response
    double rate = 0;
};

// Reads `path`, resamples it to `rate` at the best quality, and with
// `normalise` scales it to unit energy (a stereo one: both channels by the
// same factor, to unit mean energy), so that swapping responses keeps the
// loudness, whatever the file's level. Without it a resampled response keeps
// its gain: its taps are scaled by the ratio of the rates. False, with the
// reason in `why` (one line naming the file), for a path that is not a
// regular file (a folder, a named pipe, a device: none is opened so that it
// could block), a file that cannot be read, is no audio, has more than two
// channels, is empty or silent, holds samples that are not finite, is longer
// than 10 s, or, played as it is, is louder than IMPULSE_MAX_ENERGY.
bool loadImpulse(const std::string &path, double rate, bool normalise, Impulse &out, std::string &why);

// The response's magnitude in dB at each of `freqs` (Hz) relative to its
// magnitude at `refHz`; a stereo one: the channels' mean power. Frequencies
// above half the rate are read at half the rate. Costs one pass over the
// taps per frequency, so it belongs off the audio thread like the loading.
std::vector<double> impulseMagnitudeDb(const Impulse &ir, const std::vector<double> &freqs, double refHz);

}  // namespace rig
