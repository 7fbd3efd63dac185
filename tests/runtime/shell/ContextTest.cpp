// AEOpenGLContext on its own: the legacy root, a sharing 3.3 context, the window classes,
// the banner and the GL error report.

#include "ShellTestSupport.h"

#include "runtime/gl/AEOpenGLContext.h"

#include <glbinding/ContextInfo.h>
#include <glbinding/Meta.h>
#include <glbinding/Version.h>
#include <glbinding/gl/gl.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace shelltest;
using namespace gl;

namespace {

// Each test needs hostGl to have come up, which SetUp asserts before the body runs. The error
// report setting lives outside the fixture and one test switches it off, so TearDown turns it back
// on for the tests that follow.
class AEOpenGLContextTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(hostGl.ok); }
  void TearDown() override { setGlErrorReport(true); }

  // Builds the name from the context's address in decimal and the counter value it took: address
  // 4096 with counter 7 ends in 4096_7. The address makes the name depend on the object, so it can
  // only be computed after construction.
  std::string expectedClassName(const AEOpenGLContext& context, int32_t counter) const {
    return "AEOpenGL_Win_Class" + std::to_string(reinterpret_cast<std::uintptr_t>(&context)) + "_" +
           std::to_string(counter);
  }

  kxplatform::FaultGuard faults;
  HostGlContext hostGl;
};

TEST_F(AEOpenGLContextTest, RootIsLegacyAndOthersAre33SharingItsObjects) {
  // Taken before anything is built and compared after the inner scope has ended, so that each
  // window, class and context made in between has to be gone.
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  {
    kxplatform::resetCallCounts();
    // Read before construction because building a context uses up a value: the root takes this one
    // and the child the next.
    const int32_t counter = peekWindowClassCounter();
    auto root = std::make_unique<AEOpenGLContext>(nullptr);
    EXPECT_EQ(root->getWindowClassName(), expectedClassName(*root, counter));
    EXPECT_EQ(wglGetCurrentContext(), root->getRenderContext());
    EXPECT_EQ(kxplatform::callCount("wglCreateContext"), 1);
    EXPECT_EQ(kxplatform::callCount("wglCreateContextAttribsARB"), 0);
    EXPECT_FALSE(root->getExtensions().empty());

    GLuint texture = 0;
    glGenTextures(1, &texture);
    // glGenTextures only reserves a name; the first bind creates the texture object. Without this
    // bind, glIsTexture would return false in the child even with working sharing.
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindTexture(GL_TEXTURE_2D, 0);

    auto child = std::make_unique<AEOpenGLContext>(root.get());
    EXPECT_EQ(child->getWindowClassName(), expectedClassName(*child, counter + 1));
    EXPECT_EQ(wglGetCurrentContext(), child->getRenderContext());
    // The list holds attribute and value pairs and ends with a 0.
    EXPECT_EQ(kxplatform::lastContextAttribs(), (std::vector<int>{0x2091, 3, 0x2092, 3, 0}));
    EXPECT_EQ(kxplatform::callCount("wglShareLists"), 1);
    EXPECT_GE(glbinding::ContextInfo::version(), glbinding::Version(3, 3));
    EXPECT_EQ(glIsTexture(texture), GL_TRUE) << "the root's texture is not shared";

    root->makeCurrent();
    EXPECT_EQ(wglGetCurrentContext(), root->getRenderContext());
    glDeleteTextures(1, &texture);

    child.reset();
    // The root was current when the child was deleted, yet nothing is current afterwards. Code
    // that goes on using GL after deleting a context has to call makeCurrent first.
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(wglGetCurrentDC(), nullptr);
    root.reset();
  }
  EXPECT_TRUE(sameLiveObjects(kxplatform::liveObjects(), before)) << describe(kxplatform::liveObjects());
}

TEST_F(AEOpenGLContextTest, BannerAfterEachConstruction) {
  // Must exist before the context, since the constructor prints the banner.
  StdoutCapture capture;
  AEOpenGLContext root(nullptr);
  const glbinding::Version version = glbinding::ContextInfo::version();
  std::ostringstream expected;
  // The version numbers are cast to int because a stream would print their unsigned char type as
  // characters.
  expected << "\nOpenGL Version:  " << int(version.majorVersion()) << "." << int(version.minorVersion())
           << "\nOpenGL Vendor:   " << glbinding::ContextInfo::vendor()
           << "\nOpenGL Renderer: " << glbinding::ContextInfo::renderer()
           << "\nOpenGL Revision: " << glbinding::Meta::glRevision() << " (gl.xml)\n\n";
  const std::string printed = capture.take();
  EXPECT_EQ(printed, expected.str());
  EXPECT_GT(glbinding::Meta::glRevision(), 0);
}

TEST_F(AEOpenGLContextTest, ErrorReportFollowsTheSettingPerContext) {
  AEOpenGLContext reporting(nullptr);
  // The setting is read when a context is built: the first one, made while it was on, keeps
  // reporting below although it is off by then, and the second stays quiet.
  setGlErrorReport(false);
  AEOpenGLContext quiet(&reporting);

  {
    StdoutCapture capture;
    quiet.makeCurrent();
    glEnable(static_cast<GLenum>(0));
    EXPECT_EQ(capture.take(), "");
    // With no report to consume it, the error is still pending and the caller can fetch it.
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
  }
  {
    StdoutCapture capture;
    reporting.makeCurrent();
    glEnable(static_cast<GLenum>(0));
    // A valid call after the bad one must add no second line, so the error is printed once only.
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(capture.take(), "error: GL_INVALID_ENUM\n");
    EXPECT_EQ(glGetError(), GL_NO_ERROR) << "the report clears the error where it was raised";
  }
}

TEST_F(AEOpenGLContextTest, FaultCarriesCodeOneAndLeavesNothingBehind) {
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  // Each name fails a different step of the construction. A constructor that throws never gets its
  // destructor run, so it has to release whatever the earlier steps made, which the live object
  // comparison checks.
  for (const char* function : {"RegisterClassExA", "CreateWindowExA", "SetPixelFormat", "wglMakeCurrent"}) {
    kxplatform::failCall(function, 0);
    try {
      AEOpenGLContext context(nullptr);
      ADD_FAILURE() << function << ": no fault";
    } catch (const AESDK_OpenGL_Fault& fault) {
      EXPECT_EQ(fault.code(), 1) << function;
    }
    kxplatform::resetFaults();
    EXPECT_TRUE(sameLiveObjects(kxplatform::liveObjects(), before))
        << function << ": " << describe(kxplatform::liveObjects());
  }
}

// A class of the name left behind by an earlier load (ERROR_CLASS_ALREADY_EXISTS): the next
// counter value is taken. Any other registration failure is still the fault.
TEST_F(AEOpenGLContextTest, ATakenClassNameMovesToTheNextCounterValue) {
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  {
    const int32_t counter = peekWindowClassCounter();
    // Two registrations in a row report a taken name, so counter and counter + 1 are used up, the
    // context gets counter + 2, and the next free value is counter + 3.
    kxplatform::failCall("RegisterClassExA", 0, 2, ERROR_CLASS_ALREADY_EXISTS);
    const AEOpenGLContext root(nullptr);
    EXPECT_EQ(root.getWindowClassName(), expectedClassName(root, counter + 2));
    EXPECT_EQ(peekWindowClassCounter(), counter + 3);
  }
  EXPECT_TRUE(sameLiveObjects(kxplatform::liveObjects(), before)) << describe(kxplatform::liveObjects());
}

// A context built on one thread and deleted on another takes its window and class along,
// and its window does not end with the thread that built it.
TEST_F(AEOpenGLContextTest, AContextDeletedOnAnotherThreadLeavesNothingBehind) {
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  auto root = std::make_unique<AEOpenGLContext>(nullptr);
  std::unique_ptr<AEOpenGLContext> child;
  std::thread([&] {
    child = std::make_unique<AEOpenGLContext>(root.get());
    // Releases the child on the thread that built it, so that it isn't current anywhere when the
    // test's thread deletes it.
    wglMakeCurrent(nullptr, nullptr);
  }).join();
  // Windows destroys a thread's windows when that thread ends, and GetDC returns null for a window
  // that is gone. The window must therefore belong to a thread that is still running.
  EXPECT_NE(GetDC(child->getWindow()), nullptr) << "the window outlives the thread that built the context";
  ReleaseDC(child->getWindow(), child->getDeviceContext());
  child.reset();
  root.reset();
  EXPECT_TRUE(sameLiveObjects(kxplatform::liveObjects(), before)) << describe(kxplatform::liveObjects());
}

}  // namespace
