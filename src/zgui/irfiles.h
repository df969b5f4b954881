// The files the editor offers as impulse responses: folder listings for the
// browser and the neighbours of the current file for previous / next. All of
// it runs on the editor's (the host's main) thread, never the audio thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zgui {

// An audio file the loader reads, by its name: .wav .wave .aif .aiff .flac,
// in any letter case.
bool isAudioName(std::string_view name);

// Name order as the browser and previous / next use it: letters compared
// without case first, then byte by byte, so that "b.wav" stays between
// "A.wav" and "C.wav" and the order is still total.
bool nameLess(const std::string& a, const std::string& b);

// A folder's visible sub-folders and audio files, each list in name order.
// Hidden entries (a leading dot) are left out; symbolic links count as what
// they point to. `error` says why the folder could not be read ("" fine).
struct Listing {
  std::vector<std::string> folders;
  std::vector<std::string> files;
  std::string error;
};
Listing listFolder(const std::string& dir);

// The audio file `step` places after (+1) or before (-1) `path` among the
// audio files of its folder, wrapping round at either end; a missing `path`
// counts from where its name would stand. "" when the folder holds no other
// audio file (or cannot be read).
std::string neighbourFile(const std::string& path, int step);

// Whether `path` opens and starts as an audio file the loader reads does
// (RIFF/RF64 WAVE, FORM AIFF/AIFC, fLaC): a file that does not is passed
// over by previous / next instead of stopping them.
bool looksLikeAudio(const std::string& path);

// neighbourFile, walking on past files that do not look like audio; "" when
// no other file in the folder does.
std::string readableNeighbour(const std::string& path, int step);

// Path pieces ("/a/b.wav": folder "/a", name "b.wav"; the folder of "/x" is "/").
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);
std::string joinPath(const std::string& dir, const std::string& name);
bool isFolder(const std::string& path);
// $HOME when it names a folder by an absolute path, else "/".
std::string homeFolder();

}  // namespace zgui
