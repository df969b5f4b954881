// What the integration tests share: running a program with extra
// environment and capturing its exit status and output, a scratch folder,
// and WAV files written and read with libsndfile.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

namespace itest {

struct Result {
    int status = -1;    // exit status, or 128 + signal number
    std::string out;    // standard output
    std::string err;    // standard error
    bool crashed() const { return status >= 128; }
    std::vector<std::string> errLines() const;
};

// Runs `program` with `args`, the current environment plus `env` ("K=V").
Result run(const std::string &program, const std::vector<std::string> &args,
           const std::vector<std::string> &env = {});

// zrv-render, as built.
Result render(const std::vector<std::string> &args, const std::vector<std::string> &env = {});

// A fresh folder, removed with its contents at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Wav {
    SF_INFO info{};
    std::vector<float> samples;  // interleaved
};

void writeWav(const std::string &path, int channels, int rate, int format, const std::vector<float> &interleaved);
Wav readWav(const std::string &path);  // fails the test (ADD_FAILURE) and returns empty when unreadable
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &text);
bool exists(const std::string &path);

// key=value lines (the fixture's report) as a lookup; missing keys give -1.
long reportValue(const std::string &report, const std::string &key);

// The rows of `zrv-render --list`: id -> value text, and the "parameters: N" figure.
struct Listing {
    int count = -1;
    std::vector<std::vector<std::string>> rows;  // id, name, min, max, default, value
    const std::vector<std::string> *byName(const std::string &name) const;
};
Listing parseListing(const std::string &out);

}  // namespace itest
