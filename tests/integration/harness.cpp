/*
 * Starts programs for the integration tests and hands back what they printed and how they ended,
 * with helpers for WAV files, text files and the output formats the tests read. run sends the
 * child's output to files in a TempDir, waits for it to end and loads them into a Result; render
 * does the same for one fixed program. A program that cannot be started or a WAV that cannot be
 * read is recorded as a test failure, and the caller gets a default value to go on with.
 */
#include "harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

extern char **environ;

namespace itest {

std::vector<std::string> Result::errLines() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Result run(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &env) {
    // Output goes to files rather than pipes, so a child that prints a lot cannot block while the
    // parent waits. The folder must stay until both files have been read.
    TempDir dir;
    const std::string outPath = dir.file("stdout"), errPath = dir.file("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input gets end of file at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> envStrings;
    for (char **e = environ; *e; ++e) {
        const std::string s = *e;
        // The fixture's switches come from the test only, never from the caller's shell.
        if (s.rfind("FIXTURE_", 0) != 0) envStrings.push_back(s);
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char *> argv{const_cast<char *>(program.c_str())}, envp;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Pointers are taken only now that envStrings is complete, since growing it could move the
    // strings. They must stay in place until posix_spawn returns.
    for (auto &e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    Result r;
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program has to be a path. On failure status stays -1,
    // which crashed() does not take for a crash.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        ADD_FAILURE() << "cannot start " << program;
        return r;
    }
    posix_spawn_file_actions_destroy(&actions);
    int ws = 0;
    waitpid(pid, &ws, 0);
    // A child ended by a signal has no exit status: signal 11 becomes 139, while a plain exit with
    // 2 stays 2.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

Result render(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    return run(ZRV_RENDER, args, env);
}

TempDir::TempDir() {
    // mkdtemp writes the final name over the X's, so it needs a writable string of its own.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zrv-itest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload reports trouble without throwing, which a destructor must not do; a
    // folder that cannot be removed is left behind.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void writeWav(const std::string &path, int channels, int rate, int format, const std::vector<float> &interleaved) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // With clipping on, floats are scaled by 2^(bits-1) as on reading, so the
    // integer file holds exactly the values given (multiples of the step).
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Counts frames, not samples: 6 values in stereo make 3 frames. channels must not be zero.
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    EXPECT_EQ(sf_writef_float(f, interleaved.data(), frames), frames);
    sf_close(f);
}

Wav readWav(const std::string &path) {
    Wav w;
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &w.info);
    if (!f) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return Wav{};
    }
    w.samples.resize(static_cast<size_t>(w.info.frames * w.info.channels));
    EXPECT_EQ(sf_readf_float(f, w.samples.data(), w.info.frames), w.info.frames);
    sf_close(f);
    return w;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// True for folders as well as files. stat follows links, so a link to nothing counts as missing.
bool exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

long reportValue(const std::string &report, const std::string &key) {
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

// The pointer leads into rows, so it is good only while this Listing exists and its rows are
// unchanged. Of several rows with the same name the first is returned.
const std::vector<std::string> *Listing::byName(const std::string &name) const {
    for (const auto &r : rows)
        if (r.size() >= 2 && r[1] == name) return &r;
    return nullptr;
}

// Rows are columns separated by two or more spaces (names have single spaces).
Listing parseListing(const std::string &out) {
    Listing l;
    std::istringstream in(out);
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("parameters: ", 0) == 0) {
            // The prefix is 12 characters long, so "parameters: 4" gives 4. Without such a line
            // count stays -1.
            l.count = std::atoi(line.c_str() + 12);
            continue;
        }
        std::vector<std::string> cols;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ') ++i;
            if (i >= line.size()) break;
            // Only a double space ends a column: "4  Gain law  0" splits into "4", "Gain law" and
            // "0". The last column runs to the end of the line.
            size_t end = line.find("  ", i);
            if (end == std::string::npos) end = line.size();
            cols.push_back(line.substr(i, end - i));
            i = end;
        }
        if (!cols.empty() && cols[0] == "id") {
            inTable = true;
            continue;
        }
        // Lines ahead of the header row and lines with fewer than six columns are not parameters,
        // so they are passed over.
        if (inTable && cols.size() >= 6) l.rows.push_back(cols);
    }
    return l;
}

}  // namespace itest
