// The factory presets as a host meets them: the preset-discovery factory and
// its provider driven by an indexer and a metadata receiver of our own, the
// preset-load extension, and every preset of the repository loaded and
// played.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rig.h"
#include "shell/library.h"
#include "shell/params.h"
#include "shell/presets.h"
#include "shell/state.h"

using namespace testhost;
namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The preset files kept in the repository, sorted.
std::vector<std::string> repositoryPresets() {
    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(ZRV_SOURCE_PRESETS))
        if (e.path().extension() == ".zrvpreset") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

const clap_preset_discovery_factory_t *presetFactory() {
    return static_cast<const clap_preset_discovery_factory_t *>(
        clap_entry.get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
}

// A host's indexer: records what the provider declares.
struct FakeIndexer {
    clap_preset_discovery_indexer_t ix{};
    std::vector<std::string> extensions;
    std::vector<clap_preset_discovery_location_t> locations;
    std::vector<std::string> locationPaths;  // the strings stay valid only during the call

    FakeIndexer() {
        ix.clap_version = {1, 2, 2};
        ix.name = "test";
        ix.vendor = "test";
        ix.url = "";
        ix.version = "1";
        ix.indexer_data = this;
        ix.declare_filetype = [](const clap_preset_discovery_indexer_t *i, const clap_preset_discovery_filetype_t *t) {
            static_cast<FakeIndexer *>(i->indexer_data)->extensions.push_back(t->file_extension);
            return true;
        };
        ix.declare_location = [](const clap_preset_discovery_indexer_t *i, const clap_preset_discovery_location_t *l) {
            auto *me = static_cast<FakeIndexer *>(i->indexer_data);
            me->locations.push_back(*l);
            me->locationPaths.push_back(l->location ? l->location : "");
            return true;
        };
        ix.declare_soundpack = [](const clap_preset_discovery_indexer_t *, const clap_preset_discovery_soundpack_t *) {
            return true;
        };
        ix.get_extension = [](const clap_preset_discovery_indexer_t *, const char *) -> const void * { return nullptr; };
    }
};

// A host's metadata receiver for one file.
struct FakeReceiver {
    struct Preset {
        std::string name;
        bool keyIsNull = false;
        std::vector<std::string> ids;
        uint32_t flags = 0;
        std::vector<std::string> creators;
        std::string description;
    };
    clap_preset_discovery_metadata_receiver_t rx{};
    std::vector<Preset> presets;
    std::vector<std::pair<int32_t, std::string>> errors;

    static FakeReceiver &me(const clap_preset_discovery_metadata_receiver_t *r) {
        return *static_cast<FakeReceiver *>(r->receiver_data);
    }
    FakeReceiver() {
        rx.receiver_data = this;
        rx.on_error = [](const clap_preset_discovery_metadata_receiver_t *r, int32_t e, const char *m) {
            me(r).errors.push_back({e, m});
        };
        rx.begin_preset = [](const clap_preset_discovery_metadata_receiver_t *r, const char *name, const char *key) {
            me(r).presets.push_back({name, key == nullptr, {}, 0, {}, ""});
            return true;
        };
        rx.add_plugin_id = [](const clap_preset_discovery_metadata_receiver_t *r, const clap_universal_plugin_id_t *id) {
            me(r).presets.back().ids.push_back(std::string(id->abi) + ":" + id->id);
        };
        rx.set_soundpack_id = [](const clap_preset_discovery_metadata_receiver_t *, const char *) {};
        rx.set_flags = [](const clap_preset_discovery_metadata_receiver_t *r, uint32_t f) {
            me(r).presets.back().flags = f;
        };
        rx.add_creator = [](const clap_preset_discovery_metadata_receiver_t *r, const char *c) {
            me(r).presets.back().creators.push_back(c);
        };
        rx.set_description = [](const clap_preset_discovery_metadata_receiver_t *r, const char *d) {
            me(r).presets.back().description = d;
        };
        rx.set_timestamps = [](const clap_preset_discovery_metadata_receiver_t *, clap_timestamp, clap_timestamp) {};
        rx.add_feature = [](const clap_preset_discovery_metadata_receiver_t *, const char *) {};
        rx.add_extra_info = [](const clap_preset_discovery_metadata_receiver_t *, const char *, const char *) {};
    }
};

// A created and initialised provider, destroyed at the end of the scope.
struct ProviderRun {
    FakeIndexer indexer;
    const clap_preset_discovery_provider_t *p = nullptr;
    ProviderRun() {
        auto *f = presetFactory();
        p = f->create(f, &indexer.ix, f->get_descriptor(f, 0)->id);
        if (p) {
            EXPECT_TRUE(p->init(p));
        }
    }
    ~ProviderRun() {
        if (p) p->destroy(p);
    }
    FakeReceiver describe(const std::string &file, uint32_t kind = CLAP_PRESET_DISCOVERY_LOCATION_FILE) {
        FakeReceiver r;
        bool ok = p->get_metadata(p, kind, file.empty() ? nullptr : file.c_str(), &r.rx);
        EXPECT_EQ(ok, r.errors.empty()) << file;
        return r;
    }
};

// The host's preset-load callbacks.
struct PresetHost : FakeHost {
    clap_host_preset_load_t presetLoad{};
    std::vector<std::string> loaded;
    std::vector<std::string> failed;
    PresetHost() {
        presetLoad.on_error = [](const clap_host_t *h, uint32_t, const char *loc, const char *, int32_t,
                                 const char *msg) {
            static_cast<PresetHost *>(static_cast<FakeHost *>(h->host_data))
                ->failed.push_back(std::string(loc ? loc : "") + ": " + msg);
        };
        presetLoad.loaded = [](const clap_host_t *h, uint32_t kind, const char *loc, const char *key) {
            EXPECT_EQ(kind, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_LOCATION_FILE));
            EXPECT_EQ(key, nullptr);
            static_cast<PresetHost *>(static_cast<FakeHost *>(h->host_data))->loaded.push_back(loc);
        };
        host.get_extension = [](const clap_host_t *h, const char *id) -> const void * {
            auto *me = static_cast<PresetHost *>(static_cast<FakeHost *>(h->host_data));
            if (!std::strcmp(id, CLAP_EXT_PRESET_LOAD)) return &me->presetLoad;
            if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &me->params;
            return nullptr;
        };
    }
};

std::string saved(const Instance &in) {
    OStream o;
    EXPECT_TRUE(in.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(in.p, &o.s));
    return o.data;
}

bool loadByLocation(const Instance &in, const std::string &file) {
    auto *pl = in.ext<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
    return pl->from_location(in.p, CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), nullptr);
}

std::string exeDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    return fs::path(std::string(buf, static_cast<size_t>(n))).parent_path().string();
}

// XDG_DATA_HOME pointed at a scratch folder for the scope.
struct ScratchDataHome {
    fs::path dir;
    std::string old;
    bool had = false;
    ScratchDataHome() {
        char tmpl[] = "/tmp/zrv-presets-XXXXXX";
        dir = mkdtemp(tmpl);
        if (const char *v = std::getenv("XDG_DATA_HOME")) {
            had = true;
            old = v;
        }
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    ~ScratchDataHome() {
        if (had)
            setenv("XDG_DATA_HOME", old.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        fs::remove_all(dir);
    }
};

}  // namespace

TEST(Presets, TheRepositoryHoldsAboutADozenNamedStartingPoints) {
    const auto files = repositoryPresets();
    ASSERT_GE(files.size(), 10u);
    ASSERT_LE(files.size(), 16u);
    std::set<std::string> names;
    std::set<double> speaker, channel, crunch, bright;
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        const std::string text = readFile(f);
        shell::StateValues v;
        ASSERT_TRUE(shell::parseStateText(text, v));
        const shell::PresetInfo info = shell::presetInfo(text, f);
        EXPECT_FALSE(info.description.empty());
        EXPECT_TRUE(names.insert(info.name).second) << "twice: " << info.name;
        // Every parameter of the sound written out (the host's Bypass and the
        // gate belong to the player's rig), none beyond its range, no learned
        // input peak.
        for (int id = 0; id < shell::NP; ++id) {
            std::string line = "\n";  // (in steps: GCC 12 warns wrongly about "\n" + string)
            line += std::to_string(id) + "=";
            EXPECT_EQ(text.find(line) != std::string::npos, !shell::isRigParam(id)) << "id " << id;
        }
        EXPECT_EQ(text.find("\n999="), std::string::npos);
        for (int id = 0; id < shell::NP; ++id) EXPECT_EQ(v.param[id], shell::clampParam(id, v.param[id]));
        speaker.insert(v.param[shell::P_SPEAKER]);
        channel.insert(v.param[shell::P_CHANNEL]);
        crunch.insert(v.param[shell::P_CRUNCH]);
        bright.insert(v.param[shell::P_BRIGHT]);
    }
    for (const char *want : {"Clean", "Edge of Break-up", "Crunch", "Classic Rock Rhythm", "Lead", "High Gain Crunch",
                             "Bright Jazz Clean"})
        EXPECT_EQ(names.count(want), 1u) << want;
    // Both channels, both crunch and bright positions, with and without the speaker filter.
    for (auto *s : {&speaker, &channel, &crunch, &bright}) EXPECT_EQ(*s, (std::set<double>{0.0, 1.0}));
}

TEST(Presets, FactoryAndProviderDescribeEveryInstalledPreset) {
    auto *f = presetFactory();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(clap_entry.get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT), f);
    ASSERT_EQ(f->count(f), 1u);
    EXPECT_EQ(f->get_descriptor(f, 1), nullptr);
    const auto *d = f->get_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, "com.quillfen.zrv100.presets");
    EXPECT_STREQ(d->vendor, "quillfen");
    EXPECT_NE(std::string(d->name).find("ZRV-100"), std::string::npos);
    FakeIndexer idx;
    EXPECT_EQ(f->create(f, &idx.ix, "com.example.other"), nullptr);
    EXPECT_EQ(f->create(f, nullptr, d->id), nullptr);

    ScratchDataHome home;  // no user folder: only the factory presets
    ProviderRun run;
    ASSERT_NE(run.p, nullptr);
    EXPECT_EQ(run.p->desc, d);
    EXPECT_EQ(run.indexer.extensions, std::vector<std::string>{"zrvpreset"});
    // Each preset of the folder beside the program the shell was loaded
    // from, in order, as a file location of its own.
    const std::string folder = fs::canonical(exeDir() + "/zrv-presets").string();
    ASSERT_EQ(run.indexer.locations.size(), repositoryPresets().size());
    std::vector<std::string> files;
    for (size_t i = 0; i < run.indexer.locations.size(); ++i) {
        const auto &loc = run.indexer.locations[i];
        EXPECT_EQ(loc.kind, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_LOCATION_FILE));
        EXPECT_EQ(loc.flags, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));
        const fs::path file = run.indexer.locationPaths[i];
        EXPECT_EQ(file.parent_path().string(), folder);
        EXPECT_EQ(file.filename(), fs::path(repositoryPresets()[i]).filename());
        files.push_back(file.string());
    }
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        FakeReceiver r = run.describe(file);
        ASSERT_EQ(r.presets.size(), 1u);
        const auto &p = r.presets[0];
        const shell::PresetInfo info = shell::presetInfo(readFile(file), file);
        EXPECT_EQ(p.name, info.name);
        EXPECT_EQ(p.description, info.description);
        EXPECT_TRUE(p.keyIsNull);
        EXPECT_EQ(p.ids, std::vector<std::string>{"clap:com.quillfen.zrv100"});
        EXPECT_EQ(p.flags, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));
        EXPECT_EQ(p.creators, std::vector<std::string>{"quillfen"});
    }
}

TEST(Presets, UserFolderAndFilesThatAreNoPresets) {
    ScratchDataHome home;
    const fs::path user = home.dir / "zrv100" / "presets";
    fs::create_directories(user);
    std::ofstream(user / "mine.zrvpreset") << "2=7\n8=0\n";  // no header: named after the file
    std::ofstream(user / "noise.zrvpreset") << std::string("\x01\x02\x03", 3);
    ProviderRun run;
    // The player's one preset after the factory's; the noise is none.
    ASSERT_EQ(run.indexer.locations.size(), repositoryPresets().size() + 1);
    EXPECT_EQ(run.indexer.locations.back().flags, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_IS_USER_CONTENT));
    EXPECT_EQ(run.indexer.locationPaths.back(), (user / "mine.zrvpreset").string());

    FakeReceiver mine = run.describe((user / "mine.zrvpreset").string());
    ASSERT_EQ(mine.presets.size(), 1u);
    EXPECT_EQ(mine.presets[0].name, "mine");
    EXPECT_EQ(mine.presets[0].flags, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_IS_USER_CONTENT));
    EXPECT_TRUE(mine.presets[0].creators.empty());

    FakeReceiver noise = run.describe((user / "noise.zrvpreset").string());
    EXPECT_TRUE(noise.presets.empty());
    ASSERT_EQ(noise.errors.size(), 1u);
    EXPECT_EQ(noise.errors[0].first, 0);
    FakeReceiver missing = run.describe((user / "gone.zrvpreset").string());
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_EQ(missing.errors[0].first, ENOENT);
    FakeReceiver folder = run.describe(user.string());
    EXPECT_EQ(folder.errors.size(), 1u);
    FakeReceiver inside = run.describe("", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
    EXPECT_EQ(inside.errors.size(), 1u);
}

// A player's folder as it may be: links back up the tree, a linked folder
// from elsewhere, files that are no presets. The walk enters each folder
// once, looks at a bounded number of entries, and the one listing is what
// both preset discovery and Program Change offer.
TEST(Presets, AHostileUserFolderIsListedOnceAndTheSameEverywhere) {
    ScratchDataHome home;
    const fs::path user = home.dir / "zrv100" / "presets", elsewhere = home.dir / "elsewhere";
    fs::create_directories(user / "Live");
    fs::create_directories(elsewhere);
    std::ofstream(user / "a.zrvpreset") << "0=1\n";
    std::ofstream(user / "Live" / "b.zrvpreset") << "0=2\n";
    std::ofstream(elsewhere / "c.zrvpreset") << "0=3\n";
    std::ofstream(user / "empty.zrvpreset");
    std::ofstream(user / "blank.zrvpreset") << "# name: Blank\n\n \r\n";
    fs::create_directory_symlink(elsewhere, user / "Linked");
    for (int k = 0; k < 10; ++k) fs::create_directory_symlink(".", user / ("loop" + std::to_string(k)));
    fs::create_directory_symlink("..", user / "Live" / "up");

    size_t visited = 0;
    const auto list = shell::listPresets(shell::factoryPresetDir(), user.string(), &visited);
    std::vector<std::string> mine;
    for (const auto &e : list)
        if (!e.factory) mine.push_back(fs::path(e.path).filename().string());
    EXPECT_EQ(mine, (std::vector<std::string>{"a.zrvpreset", "c.zrvpreset", "b.zrvpreset"}));  // Linked, then Live
    // Every entry of every real folder at most once: the factory's, the
    // player's three folders (with their "." and ".." entries).
    EXPECT_LE(visited, repositoryPresets().size() + 40) << visited;

    ProviderRun run;
    std::vector<std::string> paths;
    for (const auto &e : list) paths.push_back(e.path);
    EXPECT_EQ(run.indexer.locationPaths, paths);
    Rig r;  // an instance's creation lists the presets: no more is looked at there
    EXPECT_EQ(r.pl.presets.visited, visited);
    ASSERT_EQ(r.pl.presets.list.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(r.pl.presets.list[i].path, list[i].path);
}

// What a preset that cannot be loaded is refused with: a reason that names
// what is wrong, which the host hears through its preset-load extension.
TEST(Presets, RefusedPresetsSayWhy) {
    ScratchDataHome home;
    const fs::path dir = home.dir;
    const std::string fifo = (dir / "pipe.zrvpreset").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(dir / "big.zrvpreset") << "0=1\n" << std::string(70000, '#');
    std::ofstream(dir / "empty.zrvpreset");
    std::ofstream(dir / "blank.zrvpreset") << "\n  \t\r\n";
    std::ofstream(dir / "comments.zrvpreset") << "# name: Nothing\n# description: no lines\n";
    std::ofstream(dir / "noise.zrvpreset") << "<preset/>\n";
    struct Case {
        std::string path, reason;
    } cases[] = {
        {fifo, "no regular file"},
        {"/dev/zero", "no regular file"},
        {dir.string(), "is a folder"},
        {(dir / "big.zrvpreset").string(), "larger than the 64 KiB"},
        {(dir / "empty.zrvpreset").string(), "holds no setting"},
        {(dir / "blank.zrvpreset").string(), "holds no setting"},
        {(dir / "comments.zrvpreset").string(), "holds no setting"},
        {(dir / "noise.zrvpreset").string(), "no ZRV-100 preset"},
        {(dir / "gone.zrvpreset").string(), std::strerror(ENOENT)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::string text, why;
        int err = 0;
        EXPECT_FALSE(shell::readPresetFile(c.path, text, err, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        PresetHost h;
        Instance in(&h.host);
        const std::string before = saved(in);
        EXPECT_FALSE(loadByLocation(in, c.path));
        ASSERT_EQ(h.failed.size(), 1u);
        EXPECT_NE(h.failed[0].find(c.reason), std::string::npos) << h.failed[0];
        EXPECT_EQ(saved(in), before);
    }
}

// A preset loaded by location is the same state as its file through state.load.
TEST(Presets, LoadedByLocationEqualsTheFileThroughStateLoad) {
    for (const std::string &file : repositoryPresets()) {
        SCOPED_TRACE(file);
        PresetHost h1;
        Instance byLocation(&h1.host);
        ASSERT_TRUE(loadByLocation(byLocation, file));
        EXPECT_EQ(h1.loaded, std::vector<std::string>{file});
        EXPECT_TRUE(h1.failed.empty());
        EXPECT_EQ(h1.rescans, 1);

        FakeHost h2;
        Instance byState(&h2.host);
        IStream s(readFile(file));
        ASSERT_TRUE(byState.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(byState.p, &s.s));
        EXPECT_EQ(saved(byLocation), saved(byState));
        EXPECT_NE(saved(byLocation), saved(Instance(&h2.host)));  // and it is no default state

        // Browsing presets while bypassed keeps the plug-in bypassed, the
        // gate as the player set it for their guitar, and their cabinet.
        shell::Plugin &bl = *shell::self(byLocation.p);
        bl.param[shell::P_BYPASS] = 1;
        bl.param[shell::P_GATE] = 1;
        bl.param[shell::P_GATE_THRESHOLD] = -48;
        bl.param[shell::P_GATE_RELEASE] = 200;
        bl.param[shell::P_IR] = 1;
        bl.param[shell::P_IR_LEVEL] = -7;
        bl.cab.path = "/their/cabinet.wav";
        bl.cab.normalise = false;
        ASSERT_TRUE(loadByLocation(byLocation, file));
        EXPECT_EQ(bl.param[shell::P_BYPASS].load(), 1);
        EXPECT_EQ(bl.param[shell::P_GATE].load(), 1);
        EXPECT_EQ(bl.param[shell::P_GATE_THRESHOLD].load(), -48);
        EXPECT_EQ(bl.param[shell::P_GATE_RELEASE].load(), 200);
        EXPECT_EQ(bl.param[shell::P_IR].load(), 1);
        EXPECT_EQ(bl.param[shell::P_IR_LEVEL].load(), -7);
        EXPECT_EQ(bl.cab.path, "/their/cabinet.wav");
        EXPECT_FALSE(bl.cab.normalise);
        bl.cab.path.clear();
        bl.cab.normalise = true;
    }
    // The compatibility id names the same extension.
    FakeHost h;
    Instance in(&h.host);
    EXPECT_EQ(in.p->get_extension(in.p, CLAP_EXT_PRESET_LOAD_COMPAT), in.p->get_extension(in.p, CLAP_EXT_PRESET_LOAD));
}

TEST(Presets, AFailedLoadChangesNothingAndTellsTheHost) {
    PresetHost h;
    Instance in(&h.host);
    auto *pl = in.ext<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
    shell::self(in.p)->param[2] = 7.5;
    const std::string before = saved(in);
    EXPECT_FALSE(loadByLocation(in, "/nonexistent/x.zrvpreset"));
    EXPECT_FALSE(pl->from_location(in.p, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "Clean"));
    EXPECT_FALSE(pl->from_location(in.p, CLAP_PRESET_DISCOVERY_LOCATION_FILE, nullptr, nullptr));
    EXPECT_FALSE(loadByLocation(in, ZRV_SOURCE_PRESETS));  // a folder
    EXPECT_EQ(h.failed.size(), 4u);
    EXPECT_TRUE(h.loaded.empty());
    EXPECT_EQ(saved(in), before);
}

// Each preset plays: a guitar clip through it comes out finite and audible.
TEST(Presets, EachPresetRendersTheClipToFiniteSound) {
    const auto clip = guitarClip(48000, 1.0);
    for (const std::string &file : repositoryPresets()) {
        SCOPED_TRACE(file);
        Rig r;
        ASSERT_TRUE(loadByLocation(r.in, file));
        ASSERT_TRUE(r.activate(48000, 256));
        const auto y = r.runMono(clip);
        float peak = 0;
        for (float v : y) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_GT(rms(y), 0.003) << "silent";  // -50 dBFS
        EXPECT_LT(peak, 1.0f) << "clips";
    }
}
