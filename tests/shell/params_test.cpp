#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fake_host.h"
#include "shell/params.h"
#include "zrv/inside.h"
#include "shell/plugin.h"
#include "zrv/parts.h"

using namespace testhost;

namespace {

std::string v2t(const clap_plugin_params_t *pp, const clap_plugin_t *p, uint32_t id, double v) {
    char buf[256];
    EXPECT_TRUE(pp->value_to_text(p, id, v, buf, sizeof buf));
    return buf;
}

double t2v(const clap_plugin_params_t *pp, const clap_plugin_t *p, uint32_t id, const char *text) {
    double v = -12345;
    EXPECT_TRUE(pp->text_to_value(p, id, text, &v));
    return v;
}

struct ParamFixture : ::testing::Test {
    FakeHost h;
    Instance in{&h.host};
    const clap_plugin_params_t *pp = in.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    shell::Plugin &pl = *shell::self(in.p);
};

}  // namespace

TEST_F(ParamFixture, InfoAndDefaults) {
    ASSERT_EQ(pp->count(in.p), 36u);
    const double defaults[36] = {5, 5, 5, 5, 5, 3, 3, 5, 1, 0, 0, 100, 1, 0, 0, 1, 0, 0,
                                 0, 0, 0, -60, 80, 0, 0, 0, 0, 0, 0, 0, 0, 100, 100, 0, 1, 1};
    for (uint32_t i = 0; i < 36; ++i) {
        ASSERT_NE(shell::PD[i].name, nullptr) << i;  // a row left out of the table
        clap_param_info_t info;
        ASSERT_TRUE(pp->get_info(in.p, i, &info));
        EXPECT_EQ(info.id, i);
        EXPECT_STREQ(info.module, "Zorvane ZRV-100");
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_EQ(info.default_value, defaults[i]);
        // Stepped, automatable and a list for choices (Bypass flagged as the
        // host's bypass too), automatable and modulatable for the rest.
        EXPECT_EQ(info.flags, i == shell::P_BYPASS ? 0x10031u : shell::PD[i].names ? 0x10021u : 0x420u) << i;
        double v;
        ASSERT_TRUE(pp->get_value(in.p, i, &v));
        EXPECT_EQ(v, defaults[i]) << i;
    }
    clap_param_info_t info;
    info.id = 77;
    EXPECT_FALSE(pp->get_info(in.p, 36, &info));
    EXPECT_EQ(info.id, 77u);
    double v = -1;
    EXPECT_FALSE(pp->get_value(in.p, 36, &v));
    char buf[8];
    EXPECT_FALSE(pp->value_to_text(in.p, 36, 0, buf, sizeof buf));
    EXPECT_FALSE(pp->text_to_value(in.p, 36, "1", &v));

    // The inside's parameters, appended after the power rate: names and
    // ranges as hosts list them.
    struct Row {
        uint32_t id;
        const char *name;
        double min, max;
        int choices;  // 0: continuous
    } rows[] = {
        {26, "Preamp tubes", 0, 4, 5},  {27, "V1 tube", 0, 5, 6},        {28, "Power tubes", 0, 3, 4},
        {29, "Bias", -15, 10, 0},       {30, "Rectifier", 0, 1, 2},      {31, "Sag", 25, 400, 0},
        {32, "Mains", 90, 110, 0},      {33, "Negative feedback", 0, 2, 3}, {34, "Output tap", 0, 2, 3},
        {35, "Speaker load", 0, 2, 3},
    };
    for (const Row &r : rows) {
        ASSERT_TRUE(pp->get_info(in.p, r.id, &info));
        EXPECT_STREQ(info.name, r.name);
        EXPECT_EQ(info.min_value, r.min) << r.id;
        EXPECT_EQ(info.max_value, r.max) << r.id;
        EXPECT_EQ(shell::PD[r.id].count, r.choices) << r.id;
    }
}

TEST_F(ParamFixture, TextFormsRoundTripForEveryParameter) {
    for (uint32_t id = 0; id < shell::NP; ++id) {
        const shell::ParamDef &d = shell::PD[id];
        int steps = d.names ? d.count - 1 : 7;
        for (int k = 0; k <= steps; ++k) {
            double v = d.names ? k : d.min + (d.max - d.min) * k / steps;
            std::string text = v2t(pp, in.p, id, v);
            double back = t2v(pp, in.p, id, text.c_str());
            // Continuous values print with one decimal (mV, ms and per cent with none).
            const bool whole = id == 11 || id == shell::P_GATE_RELEASE || id == shell::P_SAG || id == shell::P_MAINS;
            double tol = d.names ? 0 : (whole ? 0.5 : 0.05);
            EXPECT_NEAR(back, v, tol) << id << " " << text;
        }
    }
}

TEST_F(ParamFixture, TextFormCases) {
    struct Case {
        uint32_t id;
        double v;
        const char *text;
    } cases[] = {
        {8, 0.4, "Normal"},  {8, 0.6, "Overdrive"},          {12, 7, "4x"},
        {12, -3, "1x"},      {12, 0.5, "2x"},                {13, 0, "+0.0 dB"},
        {13, -36, "-36.0 dB"}, {11, 100, "100 mV (-20.8 dBu)"}, {11, 5000, "5000 mV (+13.2 dBu)"},
        {2, 7.25, "7.2"},    {17, 2, "FX send (before V4B and tone stack)"},
        {20, 1, "On"},       {21, -60, "-60.0 dBFS"},        {22, 80, "80 ms"},
        {23, 1, "On"},       {24, -6, "-6.0 dB"},            {24, 12, "+12.0 dB"},
        {26, 3, "12AY7"},    {27, 0, "As the others"},       {27, 1, "12AX7"},
        {28, 2, "6550/KT88"}, {29, 0, "+0.0 V"},             {29, 2.5, "+2.5 V (hotter)"},
        {29, -15, "-15.0 V (colder)"}, {30, 1, "Tube (GZ34)"}, {31, 100, "100 %"},
        {32, 90, "90 %"},    {33, 2, "None"},                {34, 0, "4 \xce\xa9"},
        {35, 2, "16 \xce\xa9"},
    };
    for (auto &c : cases) EXPECT_EQ(v2t(pp, in.p, c.id, c.v), c.text) << c.id << " " << c.v;

    EXPECT_EQ(t2v(pp, in.p, 17, "FX send (before V4B and tone stack)"), 2);
    EXPECT_EQ(t2v(pp, in.p, 17, "2"), 2);
    EXPECT_EQ(t2v(pp, in.p, 13, "+3.0 dB"), 3.0);
    EXPECT_EQ(t2v(pp, in.p, 11, "250 mV (-12.8 dBu)"), 250);
    EXPECT_EQ(t2v(pp, in.p, 12, "9"), 9);  // not clamped here
    EXPECT_EQ(t2v(pp, in.p, 13, " -80 dB"), -80);
    EXPECT_EQ(t2v(pp, in.p, 29, "+2.5 V (hotter)"), 2.5);
    EXPECT_EQ(t2v(pp, in.p, 31, "250 %"), 250);
    // A tap or load typed as its impedance, or as the choice's index.
    EXPECT_EQ(t2v(pp, in.p, 34, "16"), 2);
    EXPECT_EQ(t2v(pp, in.p, 35, "8 ohm"), 1);
    EXPECT_EQ(t2v(pp, in.p, 35, "4 \xce\xa9"), 0);
    EXPECT_EQ(t2v(pp, in.p, 34, "2"), 2);
    EXPECT_EQ(t2v(pp, in.p, 28, "el34"), 1);
    EXPECT_EQ(t2v(pp, in.p, 28, "6550"), 2);  // not the number, clamped to the last choice
    EXPECT_EQ(t2v(pp, in.p, 28, "kt88"), 2);
    EXPECT_EQ(t2v(pp, in.p, 26, "5751"), 1);

    // Typed text: blanks around it and the case of a choice name do not matter.
    struct Typed {
        uint32_t id;
        const char *text;
        double v;
    } typed[] = {
        {14, " Peak of your playing (auto)", 0}, {14, "0 dBFS (fixed, before this version)\t", 1},
        {19, "on", 1},                            {19, "OFF", 0},
        {16, "  On  ", 1},                        {8, "normal", 0},
        {8, "OVERDRIVE", 1},                      {10, "bright\n", 1},
        {12, " 4X ", 2},                          {15, "same as live", 0},
        {13, "\t+3.0 dB ", 3},                    {2, " 7.5\r\n", 7.5},
    };
    for (auto &t : typed) EXPECT_EQ(t2v(pp, in.p, t.id, t.text), t.v) << t.id << " '" << t.text << "'";

    // Neither a choice name nor a finite number: a failure, and the host's
    // value stays as it was (no silent 0, no NaN or Inf handed over).
    struct Bad {
        uint32_t id;
        const char *text;
    } bad[] = {
        {13, "nan"}, {13, "NaN dB"}, {13, "inf"},  {13, "-infinity"}, {11, "garbage"}, {13, "loud"},
        {13, ""},    {13, "   "},    {13, "1e999"}, {13, "dB 3"},     {17, "Speaker"}, {8, "norm"},
        {13, "on"},  {2, "Off"},     {19, "maybe"}, {19, " "},
    };
    for (auto &b : bad) {
        double v = -12345;
        EXPECT_FALSE(pp->text_to_value(in.p, b.id, b.text, &v)) << b.id << " '" << b.text << "'";
        EXPECT_EQ(v, -12345) << b.text;
    }

    char small[5];
    ASSERT_TRUE(pp->value_to_text(in.p, 17, 0, small, sizeof small));
    EXPECT_STREQ(small, "Spea");
}

TEST_F(ParamFixture, HostEventsAreClampedAndFiltered) {
    InEvents ev;
    ev.param(13, 100);
    ev.param(0, -4);
    ev.param(3, 7.5);
    ev.param(19, 1);             // no such parameter
    ev.param(4, 9, 1);           // another event space
    ev.param(5, std::nan(""));  // never stored
    pl.paramsDirty = false;
    pp->flush(in.p, ev.get(), nullptr);
    EXPECT_EQ(pl.param[13].load(), 24);
    EXPECT_EQ(pl.param[0].load(), 0);
    EXPECT_EQ(pl.param[3].load(), 7.5);
    EXPECT_EQ(pl.param[4].load(), 5);
    EXPECT_EQ(pl.param[5].load(), 3);
    EXPECT_TRUE(pl.paramsDirty.load());
    EXPECT_EQ(h.callbacks, 0);  // inactive: no factor job to ask for
}

TEST_F(ParamFixture, EditorChangesReachTheHostInsideGestures) {
    using E = OutEvents::Ev;
    OutEvents out;
    // Unchanged value: nothing queued, no flush asked.
    shell::setParam(pl, 3, 5.0);
    EXPECT_EQ(h.flushes, 0);
    pp->flush(in.p, nullptr, &out.list);
    EXPECT_TRUE(out.got.empty());

    // Outside a gesture a change is wrapped in one.
    shell::setParam(pl, 3, 6.0);
    EXPECT_EQ(h.flushes, 1);
    pp->flush(in.p, nullptr, &out.list);
    EXPECT_EQ(out.got, (std::vector<E>{{1, 3, 0, 0}, {0, 3, 6.0, 0}, {2, 3, 0, 0}}));
    EXPECT_EQ(out.got[0].size, 20u);
    EXPECT_EQ(out.got[1].size, 56u);

    // Inside its own gesture: one value; inside another's: a full gesture, the other stays open.
    out.got.clear();
    shell::gesture(pl, 3, true);
    shell::setParam(pl, 3, 7.0);
    shell::gesture(pl, 5, true);  // closes 3
    shell::setParam(pl, 3, 8.0);
    shell::setParam(pl, 5, 20.0);  // clamped to 10
    shell::gesture(pl, 4, false);  // not open: ignored
    int flushesBefore = h.flushes;
    shell::gesture(pl, 4, false);
    EXPECT_EQ(h.flushes, flushesBefore);
    shell::gesture(pl, 5, false);
    shell::gesture(pl, -1, true);
    shell::gesture(pl, shell::NP, true);
    pp->flush(in.p, nullptr, &out.list);
    EXPECT_EQ(out.got, (std::vector<E>{{1, 3, 0, 0},
                                       {0, 3, 7.0, 0},
                                       {2, 3, 0, 0},
                                       {1, 5, 0, 0},
                                       {1, 3, 0, 0},
                                       {0, 3, 8.0, 0},
                                       {2, 3, 0, 0},
                                       {0, 5, 10.0, 0},
                                       {2, 5, 0, 0}}));
    EXPECT_EQ(pl.gestureParam, -1);

    // A null output list drops what is queued.
    out.got.clear();
    shell::setParam(pl, 2, 1.0);
    pp->flush(in.p, nullptr, nullptr);
    pp->flush(in.p, nullptr, &out.list);
    EXPECT_TRUE(out.got.empty());
}

TEST_F(ParamFixture, DerivedViews) {
    InEvents ev;
    ev.param(0, 2);
    ev.param(1, 8);
    ev.param(8, 0.3);
    ev.param(18, 0.7);
    ev.param(11, 250);
    ev.param(13, -6);
    pp->flush(in.p, ev.get(), nullptr);
    zrv::Setting s = pl.target();
    EXPECT_DOUBLE_EQ(s.preampNormal, 0.2);
    EXPECT_DOUBLE_EQ(s.preampOverdrive, 0.8);
    EXPECT_DOUBLE_EQ(s.masterOverdrive, 0.3);
    EXPECT_EQ(s.overdrive, 0);
    EXPECT_EQ(s.bassMod, 1);
    shell::Vals cv = pl.circuitVals();
    EXPECT_EQ(cv[0], 2);
    EXPECT_EQ(cv[11], 0);
    EXPECT_EQ(cv[13], 0);
    EXPECT_EQ(cv[14], 0);
    EXPECT_EQ(cv[15], 0);
    EXPECT_EQ(cv[16], 0);

    struct Case {
        double live, off;
        bool offline;
        int want;
    } cases[] = {{0, 0, true, 1}, {1, 0, true, 2}, {2, 0, false, 4}, {1.6, 0, false, 4}, {1, 1, false, 2},
                 {1, 1, true, 8}, {0, 2, true, 16}, {0, 2, false, 1}, {-1, 0.4, true, 1}};
    for (auto &c : cases) {
        pl.param[12] = c.live;
        pl.param[15] = c.off;
        pl.offline = c.offline;
        EXPECT_EQ(pl.cfgWant(), c.want) << c.live << " " << c.off << " " << c.offline;
    }
}

// The inside's parameters map into the setting (the default values are the
// stock amplifier's, exactly), and its choices into the engines' form,
// whatever the factor and offline rate.
TEST_F(ParamFixture, InsideIntoSettingAndForm) {
    const zrv::Setting stock = pl.target();
    EXPECT_TRUE(zrv::sameAll(stock, zrv::Setting{}));
    EXPECT_EQ(pl.insideKey(), 0);

    InEvents ev;
    ev.param(26, 2);    // 12AT7
    ev.param(27, 5);    // V1 a 12AU7
    ev.param(28, 1);    // EL34
    ev.param(29, -7.5);
    ev.param(30, 1);    // tube rectifier
    ev.param(31, 250);
    ev.param(32, 95);
    ev.param(33, 2);    // no feedback
    ev.param(34, 2);    // 16 ohm tap
    ev.param(35, 0);    // 4 ohm load
    pp->flush(in.p, ev.get(), nullptr);
    const zrv::Setting s = pl.target();
    EXPECT_EQ(s.inside.preampTube, zrv::TUBE_12AT7);
    EXPECT_EQ(s.inside.v1Tube, zrv::TUBE_12AU7);
    EXPECT_EQ(s.inside.v1(), zrv::TUBE_12AU7);
    EXPECT_EQ(s.inside.powerTube, zrv::TUBE_EL34);
    EXPECT_EQ(s.bias, -7.5);
    EXPECT_EQ(s.inside.rectifier, zrv::RECT_TUBE);
    EXPECT_DOUBLE_EQ(s.sag, 2.5);
    EXPECT_DOUBLE_EQ(s.mains, 0.95);
    EXPECT_EQ(s.inside.feedback, zrv::NFB_NONE);
    EXPECT_EQ(s.inside.tapOhms, 16);
    EXPECT_EQ(s.inside.loadOhms, 4);
    // Bias, sag and mains are knobs of the circuit: the switches' and the
    // knobs' path, no rebuild of their own.
    EXPECT_EQ(pl.circuitVals()[29], -7.5);

    const int key = zrv::insideKey(s.inside);
    EXPECT_EQ(pl.insideKey(), key);
    struct Case {
        double live, rate, off;
        bool offline;
        int factor;
        bool powerAtHost;
    } cases[] = {{0, 0, 0, false, 1, false}, {1, 0, 0, false, 2, false}, {2, 1, 0, false, 4, true},
                 {1, 1, 2, true, 16, false}, {1, 0, 0, true, 2, false}};
    for (const Case &c : cases) {
        pl.param[12] = c.live;
        pl.param[25] = c.rate;
        pl.param[15] = c.off;
        pl.offline = c.offline;
        const int form = pl.cfgWant();
        EXPECT_EQ(shell::formFactor(form), c.factor) << c.live << " " << c.offline;
        EXPECT_EQ(shell::formPowerAtHostRate(form), c.powerAtHost) << c.live << " " << c.offline;
        EXPECT_EQ(shell::formInsideKey(form), key);
        EXPECT_EQ(shell::formInside(form), s.inside);
    }
}

// Every inside has its own code and reads back from the form it names.
TEST(Form, EveryInsideRoundTrips) {
    for (int pre = 0; pre < zrv::PREAMP_TUBE_COUNT; ++pre)
        for (int v1 = -1; v1 < zrv::PREAMP_TUBE_COUNT; ++v1)
            for (int pow = 0; pow < zrv::POWER_TUBE_COUNT; ++pow)
                for (int rect = 0; rect < 2; ++rect)
                    for (int nfb = 0; nfb < 3; ++nfb)
                        for (int tap : {4, 8, 16})
                            for (int load : {4, 8, 16}) {
                                zrv::Inside in;
                                in.preampTube = static_cast<uint8_t>(pre);
                                in.v1Tube = static_cast<int8_t>(v1);
                                in.powerTube = static_cast<uint8_t>(pow);
                                in.rectifier = static_cast<uint8_t>(rect);
                                in.feedback = static_cast<uint8_t>(nfb);
                                in.tapOhms = static_cast<uint8_t>(tap);
                                in.loadOhms = static_cast<uint8_t>(load);
                                for (int f : {1, 2, 4, 16}) {
                                    const int form = shell::formKey(f, f == 4, zrv::insideKey(in));
                                    ASSERT_EQ(shell::formInside(form), in) << form;
                                    ASSERT_EQ(shell::formFactor(form), f);
                                    ASSERT_EQ(shell::formPowerAtHostRate(form), f == 4);
                                }
                            }
}
