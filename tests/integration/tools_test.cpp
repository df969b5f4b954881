// Every command-line tool: --help prints the usage and succeeds, an unknown
// option is refused with status 2, and neither is ever taken for a file name.
// zrv-shot also draws a picture of the size asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness.h"

using namespace itest;

namespace {

struct Tool {
    const char *name;
    const char *path;
};

const Tool kTools[] = {
    {"zrv-render", ZRV_RENDER},
    {"gen-clip", GEN_CLIP},
    {"zrv-lv2", ZRV_LV2},
#ifdef ZRV_SHOT
    {"zrv-shot", ZRV_SHOT},
    {"gen-faceplate", GEN_FACEPLATE},
#endif
};

TEST(Tools, HelpAndUnknownOptions) {
    TempDir dir;
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.file(""));  // a file named after an option would land here
    for (const Tool &t : kTools) {
        SCOPED_TRACE(t.name);
        for (const char *help : {"--help", "-h"}) {
            const Result r = run(t.path, {help});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.rfind(std::string("usage: ") + t.name, 0), 0u) << r.out;
        }
        const Result bad = run(t.path, {"--no-such-option", "out.file"});
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.errLines().size(), 1u) << bad.err;
        EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos) << bad.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir.file(""))) << "a tool wrote a file";
    }
    std::filesystem::current_path(cwd);
}

#ifdef ZRV_SHOT
// The picture has the editor's size for the width asked for (PNG header:
// width and height big-endian at bytes 16 and 20).
TEST(Tools, ShotDrawsTheEditorAtTheWidthAskedFor) {
    TempDir dir;
    const std::string png = dir.file("editor.png");
    const Result r = run(ZRV_SHOT, {"--width", "900", "--at", "1", "13=-6", png});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string data = readFile(png);
    ASSERT_GE(data.size(), 24u);
    EXPECT_EQ(data.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(data[at + i]);
        return v;
    };
    EXPECT_EQ(be32(16), 900u);
    EXPECT_EQ(be32(20), 603u);  // 931.83 / 1390 of the width
    // The inside face in the faceplate's place, with one of its tips.
    const Result inside = run(ZRV_SHOT, {"--width", "900", "--at", "1", "--inside", "--tip", "44", png});
    EXPECT_EQ(inside.status, 0) << inside.err;
    // A moment past the end of the clip is an error, not a picture of silence.
    const Result late = run(ZRV_SHOT, {"--at", "60", dir.file("late.png")});
    EXPECT_EQ(late.status, 1);
    EXPECT_NE(late.err.find("shorter than"), std::string::npos) << late.err;
    EXPECT_FALSE(exists(dir.file("late.png")));
    // An impulse response that cannot be read is an error too, with its reason.
    const Result noIr = run(ZRV_SHOT, {"--ir", dir.file("missing.wav"), dir.file("ir.png")});
    EXPECT_EQ(noIr.status, 1);
    EXPECT_NE(noIr.err.find("missing.wav"), std::string::npos) << noIr.err;
    EXPECT_FALSE(exists(dir.file("ir.png")));
}
#endif

}  // namespace
