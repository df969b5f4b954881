// The X error trap: errors on our own connections are swallowed while a
// guard is alive; errors on anybody else's reach the handler they installed.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "zgui/xtrap.h"

namespace {

int hostErrors = 0;
int hostHandler(Display*, XErrorEvent*) {
  ++hostErrors;
  return 0;
}
int otherHandler(Display*, XErrorEvent*) { return 0; }

// A request that always fails with BadWindow.
void provoke(Display* d) { XUnmapWindow(d, 0x0fedcba0); }

class Trap : public ::testing::Test {
 protected:
  void SetUp() override {
    ours = qfx::open();
    ASSERT_NE(ours, nullptr);
    theirs = XOpenDisplay(nullptr);
    ASSERT_NE(theirs, nullptr);
    hostErrors = 0;
    saved = XSetErrorHandler(&hostHandler);
  }
  void TearDown() override {
    XSetErrorHandler(saved);
    qfx::close(ours);
    XCloseDisplay(theirs);
  }
  Display* ours = nullptr;
  Display* theirs = nullptr;
  XErrorHandler saved = nullptr;
};

TEST_F(Trap, ErrorOnOwnConnectionIsSwallowedAndCounted) {
  const uint32_t before = qfx::reg().errors.load();
  {
    qfx::Guard g;
    provoke(ours);
  }  // the guard syncs our connections before it lets go
  EXPECT_EQ(hostErrors, 0);
  EXPECT_EQ(qfx::reg().errors.load(), before + 1);
  EXPECT_EQ(qfx::depth(), 0);
  // The host's handler is back in place.
  EXPECT_EQ(XSetErrorHandler(&hostHandler), &hostHandler);
}

TEST_F(Trap, ErrorOnAnotherConnectionReachesThePreviousHandler) {
  const uint32_t before = qfx::reg().errors.load();
  {
    qfx::Guard g;
    provoke(theirs);
    XSync(theirs, False);
  }
  EXPECT_EQ(hostErrors, 1);
  EXPECT_EQ(qfx::reg().errors.load(), before);
}

TEST_F(Trap, NestedGuardsInstallOnceAndRestoreAtTheOutermost) {
  {
    qfx::Guard outer;
    {
      qfx::Guard inner;
      EXPECT_EQ(qfx::depth(), 2);
    }
    EXPECT_EQ(qfx::depth(), 1);
    // Still trapping after the inner guard ended.
    provoke(ours);
    XSync(ours, False);
    EXPECT_EQ(hostErrors, 0);
  }
  EXPECT_EQ(XSetErrorHandler(&hostHandler), &hostHandler);
}

TEST_F(Trap, HandlerInstalledInsideAGuardIsKept) {
  {
    qfx::Guard g;
    XSetErrorHandler(&otherHandler);
  }
  EXPECT_EQ(XSetErrorHandler(&hostHandler), &otherHandler);
}

TEST_F(Trap, ClosedConnectionLeavesTheRegistry) {
  Display* d = qfx::open();
  ASSERT_NE(d, nullptr);
  {
    std::lock_guard<std::mutex> lock(qfx::reg().mutex);
    EXPECT_EQ(qfx::reg().displays.count(d), 1u);
  }
  qfx::close(d);
  std::lock_guard<std::mutex> lock(qfx::reg().mutex);
  EXPECT_EQ(qfx::reg().displays.count(d), 0u);
  EXPECT_EQ(qfx::reg().displays.count(ours), 1u);
}

}  // namespace
