// The binary contract with hosts built against the published interface:
// struct offsets, interface id bytes in the Linux order, and the class id
// that host projects store.
#include <gtest/gtest.h>

#include <cstddef>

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

// Projects refer to the plug-in by this id: it must never change.
TEST(Abi, ClassIdIsPinned) {
    const uint8_t want[16] = {0x91, 0xCD, 0x61, 0x4A, 0x3E, 0xB5, 0xF5, 0x8E,
                              0xD2, 0xEC, 0xE4, 0xE1, 0x98, 0x0B, 0x7B, 0x48};
    PClassInfo info{};
    ASSERT_EQ(vhost::module().factory()->getClassInfo(0, &info), kResultOk);
    EXPECT_EQ(0, std::memcmp(info.cid, want, 16));
}
