// The module's exports and its factory, as a host's scanner sees them.
#include <gtest/gtest.h>

#include "fixture.h"

using namespace vhost;

TEST(Factory, DescribesTheOneAudioModuleClass) {
    IPluginFactory *f = module().factory();
    ASSERT_NE(f, nullptr);
    PFactoryInfo fi{};
    ASSERT_EQ(f->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "quillfen");
    EXPECT_EQ(fi.flags & PFactoryInfo::kUnicode, PFactoryInfo::kUnicode);
    ASSERT_EQ(f->countClasses(), 1);

    auto *f2 = query<IPluginFactory2>(f, IID_IPluginFactory2);
    auto *f3 = query<IPluginFactory3>(f, IID_IPluginFactory3);
    ASSERT_TRUE(f2 && f3);
    PClassInfo2 c2{};
    ASSERT_EQ(f2->getClassInfo2(0, &c2), kResultOk);
    EXPECT_STREQ(c2.category, "Audio Module Class");
    EXPECT_STREQ(c2.name, "Zorvane ZRV-100 Guitar Amp");
    EXPECT_STREQ(c2.subCategories, "Fx|Distortion");
    EXPECT_STREQ(c2.vendor, "quillfen");
    EXPECT_STREQ(c2.version, ZRV_VERSION);
    EXPECT_EQ(std::string(c2.sdkVersion).rfind("VST 3.", 0), 0u);
    EXPECT_EQ(c2.cardinality, kManyInstances);

    PClassInfoW cw{};
    ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), kResultOk);
    EXPECT_EQ(utf8(cw.name), c2.name);
    EXPECT_EQ(utf8(cw.vendor), "quillfen");
    EXPECT_EQ(0, std::memcmp(cw.cid, c2.cid, 16));
    EXPECT_STREQ(cw.subCategories, c2.subCategories);
    EXPECT_EQ(f3->setHostContext(nullptr), kResultOk);
    f2->release();
    f3->release();
}

TEST(Factory, RefusesBadRequestsCleanly) {
    IPluginFactory *f = module().factory();
    PClassInfo info{};
    ASSERT_EQ(f->getClassInfo(0, &info), kResultOk);
    const char *cid = reinterpret_cast<const char *>(info.cid);
    const char *comp = reinterpret_cast<const char *>(IID_IComponent.b);
    const char other[16] = {1, 2, 3};
    void *obj = reinterpret_cast<void *>(1);

    EXPECT_EQ(f->getClassInfo(1, &info), kInvalidArgument);
    EXPECT_EQ(f->getClassInfo(-1, &info), kInvalidArgument);
    EXPECT_EQ(f->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(f->getFactoryInfo(nullptr), kInvalidArgument);
    EXPECT_EQ(f->createInstance(other, comp, &obj), kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(f->createInstance(nullptr, comp, &obj), kInvalidArgument);
    EXPECT_EQ(f->createInstance(cid, nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(f->createInstance(cid, comp, nullptr), kInvalidArgument);
    // A known class asked for an interface it does not have.
    EXPECT_EQ(f->createInstance(cid, other, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(f->queryInterface(reinterpret_cast<const int8 *>(other), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(f->queryInterface(reinterpret_cast<const int8 *>(IID_IPluginFactory.b), nullptr), kInvalidArgument);
}

TEST(Factory, InstanceOffersItsThreeFacesAndNothingElse) {
    Instance in;
    ASSERT_TRUE(in.comp && in.proc && in.ctrl);
    auto *base = query<FUnknown>(in.ctrl, IID_FUnknown);
    EXPECT_EQ(static_cast<void *>(base), static_cast<void *>(in.comp));  // one identity from every face
    base->release();
    const int8 other[16] = {9, 9, 9};
    void *obj = reinterpret_cast<void *>(1);
    EXPECT_EQ(in.proc->queryInterface(other, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    TUID cid{};
    EXPECT_NE(in.comp->getControllerClassId(cid), kResultOk);  // single object: no separate controller
}
