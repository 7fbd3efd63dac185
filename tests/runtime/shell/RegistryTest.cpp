// The context registry seen through the test plug-in's smart render, which reports the
// calling thread's registry id and the renderer's frame count.

#include "ShellTestSupport.h"

#include "runtime/gl/ContextRegistry.h"

#include <condition_variable>
#include <functional>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace shelltest;

namespace {

constexpr const char* kBannerLine = "OpenGL Version:  ";

// A host render thread that lives across commands, with the host's own context current on
// it; run() executes a job there and waits for it.
class RenderThread {
 public:
  RenderThread() : thread_([this] { loop(); }) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return ready_; });
  }
  ~RenderThread() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  RenderThread(const RenderThread&) = delete;
  RenderThread& operator=(const RenderThread&) = delete;

  void run(const std::function<void(HostGlContext&)>& job) {
    std::unique_lock lock(mutex_);
    job_ = &job;
    wake_.notify_all();
    done_.wait(lock, [this] { return job_ == nullptr; });
  }

 private:
  void loop() {
    HostGlContext hostGl;
    std::unique_lock lock(mutex_);
    ready_ = true;
    done_.notify_all();
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || job_ != nullptr; });
      if (job_ != nullptr) {
        (*job_)(hostGl);
        job_ = nullptr;
        done_.notify_all();
      }
      if (stop_) {
        return;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(HostGlContext&)>* job_ = nullptr;
  bool stop_ = false;
  bool ready_ = false;
  std::thread thread_;
};

class ContextRegistryTest : public PluginTest {
 protected:
  // Renders on the worker and checks there that the host's context is current afterwards.
  std::string renderOn(RenderThread& thread) {
    std::string message;
    thread.run([&](HostGlContext& hostContext) {
      PF_OutData out{};
      EXPECT_EQ(host.render(*plugin, out), PF_Err_NONE);
      EXPECT_EQ(wglGetCurrentContext(), hostContext.context.get());
      message = out.return_msg;
    });
    return message;
  }
};

TEST_F(ContextRegistryTest, ThreadsGetIdsInOrderAndOneContextEach) {
  RenderThread worker;
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  StdoutCapture capture;
  EXPECT_EQ(render(), "thread 0 frame 1 pending none");
  EXPECT_EQ(renderOn(worker), "thread 1 frame 2 pending none");
  EXPECT_EQ(renderOn(worker), "thread 1 frame 3 pending none");
  EXPECT_EQ(render(), "thread 0 frame 4 pending none");
  EXPECT_EQ(occurrences(capture.take(), kBannerLine), 2);
  EXPECT_TRUE(hostContextCurrent());
}

// Set-down deletes the worker's context from this thread, window and class included; after
// a new set-up the worker gets a new context under the id it already has.
TEST_F(ContextRegistryTest, ThreadsKeepTheirIdsAcrossSetdownAndSetup) {
  RenderThread worker;
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  for (int load = 0; load < 3; ++load) {
    StdoutCapture capture;
    ASSERT_EQ(globalSetup(), PF_Err_NONE);
    EXPECT_EQ(renderOn(worker), "thread 0 frame 1 pending none") << "set-up " << load;
    EXPECT_EQ(render(), "thread 1 frame 2 pending none") << "set-up " << load;
    ASSERT_EQ(globalSetdown(), PF_Err_NONE);
    EXPECT_EQ(occurrences(capture.take(), kBannerLine), 3) << "set-up " << load;
    const kxplatform::LiveObjects after = kxplatform::liveObjects();
    EXPECT_EQ(after.renderingContexts, before.renderingContexts) << "set-up " << load;
    EXPECT_EQ(after.windows, before.windows) << "set-up " << load;
    EXPECT_EQ(after.windowClasses, before.windowClasses) << "set-up " << load;
  }
}

TEST_F(ContextRegistryTest, SimultaneousFirstRendersGetDistinctIds) {
  constexpr int kThreads = 4;
  constexpr int kFrames = 3;
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  std::vector<std::vector<std::string>> messages(kThreads);
  std::latch start(kThreads);
  StdoutCapture capture;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        HostGlContext hostContext;
        start.arrive_and_wait();
        for (int frame = 0; frame < kFrames; ++frame) {
          PF_OutData out{};
          EXPECT_EQ(host.render(*plugin, out), PF_Err_NONE);
          EXPECT_EQ(wglGetCurrentContext(), hostContext.context.get());
          messages[t].push_back(out.return_msg);
        }
      });
    }
  }
  EXPECT_EQ(occurrences(capture.take(), kBannerLine), kThreads);

  std::set<int> ids;
  std::set<int> frames;
  for (const auto& thread : messages) {
    ASSERT_EQ(thread.size(), static_cast<std::size_t>(kFrames));
    int firstId = -1;
    for (const std::string& message : thread) {
      int id = -1;
      int frame = 0;
      ASSERT_EQ(std::sscanf(message.c_str(), "thread %d frame %d", &id, &frame), 2) << message;
      if (firstId == -1) {
        firstId = id;
      }
      EXPECT_EQ(id, firstId) << "a thread changed its id: " << message;
      frames.insert(frame);
    }
    ids.insert(firstId);
  }
  EXPECT_EQ(ids, (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(frames.size(), static_cast<std::size_t>(kThreads * kFrames));
}

// Without a root (no global set-up) a thread's context is made as the root is: legacy,
// sharing with nothing; set-down still deletes it.
TEST_F(ContextRegistryTest, WithoutARootTheThreadsContextIsLegacy) {
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  kxplatform::resetCallCounts();
  EXPECT_EQ(render(), "thread 0 frame 1 pending none");
  EXPECT_EQ(kxplatform::callCount("wglCreateContext"), 1);
  EXPECT_EQ(kxplatform::callCount("wglCreateContextAttribsARB"), 0);
  EXPECT_EQ(kxplatform::callCount("wglShareLists"), 0);
  EXPECT_TRUE(hostContextCurrent());
  ASSERT_EQ(globalSetdown(), PF_Err_NONE);
  EXPECT_TRUE(hostContextCurrent());
  EXPECT_TRUE(sameLiveObjects(kxplatform::liveObjects(), before)) << describe(kxplatform::liveObjects());
}

// saveHostContext and restoreHostContext on their own, around what a command may leave
// current.
class HostContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hostGl.ok);
    ASSERT_TRUE(other.ok);
    makeHostCurrent();
  }
  void makeHostCurrent() { ASSERT_TRUE(wglMakeCurrent(hostGl.window.dc(), hostGl.context.get())); }
  bool hostCurrent() const {
    return wglGetCurrentContext() == hostGl.context.get() && wglGetCurrentDC() == hostGl.window.dc();
  }

  kxplatform::FaultGuard faults;
  HostGlContext hostGl;
  HostGlContext other;  // stands for one of the plug-in's contexts
};

TEST_F(HostContextTest, RestoreMakesTheSavedPairCurrentOnlyWhenItIsNot) {
  enum class Current { Host, Other, None };
  struct Case {
    const char* what;
    Current atSave;
    Current beforeRestore;
    long makeCurrentCalls;  // by the restore
  };
  const std::vector<Case> cases = {
      {"host's pair still current", Current::Host, Current::Host, 0},
      {"another context current", Current::Host, Current::Other, 1},
      {"nothing current", Current::Host, Current::None, 1},
      {"nothing saved, another context current", Current::None, Current::Other, 1},
      {"nothing saved, nothing current", Current::None, Current::None, 0},
  };
  const auto makeCurrent = [this](Current which) {
    switch (which) {
      case Current::Host: makeHostCurrent(); break;
      case Current::Other: ASSERT_TRUE(wglMakeCurrent(other.window.dc(), other.context.get())); break;
      case Current::None: wglMakeCurrent(nullptr, nullptr); break;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeCurrent(c.atSave);
    saveHostContext();
    makeCurrent(c.beforeRestore);
    kxplatform::resetCallCounts();
    restoreHostContext();
    EXPECT_EQ(kxplatform::callCount("wglMakeCurrent"), c.makeCurrentCalls);
    EXPECT_EQ(kxplatform::callCount("wglGetCurrentContext"), 1);
    EXPECT_LE(kxplatform::callCount("wglGetCurrentDC"), 1);
    if (c.atSave == Current::Host) {
      EXPECT_TRUE(hostCurrent());
    } else {
      EXPECT_EQ(wglGetCurrentContext(), nullptr);
      EXPECT_EQ(wglGetCurrentDC(), nullptr);
    }
  }
}

// The saved pair is each thread's own: a command on another thread, saving and restoring
// between this thread's save and restore, does not take this thread's pair away.
TEST_F(HostContextTest, EachThreadRestoresItsOwnPair) {
  saveHostContext();
  std::thread([] {
    HostGlContext workerHost;
    ASSERT_TRUE(workerHost.ok);
    saveHostContext();
    wglMakeCurrent(nullptr, nullptr);
    restoreHostContext();
    EXPECT_EQ(wglGetCurrentContext(), workerHost.context.get());
  }).join();
  wglMakeCurrent(nullptr, nullptr);
  restoreHostContext();
  EXPECT_TRUE(hostCurrent());
}

}  // namespace
