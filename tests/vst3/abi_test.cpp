// The binary contract with hosts built against the published interface:
// struct offsets, interface id bytes in the Linux order, and the class id
// that host projects store.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#include "fixture.h"

using namespace vst3;

static_assert(sizeof(TUID) == 16);
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448 && sizeof(PFactoryInfo) == 452);
static_assert(offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52 && sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, subCategories) == 120 &&
              offsetof(PClassInfo2, sdkVersion) == 376 && sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, sdkVersion) == 568 && sizeof(PClassInfoW) == 696);
static_assert(offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 && sizeof(BusInfo) == 276);
static_assert(offsetof(ProcessSetup, sampleRate) == 16 && sizeof(ProcessSetup) == 24);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8 && offsetof(AudioBusBuffers, channelBuffers32) == 16 &&
              sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(ProcessData, inputs) == 24 && offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, processContext) == 72 && sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessContext, sampleRate) == 8 && offsetof(ProcessContext, tempo) == 72 &&
              offsetof(ProcessContext, timeSigNumerator) == 80 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, frameRate) == 96 && offsetof(ProcessContext, samplesToNextClock) == 104 &&
              sizeof(ProcessContext) == 112);
static_assert(offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516 &&
              offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, flags) == 788 && sizeof(ParameterInfo) == 792);
static_assert(sizeof(ViewRect) == 16);

TEST(Abi, InterfaceIdsAreTheWordsInBigEndianOrder) {
    const uint8_t component[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                   0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    const uint8_t unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(0, std::memcmp(IID_IComponent.b, component, 16));
    EXPECT_EQ(0, std::memcmp(IID_FUnknown.b, unknown, 16));
    EXPECT_TRUE(iidEqual(component, IID_IComponent));
    EXPECT_FALSE(iidEqual(component, IID_IAudioProcessor));
    EXPECT_FALSE(iidEqual(nullptr, IID_IComponent));
}

// Every interface id the face declares, as the published interface spells it:
// a wrong one makes the host's question go unanswered (or ours to the host).
TEST(Abi, EveryInterfaceIdIsThePublishedOne) {
    struct Case {
        const char *name;
        const Iid &iid;
        const char *published;
    };
    const Case cases[] = {
        {"FUnknown", IID_FUnknown, "00000000-00000000-C0000000-00000046"},
        {"IPluginBase", IID_IPluginBase, "22888DDB-156E45AE-8358B348-08190625"},
        {"IBStream", IID_IBStream, "C3BF6EA2-30994752-9B6BF990-1EE33E9B"},
        {"IPluginFactory", IID_IPluginFactory, "7A4D811C-52114A1F-AED9D2EE-0B43BF9F"},
        {"IPluginFactory2", IID_IPluginFactory2, "0007B650-F24B4C0B-A464EDB9-F00B2ABB"},
        {"IPluginFactory3", IID_IPluginFactory3, "4555A2AB-C1234E57-9B122910-36878931"},
        {"IComponent", IID_IComponent, "E831FF31-F2D54301-928EBBEE-25697802"},
        {"IParamValueQueue", IID_IParamValueQueue, "01263A18-ED074F6F-98C9D356-4686F9BA"},
        {"IParameterChanges", IID_IParameterChanges, "A4779663-0BB64A56-B44384A8-466FEB9D"},
        {"IAudioProcessor", IID_IAudioProcessor, "42043F99-B7DA453C-A569E79D-9AAEC33D"},
        {"IProcessContextRequirements", IID_IProcessContextRequirements, "2A654303-EF764E3D-95B5FE83-730EF6D0"},
        {"IComponentHandler", IID_IComponentHandler, "93A0BEA3-0BD045DB-8E890B0C-C1E46AC6"},
        {"IEditController", IID_IEditController, "DCD7BBE3-7742448D-A874AACC-979C759E"},
        {"IHostApplication", IID_IHostApplication, "58E595CC-DB2D4969-8B6AAF8C-36A664E5"},
        {"IPlugView", IID_IPlugView, "5BC32507-D06049EA-A6151B52-2B755B29"},
        {"IPlugFrame", IID_IPlugFrame, "367FAF01-AFA94693-8D4DA2A0-ED0882A3"},
        {"IPlugViewContentScaleSupport", IID_IPlugViewContentScaleSupport, "65ED9690-8AC44525-8AADEF7A-72EA703F"},
        {"IEventHandler", IID_IEventHandler, "561E65C9-13A0496F-813A2C35-654D7983"},
        {"ITimerHandler", IID_ITimerHandler, "10BDD94F-41424774-821FAD8F-ECA72CA9"},
        {"IRunLoop", IID_IRunLoop, "18C35366-97764F1A-9C5B8385-7A871389"},
    };
    for (const Case &c : cases) {
        char text[40];
        int n = 0;
        for (int i = 0; i < 16; ++i)
            n += std::snprintf(text + n, sizeof text - n, i && i % 4 == 0 ? "-%02X" : "%02X", c.iid.b[i]);
        EXPECT_STREQ(text, c.published) << c.name;
    }
}

// Projects refer to the plug-in by this id: it must never change.
TEST(Abi, ClassIdIsPinned) {
    const uint8_t want[16] = {0x91, 0xCD, 0x61, 0x4A, 0x3E, 0xB5, 0xF5, 0x8E,
                              0xD2, 0xEC, 0xE4, 0xE1, 0x98, 0x0B, 0x7B, 0x48};
    PClassInfo info{};
    ASSERT_EQ(vhost::module().factory()->getClassInfo(0, &info), kResultOk);
    EXPECT_EQ(0, std::memcmp(info.cid, want, 16));
}
