// File paths in the state text through a host's map-path feature: the value
// of every `...File=` line is stored abstract and restored absolute, its
// escapes kept; everything else in the text, and the whole text without the
// feature, passes unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lv2/paths.h"

namespace {

// A host keeping its files under one folder: paths there are stored
// relative to it, others as they are (as hosts do for files outside their
// state). Every path it hands out is counted until freed.
struct FakeHost {
    std::string root = "/home/p/project/";
    std::vector<std::string> asked;
    int outstanding = 0;
};

char *dup(FakeHost *h, const std::string &s) {
    ++h->outstanding;
    return strdup(s.c_str());
}

char *abstractPath(LV2_State_Map_Path_Handle hd, const char *path) {
    auto *h = static_cast<FakeHost *>(hd);
    h->asked.push_back(path);
    std::string p = path;
    return dup(h, p.rfind(h->root, 0) == 0 ? p.substr(h->root.size()) : p);
}

char *absolutePath(LV2_State_Map_Path_Handle hd, const char *path) {
    auto *h = static_cast<FakeHost *>(hd);
    h->asked.push_back(path);
    return dup(h, path[0] == '/' ? std::string(path) : h->root + path);
}

void freePath(LV2_State_Free_Path_Handle hd, char *path) {
    --static_cast<FakeHost *>(hd)->outstanding;
    std::free(path);
}

struct Features {
    FakeHost host;
    LV2_State_Map_Path map{&host, abstractPath, absolutePath};
    LV2_State_Free_Path free{&host, freePath};
};

TEST(Lv2Paths, EscapesEveryControlByteAndKeepsTheRest) {
    const struct {
        std::string raw, escaped;
    } cases[] = {
        {"/a/b c.wav", "/a/b c.wav"},
        {"C:\\irs\\x.wav", "C:\\\\irs\\\\x.wav"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("x\x01y\x1fz\x7f", 6), "x\\x01y\\x1fz\\x7f"},
        {"/caf\xc3\xa9/\xe2\x82\xac.wav", "/caf\xc3\xa9/\xe2\x82\xac.wav"},  // UTF-8 as is
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lv2::escapePath(c.raw), c.escaped) << c.escaped;
        auto back = lv2::unescapePath(c.escaped);
        ASSERT_TRUE(back.has_value()) << c.escaped;
        EXPECT_EQ(*back, c.raw) << c.escaped;
    }
    const char *malformed[] = {"a\\", "a\\q", "a\\x1", "a\\xg0", "a\\x1F", "a\\N", "a\tb", "a\x7f"};
    for (const char *bad : malformed)
        EXPECT_FALSE(lv2::unescapePath(bad).has_value()) << bad;
}

TEST(Lv2Paths, StoredAbstractRestoredAbsoluteWithEscapesKept) {
    Features f;
    // The path has a newline and a backslash in it; the text has CR LF
    // lines and ends without a newline, on a second key of the convention.
    const std::string text =
        "0=1\r\nirFile=/home/p/project/irs/a\\\\b\\ncab.wav\r\nirNormalise=1\r\n999=0\r\nroomFile=/elsewhere/r.wav";
    const std::string saved = lv2::mapStatePaths(text, &f.map, &f.free, true);
    EXPECT_EQ(saved, "0=1\r\nirFile=irs/a\\\\b\\ncab.wav\r\nirNormalise=1\r\n999=0\r\nroomFile=/elsewhere/r.wav");
    ASSERT_EQ(f.host.asked.size(), 2u);
    EXPECT_EQ(f.host.asked[0], "/home/p/project/irs/a\\b\ncab.wav");  // the host sees the real path
    EXPECT_EQ(lv2::mapStatePaths(saved, &f.map, &f.free, false), text);
    EXPECT_EQ(f.host.asked[2], "irs/a\\b\ncab.wav");
    EXPECT_EQ(f.host.outstanding, 0);  // every path handed out was freed through the host
}

TEST(Lv2Paths, LinesOutsideTheConventionAndHostsWithoutTheFeatureLeaveTheText) {
    Features f;
    const std::string untouched =
        "irFile=\n"            // no IR chosen
        "irFile=/a\\q.wav\n"   // malformed: the plug-in ignores it, the bridge keeps it
        "irFiles=/home/p/project/x\n"
        "file=/home/p/project/x\n"
        "# irFile=/home/p/project/x\n"
        "irNormalise=0\n";
    EXPECT_EQ(lv2::mapStatePaths(untouched, &f.map, &f.free, true), untouched);
    EXPECT_TRUE(f.host.asked.empty());

    const std::string text = "irFile=/home/p/project/cab.wav\n";
    EXPECT_EQ(lv2::mapStatePaths(text, nullptr, nullptr, true), text);
    // A host that declines a path keeps the line as it was.
    LV2_State_Map_Path declining{&f.host, [](LV2_State_Map_Path_Handle, const char *) -> char * { return nullptr; },
                                 absolutePath};
    EXPECT_EQ(lv2::mapStatePaths(text, &declining, &f.free, true), text);
}

}  // namespace
