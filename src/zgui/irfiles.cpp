#include "zgui/irfiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace zgui {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool isAudioName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext;
  for (char c : name.substr(dot + 1)) ext += lower(c);
  return ext == "wav" || ext == "wave" || ext == "aif" || ext == "aiff" || ext == "flac";
}

bool nameLess(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = lower(a[i]), y = lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Listing listFolder(const std::string& dir) {
  Listing l;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    l.error = std::strerror(errno);
    return l;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    bool folder = e->d_type == DT_DIR;
    bool file = e->d_type == DT_REG;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::stat(joinPath(dir, name).c_str(), &st) != 0) continue;  // a dangling link
      folder = S_ISDIR(st.st_mode);
      file = S_ISREG(st.st_mode);
    }
    if (folder)
      l.folders.push_back(name);
    else if (file && isAudioName(name))
      l.files.push_back(name);
  }
  ::closedir(d);
  std::sort(l.folders.begin(), l.folders.end(), nameLess);
  std::sort(l.files.begin(), l.files.end(), nameLess);
  return l;
}

std::string neighbourFile(const std::string& path, int step) {
  if (path.empty() || step == 0) return {};
  const std::string dir = folderOf(path);
  const std::string name = nameOf(path);
  const std::vector<std::string> files = listFolder(dir).files;
  const auto at = std::lower_bound(files.begin(), files.end(), name, nameLess);
  const bool present = at != files.end() && *at == name;
  const long n = static_cast<long>(files.size());
  if (n == 0 || (present && n == 1)) return {};
  long i = at - files.begin();
  // A missing file sits between its neighbours: the next one is already at
  // its place, the previous one just before it.
  if (step > 0)
    i = present ? i + 1 : i;
  else
    i = i - 1;
  i = ((i % n) + n) % n;
  return joinPath(dir, files[static_cast<size_t>(i)]);
}

bool looksLikeAudio(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char h[12] = {};
  if (!in || !in.read(h, sizeof h)) return false;
  const std::string_view head(h, sizeof h);
  const std::string_view chunk = head.substr(0, 4), form = head.substr(8, 4);
  return ((chunk == "RIFF" || chunk == "RF64" || chunk == "BW64") && form == "WAVE") ||
         (chunk == "FORM" && (form == "AIFF" || form == "AIFC")) || chunk == "fLaC";
}

std::string readableNeighbour(const std::string& path, int step) {
  const std::string first = neighbourFile(path, step);
  for (std::string at = first; !at.empty();) {
    if (looksLikeAudio(at)) return at;
    at = neighbourFile(at, step);
    if (at == first || at == path) break;  // round the folder once
  }
  return {};
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/' && isFolder(home)) return home;
  return "/";
}

}  // namespace zgui
