// The files the editor offers: previous / next in a folder, folder listings,
// file URIs from a drop. No X needed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "zgui/browser.h"
#include "zgui/irfiles.h"
#include "zgui/uri.h"

namespace {

// A folder of its own under TMPDIR, removed with what it holds.
struct TempFolder {
  std::string path;
  TempFolder() {
    std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    pattern += "/zgui-irfiles-XXXXXX";
    path = ::mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempFolder() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  void file(const std::string& name) const { std::ofstream(path + "/" + name) << "x"; }
  void folder(const std::string& name) const { ::mkdir((path + "/" + name).c_str(), 0755); }
};

// A mixed folder: audio files in several cases, other files, a hidden one,
// a folder, a named pipe and a link to a device, all three named like audio
// files (the pipe's opening would wait for ever).
void mixed(const TempFolder& t) {
  ::mkfifo((t.path + "/c2.wav").c_str(), 0600);
  ::symlink("/dev/zero", (t.path + "/cz.wav").c_str());
  for (const char* f : {"b.WAV", "A.wav", "c.flac", "d.aiff", "e.txt", ".hidden.wav", "g.Wave",
                        "h.aif", "notes", "i.mp3"})
    t.file(f);
  t.folder("f.wav");
  t.folder("Cabs");
  t.folder(".cache");
}

TEST(IrFiles, ListingKeepsFoldersAndAudioFilesInNameOrder) {
  TempFolder t;
  ASSERT_FALSE(t.path.empty());
  mixed(t);
  const zgui::Listing l = zgui::listFolder(t.path);
  EXPECT_EQ(l.error, "");
  EXPECT_EQ(l.folders, (std::vector<std::string>{"Cabs", "f.wav"}));
  EXPECT_EQ(l.files,
            (std::vector<std::string>{"A.wav", "b.WAV", "c.flac", "d.aiff", "g.Wave", "h.aif"}));

  const zgui::Listing missing = zgui::listFolder(t.path + "/nowhere");
  EXPECT_NE(missing.error, "");
  EXPECT_TRUE(missing.files.empty() && missing.folders.empty());
}

TEST(IrFiles, PreviousAndNextWalkTheFolderAndWrapRound) {
  TempFolder t;
  ASSERT_FALSE(t.path.empty());
  mixed(t);
  const std::string d = t.path + "/";
  struct Case {
    const char* from;
    int step;
    const char* to;
  };
  for (Case c : {Case{"A.wav", 1, "b.WAV"}, Case{"b.WAV", 1, "c.flac"}, Case{"d.aiff", 1, "g.Wave"},
                 Case{"c.flac", 1, "d.aiff"},  // past the pipe and the device
                 Case{"h.aif", 1, "A.wav"},    // wraps at the end
                 Case{"A.wav", -1, "h.aif"},   // and at the start
                 Case{"c.flac", -1, "b.WAV"},
                 Case{"bz.wav", 1, "c.flac"},  // a missing file counts from its place
                 Case{"bz.wav", -1, "b.WAV"}}) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.step);
    EXPECT_EQ(zgui::neighbourFile(d + c.from, c.step), d + c.to);
  }
  // Nowhere to go: the only audio file, an empty folder, no file.
  TempFolder one;
  one.file("only.wav");
  one.file("readme.txt");
  EXPECT_EQ(zgui::neighbourFile(one.path + "/only.wav", 1), "");
  EXPECT_EQ(zgui::neighbourFile(one.path + "/gone.wav", 1), one.path + "/only.wav");
  EXPECT_EQ(zgui::neighbourFile(t.path + "/Cabs/x.wav", -1), "");
  EXPECT_EQ(zgui::neighbourFile("", 1), "");
}

// Previous / next pass over files that are no audio whatever their name.
TEST(IrFiles, PreviousAndNextSkipFilesThatAreNoAudio) {
  TempFolder t;
  ASSERT_FALSE(t.path.empty());
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(t.path + "/" + name, std::ios::binary) << bytes;
  };
  write("a.wav", std::string("RIFF\x24\0\0\0" "WAVEfmt ", 16));
  write("b.wav", "not a sound at all");
  write("c.aiff", std::string("FORM\0\0\0\x20" "AIFFCOMM", 16));
  write("d.flac", "");
  const std::string d = t.path + "/";
  EXPECT_EQ(zgui::readableNeighbour(d + "a.wav", 1), d + "c.aiff");
  EXPECT_EQ(zgui::readableNeighbour(d + "c.aiff", 1), d + "a.wav");   // past the empty one, round
  EXPECT_EQ(zgui::readableNeighbour(d + "a.wav", -1), d + "c.aiff");
  EXPECT_EQ(zgui::readableNeighbour(d + "b.wav", 1), d + "c.aiff");   // from a bad one
  TempFolder bad;
  std::ofstream(bad.path + "/x.wav") << "x";
  std::ofstream(bad.path + "/y.wav") << "y";
  EXPECT_EQ(zgui::readableNeighbour(bad.path + "/x.wav", 1), "");      // none: no endless walk
}

TEST(IrFiles, BrowserStartsWhereTheIrIsElseWhereItWasElseHome) {
  TempFolder t;
  ASSERT_FALSE(t.path.empty());
  mixed(t);
  zgui::lastBrowsedFolder() = "";
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  ::setenv("HOME", (t.path + "/Cabs").c_str(), 1);
  EXPECT_EQ(zgui::startFolder(""), t.path + "/Cabs");
  zgui::lastBrowsedFolder() = t.path;
  EXPECT_EQ(zgui::startFolder(""), t.path);
  EXPECT_EQ(zgui::startFolder(t.path + "/f.wav/missing.wav"), t.path + "/f.wav");
  // A file whose folder is gone: the last folder browsed.
  EXPECT_EQ(zgui::startFolder("/no/such/folder/x.wav"), t.path);
  ::setenv("HOME", savedHome.c_str(), 1);
  zgui::lastBrowsedFolder() = "";
}

TEST(IrFiles, BrowserWalksFoldersAndShowsAnUnreadableOne) {
  TempFolder t;
  ASSERT_FALSE(t.path.empty());
  mixed(t);
  t.file("Cabs/4x12.wav");
  t.file("Cabs/2x12.flac");
  zgui::Browser b;
  zgui::browseFolder(b, t.path);
  ASSERT_EQ(b.entries.size(), 9u);  // .., 2 folders, 6 files
  EXPECT_EQ(b.entries[0].name, "..");
  EXPECT_EQ(b.entries[1].name, "Cabs");
  EXPECT_EQ(b.selected, 0);
  EXPECT_EQ(zgui::lastBrowsedFolder(), t.path);

  zgui::moveSelection(b, 1);
  EXPECT_EQ(zgui::activate(b), "");  // a folder is entered
  EXPECT_EQ(b.dir, t.path + "/Cabs");
  ASSERT_EQ(b.entries.size(), 3u);
  zgui::moveSelection(b, 5);  // clamped at the last row
  EXPECT_EQ(b.selected, 2);
  EXPECT_EQ(zgui::activate(b), t.path + "/Cabs/4x12.wav");
  zgui::toParent(b);
  EXPECT_EQ(b.dir, t.path);
  EXPECT_EQ(b.entries[static_cast<size_t>(b.selected)].name, "Cabs");  // where we came from

  // A long folder scrolls with the selection.
  TempFolder many;
  for (int i = 0; i < 40; ++i) many.file("ir" + std::to_string(100 + i) + ".wav");
  zgui::browseFolder(b, many.path, "ir130.wav");
  EXPECT_EQ(b.entries[static_cast<size_t>(b.selected)].name, "ir130.wav");
  EXPECT_LE(b.top, b.selected);
  EXPECT_LT(b.selected, b.top + zgui::BR_ROWS);

  zgui::browseFolder(b, t.path + "/nowhere");
  EXPECT_NE(b.error, "");
  ASSERT_EQ(b.entries.size(), 1u);  // only the way back up
  EXPECT_EQ(zgui::lastBrowsedFolder(), many.path);  // not remembered
  zgui::lastBrowsedFolder() = "";
}

TEST(Uri, FileUrisDecodeToLocalPathsOnly) {
  struct Case {
    const char* uri;
    const char* path;  // nullptr: refused
  };
  for (Case c : {Case{"file:///a%20b.wav", "/a b.wav"},
                 Case{"file://localhost/x", "/x"},
                 Case{"file://studio/home/p/ir.wav", "/home/p/ir.wav"},  // this machine's name
                 Case{"FILE:///Cab%2fs/%E2%82%AC.flac", "/Cab/s/\xe2\x82\xac.flac"},
                 Case{"file:/only/one/slash.wav", "/only/one/slash.wav"},
                 Case{"file://elsewhere/x.wav", nullptr},
                 Case{"http://example.org/x.wav", nullptr},
                 Case{"file:///bad%2", nullptr},
                 Case{"file:///bad%zz.wav", nullptr},
                 Case{"file:///nul%00.wav", nullptr},
                 Case{"file://localhost", nullptr},
                 Case{"relative/x.wav", nullptr},
                 Case{"", nullptr}}) {
    SCOPED_TRACE(c.uri);
    const auto p = zgui::fileFromUri(c.uri, "studio");
    if (c.path == nullptr)
      EXPECT_FALSE(p.has_value()) << *p;
    else
      EXPECT_EQ(p.value_or("(refused)"), c.path);
  }
  EXPECT_EQ(zgui::uriLines("# from a file manager\r\nfile:///a.wav\r\n\r\nfile:///b.wav"),
            (std::vector<std::string>{"file:///a.wav", "file:///b.wav"}));
}

}  // namespace
