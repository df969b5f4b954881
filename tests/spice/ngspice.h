// Running ngspice in batch mode on a deck and reading what it wrote, for the
// checks of the inside's choices (inside_test.cpp).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace spicetest {

// A scratch folder per deck; kept when ZRV_SPICE_KEEP is set.
struct Scratch {
  std::filesystem::path dir;
  explicit Scratch(const std::string& tag) {
    dir = std::filesystem::temp_directory_path() / ("zrv-spice-" + std::to_string(::getpid()) + "-" + tag);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~Scratch() {
    if (!std::getenv("ZRV_SPICE_KEEP")) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }
};

// The circuit plus a control block that writes `product`; false (with its
// log on stderr) when that is missing or an analysis was aborted (the exit
// status is 1 even after a clean run with a control block).
inline bool ngspice(const Scratch& s, const std::string& circuit, const std::string& control, const char* product) {
  {
    std::ofstream f(s.dir / "deck.cir");
    f << circuit << ".control\nset numdgt=12\n" << control << ".endc\n.end\n";
  }
  const std::string cmd = "cd '" + s.dir.string() + "' && " ZRV_NGSPICE " -b deck.cir > log.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream f(s.dir / "log.txt");
  const std::string log(std::istreambuf_iterator<char>(f), {});
  if (rc == -1 || !std::filesystem::exists(s.dir / product) || log.find("aborted") != std::string::npos) {
    std::fprintf(stderr, "ngspice failed:\n%s\n", log.c_str());
    return false;
  }
  return true;
}

// Rows of numbers of a wrdata file.
inline std::vector<std::vector<double>> table(const std::filesystem::path& file) {
  std::vector<std::vector<double>> rows;
  std::ifstream f(file);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream ss(line);
    std::vector<double> r;
    double x;
    while (ss >> x) r.push_back(x);
    if (!r.empty()) rows.push_back(r);
  }
  return rows;
}

// Writes a CSV into ZRV_FIDELITY_DIR when it is set.
inline void record(const std::string& file, const std::string& header, const std::vector<std::string>& rows) {
  const char* dir = std::getenv("ZRV_FIDELITY_DIR");
  if (!dir) return;
  std::filesystem::create_directories(dir);
  std::ofstream f(std::filesystem::path(dir) / file);
  f << header << "\n";
  for (const std::string& r : rows) f << r << "\n";
}

}  // namespace spicetest
