// Buses and parameters as a host sees them through the component and the
// edit controller.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixture.h"

using namespace vhost;

TEST(Buses, OneStereoMainBusEachWayThatCanTurnMono) {
    Instance in;
    ASSERT_TRUE(in.comp);
    EXPECT_EQ(in.comp->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(in.comp->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(in.comp->getBusCount(kEvent, kInput), 1);  // MIDI in, for the note port
    EXPECT_EQ(in.comp->getBusCount(kEvent, kOutput), 0);
    BusInfo b{};
    ASSERT_EQ(in.comp->getBusInfo(kAudio, kOutput, 0, b), kResultOk);
    EXPECT_EQ(b.channelCount, 2);
    EXPECT_EQ(b.busType, kMain);
    EXPECT_EQ(b.direction, kOutput);
    EXPECT_EQ(in.comp->getBusInfo(kAudio, kOutput, 1, b), kInvalidArgument);
    ASSERT_EQ(in.comp->getBusInfo(kEvent, kInput, 0, b), kResultOk);
    EXPECT_EQ(b.mediaType, kEvent);
    EXPECT_EQ(b.channelCount, 16);
    EXPECT_EQ(in.comp->activateBus(kEvent, kInput, 0, 1), kResultOk);
    EXPECT_EQ(in.comp->getBusInfo(kEvent, kInput, 1, b), kInvalidArgument);
    EXPECT_EQ(in.comp->getBusInfo(kEvent, kOutput, 0, b), kInvalidArgument);

    SpeakerArrangement arr = 0;
    ASSERT_EQ(in.proc->getBusArrangement(kInput, 0, arr), kResultOk);
    EXPECT_EQ(arr, kArrStereo);

    SpeakerArrangement mono = kArrMono, stereo = kArrStereo, five = 0x3F;
    EXPECT_EQ(in.proc->setBusArrangements(&five, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(in.proc->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
    ASSERT_EQ(in.comp->getBusInfo(kAudio, kInput, 0, b), kResultOk);
    EXPECT_EQ(b.channelCount, 1);
    ASSERT_EQ(in.proc->getBusArrangement(kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, kArrMono);
    EXPECT_EQ(in.proc->setBusArrangements(&stereo, 2, &stereo, 1), kResultFalse);  // two input buses asked for
    EXPECT_EQ(in.proc->setBusArrangements(nullptr, 1, &stereo, 1), kInvalidArgument);

    EXPECT_EQ(in.proc->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(in.proc->canProcessSampleSize(kSample64), kResultFalse);  // the plug-in's ports are 32-bit only
    EXPECT_EQ(in.setup(256, kRealtime, 48000, kSample64), kInvalidArgument);
}

TEST(Params, TitlesStepsDefaultsAndTexts) {
    Instance in;
    ASSERT_TRUE(in.ctrl);
    ASSERT_EQ(in.ctrl->getParameterCount(), 36 + 1);  // and the program change, last
    {
        // Hosts store the program change by its id, whatever the plug-in
        // appends: its index moves behind the new parameters, its id stays.
        ParameterInfo program{};
        ASSERT_EQ(in.ctrl->getParameterInfo(36, program), kResultOk);
        EXPECT_TRUE(program.flags & ParameterInfo::kIsProgramChange);
        EXPECT_EQ(program.id, 0x50524F47u);
    }

    struct Case {
        const char *title;
        int32 steps;
        double defaultNorm;
        double norm;            // a value to show
        const char *text;       // the plug-in's own text of it
    };
    const Case cases[] = {
        {"Bass", 0, 0.5, 0.75, "7.5"},
        {"Channel", 1, 1.0, 0.0, "Normal"},
        {"Oversampling (distortion)", 2, 0.5, 1.0, "4x"},
        {"Output level (dB)", 0, 0.6, 0.5, "-6.0 dB"},
        {"Signal tap", 2, 0.0, 0.4, "After preamp (phase inverter grid, power amp not computed)"},
        {"Bypass", 1, 0.0, 1.0, "On"},
        {"Power section rate", 1, 0.0, 1.0, "Host rate (economy)"},
        {"Power tubes", 3, 0.0, 1.0, "5881"},
        {"V1 tube", 5, 0.0, 0.5, "12AT7"},
        {"Bias", 0, 0.6, 0.2, "-10.0 V (colder)"},
        {"Sag", 0, 0.2, 0.6, "250 %"},
        {"Mains", 0, 0.5, 0.0, "90 %"},
        {"Speaker load", 2, 0.5, 1.0, "16 \xce\xa9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        int32 i = in.paramIndexByTitle(c.title);
        ASSERT_GE(i, 0);
        ParameterInfo info{};
        ASSERT_EQ(in.ctrl->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.stepCount, c.steps);
        EXPECT_NEAR(info.defaultNormalizedValue, c.defaultNorm, 1e-12);
        EXPECT_NEAR(in.ctrl->getParamNormalized(info.id), c.defaultNorm, 1e-12);
        EXPECT_TRUE(info.flags & ParameterInfo::kCanAutomate);
        EXPECT_EQ((info.flags & ParameterInfo::kIsList) != 0, c.steps > 0);
        // The host's own bypass button drives this one parameter.
        EXPECT_EQ((info.flags & ParameterInfo::kIsBypass) != 0, std::string(c.title) == "Bypass");

        String128 s{};
        ASSERT_EQ(in.ctrl->getParamStringByValue(info.id, c.norm, s), kResultOk);
        EXPECT_EQ(utf8(s), c.text);
        // The text reads back to the same value.
        ParamValue back = -1;
        ASSERT_EQ(in.ctrl->getParamValueByString(info.id, s, back), kResultOk);
        double plain = in.ctrl->normalizedParamToPlain(info.id, c.norm);
        EXPECT_NEAR(in.ctrl->normalizedParamToPlain(info.id, back), plain, 1e-9);
        EXPECT_NEAR(in.ctrl->normalizedParamToPlain(info.id, in.ctrl->plainParamToNormalized(info.id, plain)), plain,
                    1e-9);
    }
    // Typed text as a host's field passes it on: stray blanks, any case.
    const ParamID bypass = 19;
    TChar typed[] = u" on\t";
    ParamValue back = -1;
    ASSERT_EQ(in.ctrl->getParamValueByString(bypass, typed, back), kResultOk);
    EXPECT_EQ(back, 1.0);
}

// Every step of a choice owns an equal share of [0, 1].
TEST(Params, StepMappingCoversTheWholeRange) {
    Instance in;
    int32 i = in.paramIndexByTitle("Oversampling (distortion)");
    ASSERT_GE(i, 0);
    ParameterInfo info{};
    ASSERT_EQ(in.ctrl->getParameterInfo(i, info), kResultOk);
    const std::pair<double, double> table[] = {{0.0, 0}, {0.33, 0}, {0.34, 1}, {0.5, 1}, {0.67, 2},
                                               {1.0, 2}, {-3.0, 0}, {7.0, 2},  {NAN, 0}};
    for (auto [norm, plain] : table) EXPECT_EQ(in.ctrl->normalizedParamToPlain(info.id, norm), plain) << norm;
    EXPECT_EQ(in.ctrl->plainParamToNormalized(info.id, 1), 0.5);
    EXPECT_EQ(in.ctrl->plainParamToNormalized(info.id, 2), 1.0);
}

TEST(Params, UnknownIdsAndBadArgumentsAreRefused) {
    Instance in;
    String128 s{};
    ParamValue v = 0;
    ParameterInfo info{};
    EXPECT_EQ(in.ctrl->getParameterInfo(37, info), kInvalidArgument);
    EXPECT_EQ(in.ctrl->getParameterInfo(-1, info), kInvalidArgument);
    EXPECT_EQ(in.ctrl->getParamStringByValue(4711, 0.5, s), kInvalidArgument);
    EXPECT_EQ(in.ctrl->getParamStringByValue(0, 0.5, nullptr), kInvalidArgument);
    EXPECT_EQ(in.ctrl->getParamValueByString(0, nullptr, v), kInvalidArgument);
    EXPECT_EQ(in.ctrl->setParamNormalized(4711, 0.5), kInvalidArgument);
    EXPECT_EQ(in.ctrl->setParamNormalized(0, NAN), kInvalidArgument);
    EXPECT_EQ(in.ctrl->getParamNormalized(4711), 0.0);
    EXPECT_EQ(in.ctrl->createView("something else"), nullptr);
    EXPECT_EQ(in.ctrl->createView(nullptr), nullptr);
}

// While inactive, a value the host sets reaches the plug-in (and so its state).
TEST(Params, SetWhileInactiveReachesThePlugIn) {
    Instance in;
    ASSERT_EQ(in.ctrl->setParamNormalized(2, 0.8), kResultOk);
    EXPECT_DOUBLE_EQ(in.ctrl->getParamNormalized(2), 0.8);
    EXPECT_NE(in.state().find("\n2=8\n"), std::string::npos) << in.state();
}

// Continuous parameters carry the unit their text shows; knobs without one
// and switches carry none.
TEST(Params, UnitsWhereTheParameterHasOne) {
    Instance in;
    ASSERT_TRUE(in.ctrl);
    const struct {
        int32 index;
        const char *unit;
    } cases[] = {{2, ""},   {8, ""},   {11, "mV"}, {13, "dB"}, {21, "dBFS"}, {22, "ms"},
                 {24, "dB"}, {28, ""}, {29, "V"},  {31, "%"},  {32, "%"}};
    for (const auto &c : cases) {
        ParameterInfo info{};
        ASSERT_EQ(in.ctrl->getParameterInfo(c.index, info), kResultOk);
        EXPECT_EQ(utf8(info.units), c.unit) << c.index;
    }
}
