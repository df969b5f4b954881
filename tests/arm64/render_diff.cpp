// How far one render is from another of the same input: the difference's RMS
// against the reference's RMS, in dB, over every channel and frame.
//
//   render_diff REF.wav OTHER.wav [LIMIT_DB]
//
// Prints the figure; exits 1 when the files differ in shape or the
// difference is not at least LIMIT_DB (default 80) below the reference.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool load(const char* path, SF_INFO& info, std::vector<double>& v) {
  info = SF_INFO{};
  SNDFILE* f = sf_open(path, SFM_READ, &info);
  if (!f) {
    std::fprintf(stderr, "cannot read %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  v.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t got = sf_readf_double(f, v.data(), info.frames);
  sf_close(f);
  return got == info.frames;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: render_diff REF.wav OTHER.wav [LIMIT_DB]\n");
    return 2;
  }
  const double limit = argc > 3 ? std::atof(argv[3]) : 80.0;
  SF_INFO a{}, b{};
  std::vector<double> x, y;
  if (!load(argv[1], a, x) || !load(argv[2], b, y)) return 2;
  if (a.frames != b.frames || a.channels != b.channels || a.samplerate != b.samplerate) {
    std::printf("the renders differ in shape: %lld x %d at %d Hz against %lld x %d at %d Hz\n",
                static_cast<long long>(a.frames), a.channels, a.samplerate, static_cast<long long>(b.frames),
                b.channels, b.samplerate);
    return 1;
  }
  double ref = 0, diff = 0, peak = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    ref += x[i] * x[i];
    diff += (y[i] - x[i]) * (y[i] - x[i]);
    peak = std::fmax(peak, std::fabs(y[i] - x[i]));
  }
  if (ref <= 0) {
    std::printf("the reference render is silent\n");
    return 1;
  }
  const double dB = diff > 0 ? 10 * std::log10(diff / ref) : -INFINITY;
  std::printf("difference %.1f dB below the reference's RMS (%.1f dBFS RMS), largest sample difference %.3g\n", -dB,
              10 * std::log10(ref / static_cast<double>(x.size())), peak);
  return dB <= -limit ? 0 : 1;
}
