/*
 * PluginLibrary finds the entry point, FakeHost calls it with freshly built records, and
 * PluginTest joins the two in a fixture. Callbacks that receive an effect_ref find their FakeHost
 * through it; suite, registration and handle callbacks go through a static pointer instead. One
 * mutex guards the counters and logs that those callbacks share, but settings such as parameter
 * values, refusals and injected errors are read without it. A test must therefore make its
 * settings before other threads send commands.
 */
#pragma once
// A small hand-built host for the shell's tests: loads a plug-in file as the host does
// (dlopen, RTLD_LOCAL), sends it commands with records it owns, serves the suites, callbacks
// and worlds the shell and the test plug-ins use, and counts what they acquire and release.
//
// - One FakeHost at a time (suite callbacks carry no reference to it); commands may be sent
//   from several threads at once, each with its own PF_OutData.
// - HostGlContext is the host's own OpenGL context, current on the thread that makes it, so a
//   test can check that every command leaves it current.

#include "runtime/shell/HostInterface.h"
#include "tests/platform/PlatformTestSupport.h"

#include <dlfcn.h>
#include <kxplatform/Faults.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace shelltest {

inline constexpr const char* kTestPlugin = KX_TEST_PLUGIN;
inline constexpr const char* kTestPluginVariant = KX_TEST_PLUGIN_VARIANT;

// Owns one dlopen reference, hence no copying: a second owner would close it twice. The
// constructor reports failure through ready() rather than by throwing.
class PluginLibrary {
 public:
  explicit PluginLibrary(const char* path) : path_(path) {
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load with a dlerror
    // text instead of failing at its first call. RTLD_LOCAL keeps the plug-in's symbols from
    // resolving references in libraries loaded later; the test plug-ins define the same names.
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      error_ = dlerror();
      return;
    }
    entry_ = reinterpret_cast<PF_EntryPointFunc>(dlsym(handle_, "EntryPointFunc"));
  }
  ~PluginLibrary() { close(); }
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // May be called early by a test and again by the destructor, since the null handle makes the
  // second call do nothing. entry_ is cleared too because the code it points to may be unmapped.
  void close() {
    if (handle_ != nullptr) {
      dlclose(handle_);
      handle_ = nullptr;
      entry_ = nullptr;
    }
  }
  bool ready() const { return entry_ != nullptr; }
  const std::string& error() const { return error_; }
  PF_EntryPointFunc entry() const { return entry_; }
  // Call this only before close(), as it looks the name up through the open handle.
  void* symbol(const char* name) const { return dlsym(handle_, name); }

  // Whether the file is still mapped into the process.
  static bool isLoaded(const char* path) {
    // RTLD_NOLOAD loads nothing and gives a handle only if the file is already there. That handle
    // counts as a reference, so it is closed again; otherwise the check itself would keep the file
    // mapped.
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
      return false;
    }
    dlclose(handle);
    return true;
  }

 private:
  std::string path_;
  void* handle_ = nullptr;
  PF_EntryPointFunc entry_ = nullptr;
  std::string error_;
};

// The host's own context: a hidden window with a legacy context, current on this thread.
using HostGlContext = kxtest::RootContext;

class FakeHost {
 public:
  // Publishes this object to the callbacks that carry no reference, then fills the tables the
  // plug-in will call through. The tables and world_ are handed out by address, so the host must
  // outlive the commands that use them.
  FakeHost() {
    instance() = this;
    basic_.AcquireSuite = acquireSuite;
    basic_.ReleaseSuite = releaseSuite;
    ansi_.sprintf = std::sprintf;
    ansi_.strcpy = std::strcpy;
    utility_.AEGP_RegisterWithAEGP = registerWithAEGP;
    utils_.ansi.sprintf = std::sprintf;
    utils_.ansi.strcpy = std::strcpy;
    utils_.host_dispose_handle = disposeHandle;
    // Four pixels of 4 bytes make a 16-byte row, and four rows fill the 64 bytes of pixels_.
    world_.width = world_.height = 4;
    world_.rowbytes = 16;
    world_.data = pixels_;
  }
  ~FakeHost() { instance() = nullptr; }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // ---- suites ----
  void refuseSuite(const std::string& name, int32_t version) { refused_.emplace_back(name, version); }
  int acquired(const std::string& name, int32_t version) const { return count(acquired_, name, version); }
  int released(const std::string& name, int32_t version) const { return count(released_, name, version); }
  // Every suite handed out was given back, as often as it was handed out.
  bool suitesBalanced() const {
    // Compares whole maps, so two acquisitions with one release differ, and so does a release of a
    // suite that was never acquired.
    const std::lock_guard lock(mutex_);
    return acquired_ == released_;
  }
  std::string registeredName() const {
    const std::lock_guard lock(mutex_);
    return registeredName_;
  }

  // ---- parameters ----
  void setParam(int32_t id, int32_t value) { paramValues_[id] = value; }
  // The error stays in force for every later checkout of this id and takes precedence over a value
  // from setParam.
  void failCheckout(int32_t id, PF_Err error) { checkoutErrors_[id] = error; }
  const std::vector<PF_ParamDef>& addedParams() const { return added_; }
  int checkins() const {
    const std::lock_guard lock(mutex_);
    return checkins_;
  }

  // ---- smart render ----
  PF_Err layerPixelsError = PF_Err_NONE;
  PF_Err outputError = PF_Err_NONE;

  // ---- pre-render ----
  PF_CheckoutResult checkoutResult{};
  // Returned after the call has been logged in layerCheckouts, so a test can still inspect a
  // checkout that failed.
  PF_Err checkoutLayerError = PF_Err_NONE;
  // The request is copied because the plug-in's pointer need not stay valid after the call.
  struct LayerCheckout {
    int32_t index;
    int32_t checkoutId;
    PF_RenderRequest request;
    int32_t time, timeStep;
    uint32_t timeScale;
  };
  std::vector<LayerCheckout> layerCheckouts;

  // ---- handles ----
  std::vector<PF_Handle> disposedHandles() const {
    const std::lock_guard lock(mutex_);
    return disposed_;
  }
  // Both handles are read anew for each command, so a change takes effect with the next send. A
  // disposal by the plug-in does not reset them.
  PF_Handle sequenceData = nullptr;
  PF_Handle globalData = nullptr;

  // Builds a new record for each command, so threads do not share one. effect_ref is this object's
  // own address, which of() casts back.
  PF_InData inData() {
    PF_InData in{};
    in.inter.checkout_param = checkoutParam;
    in.inter.checkin_param = checkinParam;
    in.inter.add_param = addParam;
    in.utils = &utils_;
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in.version_major = 13;
    in.version_minor = 28;
    in.current_time = 12;
    in.time_step = 1;
    in.time_scale = 24;
    in.width = in.height = 4;
    in.sequence_data = sequenceData;
    in.global_data = globalData;
    in.pica_basicP = &basic_;
    return in;
  }

  // The entry point is called unchecked, so the plug-in must be ready(). The input record is local
  // to the call, while world_ is the same output for every command.
  PF_Err send(const PluginLibrary& plugin, PF_Cmd cmd, PF_OutData& out, void* extra = nullptr) {
    PF_InData in = inData();
    return plugin.entry()(cmd, &in, &out, nullptr, &world_, extra);
  }

  // The extra records live on this stack frame, which is enough because the command returns before
  // they go out of scope.
  PF_Err render(const PluginLibrary& plugin, PF_OutData& out) {
    PF_SmartRenderInput input{};
    PF_SmartRenderCallbacks callbacks{};
    callbacks.checkout_layer_pixels = checkoutLayerPixels;
    callbacks.checkout_output = checkoutOutput;
    PF_SmartRenderExtra extra{&input, &callbacks};
    return send(plugin, PF_Cmd_SMART_RENDER, out, &extra);
  }

  PF_Err preRender(const PluginLibrary& plugin, const PF_RenderRequest& request, PF_PreRenderOutput& output) {
    PF_PreRenderInput input{};
    input.output_request = request;
    PF_PreRenderCallbacks callbacks{};
    callbacks.checkout_layer = checkoutLayer;
    PF_PreRenderExtra extra{&input, &output, &callbacks};
    PF_OutData out{};
    return send(plugin, PF_Cmd_SMART_PRE_RENDER, out, &extra);
  }

 private:
  using SuiteKey = std::pair<std::string, int32_t>;

  // Set by the constructor and cleared by the destructor. A second host would take over the first
  // one's suite callbacks, and its destruction would leave them with a null pointer.
  static FakeHost*& instance() {
    static FakeHost* host = nullptr;
    return host;
  }
  static FakeHost& of(PF_ProgPtr ref) { return *reinterpret_cast<FakeHost*>(ref); }

  int count(const std::map<SuiteKey, int>& counts, const std::string& name, int32_t version) const {
    const std::lock_guard lock(mutex_);
    // find is used rather than operator[] so that asking about a suite adds no zero entry, which
    // would upset the map comparison in suitesBalanced. The lock is not recursive, so callers must
    // not hold it.
    const auto found = counts.find({name, version});
    return found == counts.end() ? 0 : found->second;
  }

  const void* suite(const std::string& name, int32_t version) const {
    // Name and version must both match: the ANSI suite in version 2 gives null, which acquireSuite
    // turns into an error.
    if (name == kPFANSISuite && version == 1) {
      return &ansi_;
    }
    if (name == kAEGPUtilitySuite && version == 13) {
      return &utility_;
    }
    return nullptr;
  }

  static SPErr acquireSuite(const char* name, int32_t version, const void** suite) {
    FakeHost& host = *instance();
    // Refusals are checked first, so they also hide suites this host does offer. Refused and
    // unknown suites return before the counter, and a plug-in therefore owes no release for them.
    for (const auto& refused : host.refused_) {
      if (refused.first == name && refused.second == version) {
        *suite = nullptr;
        return 1;
      }
    }
    *suite = host.suite(name, version);
    if (*suite == nullptr) {
      return 1;
    }
    const std::lock_guard lock(host.mutex_);
    ++host.acquired_[{name, version}];
    return 0;
  }

  static SPErr releaseSuite(const char* name, int32_t version) {
    FakeHost& host = *instance();
    const std::lock_guard lock(host.mutex_);
    ++host.released_[{name, version}];
    return 0;
  }

  static SPErr registerWithAEGP(AEGP_GlobalRefcon, const char* name, AEGP_PluginID* id) {
    FakeHost& host = *instance();
    const std::lock_guard lock(host.mutex_);
    // Stored as a std::string copy, so it stays readable after the plug-in is unloaded. A further
    // registration replaces it.
    host.registeredName_ = name;
    *id = 42;
    return 0;
  }

  static void disposeHandle(PF_Handle handle) {
    FakeHost& host = *instance();
    const std::lock_guard lock(host.mutex_);
    // Only recorded, not freed: the memory stays with the test, and a handle disposed twice
    // appears twice.
    host.disposed_.push_back(handle);
  }

  static PF_Err addParam(PF_ProgPtr ref, PF_ParamIndex, PF_ParamDef* def) {
    // The definition is copied, since a plug-in may build it on its stack, as the test effect
    // does.
    of(ref).added_.push_back(*def);
    return PF_Err_NONE;
  }

  static PF_Err checkoutParam(PF_ProgPtr ref, PF_ParamIndex id, int32_t, int32_t, uint32_t, PF_ParamDef* def) {
    FakeHost& host = of(ref);
    // An injected error returns before def is touched. Otherwise an id without a value reads as 0,
    // and only the slider value is written. Lookups by find leave the maps unchanged, so
    // concurrent renders can share them.
    if (const auto error = host.checkoutErrors_.find(id); error != host.checkoutErrors_.end()) {
      return error->second;
    }
    const auto value = host.paramValues_.find(id);
    def->u.sd.value = value == host.paramValues_.end() ? 0 : value->second;
    return PF_Err_NONE;
  }

  static PF_Err checkinParam(PF_ProgPtr ref, PF_ParamDef*) {
    FakeHost& host = of(ref);
    const std::lock_guard lock(host.mutex_);
    // Counts every check-in, including one that follows a failed checkout.
    ++host.checkins_;
    return PF_Err_NONE;
  }

  static PF_Err checkoutLayer(PF_ProgPtr ref, int32_t index, int32_t checkoutId, const PF_RenderRequest* request,
                              int32_t time, int32_t timeStep, uint32_t timeScale, PF_CheckoutResult* result) {
    FakeHost& host = of(ref);
    host.layerCheckouts.push_back({index, checkoutId, *request, time, timeStep, timeScale});
    if (host.checkoutLayerError != PF_Err_NONE) {
      return host.checkoutLayerError;
    }
    *result = host.checkoutResult;
    return PF_Err_NONE;
  }

  static PF_Err checkoutLayerPixels(PF_ProgPtr ref, int32_t, PF_EffectWorld** world) {
    // Input and output checkouts hand out the same world. The pointer is filled in even when an
    // error is returned, so a plug-in has to go by the error code.
    FakeHost& host = of(ref);
    *world = &host.world_;
    return host.layerPixelsError;
  }

  static PF_Err checkoutOutput(PF_ProgPtr ref, PF_EffectWorld** world) {
    FakeHost& host = of(ref);
    *world = &host.world_;
    return host.outputError;
  }

  // Mutable so that the const accessors can lock it.
  mutable std::mutex mutex_;
  SPBasicSuite basic_{};
  PF_ANSISuite1 ansi_{};
  AEGP_UtilitySuite13 utility_{};
  PF_UtilCallbacks utils_{};
  std::vector<SuiteKey> refused_;
  std::map<SuiteKey, int> acquired_;
  std::map<SuiteKey, int> released_;
  std::string registeredName_;
  std::map<int32_t, int32_t> paramValues_;
  std::map<int32_t, PF_Err> checkoutErrors_;
  std::vector<PF_ParamDef> added_;
  int checkins_ = 0;
  std::vector<PF_Handle> disposed_;
  uint8_t pixels_[64]{};
  PF_EffectWorld world_{};
};

// Standard output of the calling process (every thread) while it lives.
class StdoutCapture {
 public:
  StdoutCapture() {
    // Text still buffered was printed before the capture, and flushing it now keeps it out of the
    // result.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
  }
  ~StdoutCapture() {
    // GoogleTest allows one stdout capture at a time, so a capture nobody took must still be ended
    // here. For the same reason take() may be called only once.
    if (!taken_) {
      testing::internal::GetCapturedStdout();
    }
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  std::string take() {
    taken_ = true;
    return testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

inline int occurrences(const std::string& text, const std::string& word) {
  int found = 0;
  // Continues behind each match, so matches do not overlap: "aa" occurs twice in "aaaa". The word
  // must not be empty, or the search would never advance.
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) {
    ++found;
  }
  return found;
}

inline bool sameLiveObjects(const kxplatform::LiveObjects& a, const kxplatform::LiveObjects& b) {
  return a.windowClasses == b.windowClasses && a.windows == b.windows && a.renderingContexts == b.renderingContexts;
}

inline std::string describe(const kxplatform::LiveObjects& live) {
  return std::to_string(live.windowClasses) + " classes, " + std::to_string(live.windows) + " windows, " +
         std::to_string(live.renderingContexts) + " contexts";
}

// A plug-in loaded for one test, with the host's context current and a fake host. Set-down
// ends every load, as the host's last command, so neither contexts nor the renderer outlive
// the test.
class PluginTest : public ::testing::Test {
 protected:
  // Override this to load another plug-in. It is called from SetUp, not from a constructor, so the
  // override takes effect.
  virtual const char* pluginPath() const { return kTestPlugin; }

  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so tests may use the plug-in
    // without checking it.
    ASSERT_TRUE(hostGl.ok);
    plugin = std::make_unique<PluginLibrary>(pluginPath());
    ASSERT_TRUE(plugin->ready()) << plugin->error();
  }

  void TearDown() override {
    // TearDown runs even if SetUp failed, so the plug-in may be absent. Injected faults are
    // cleared first so that they cannot disturb the set-down, which must be sent while the library
    // is still loaded. If a test sent set-down itself, this is a second one.
    if (plugin != nullptr && plugin->ready()) {
      kxplatform::resetFaults();
      PF_OutData out{};
      host.send(*plugin, PF_Cmd_GLOBAL_SETDOWN, out);
    }
    plugin.reset();
  }

  PF_Err globalSetup(PF_OutData& out) {
    return host.send(*plugin, PF_Cmd_GLOBAL_SETUP, out);
  }
  PF_Err globalSetup() {
    PF_OutData out{};
    return globalSetup(out);
  }
  PF_Err globalSetdown() {
    PF_OutData out{};
    return host.send(*plugin, PF_Cmd_GLOBAL_SETDOWN, out);
  }
  // The return message of a smart render: "thread <id> frame <n> pending <error>".
  std::string render(PF_Err* error = nullptr) {
    PF_OutData out{};
    const PF_Err result = host.render(*plugin, out);
    if (error != nullptr) {
      *error = result;
    }
    return out.return_msg;
  }

  bool hostContextCurrent() const {
    // The device context is compared too, because the same context can be current on a different
    // one.
    return wglGetCurrentContext() == hostGl.context.get() && wglGetCurrentDC() == hostGl.window.dc();
  }

  // Members are destroyed in reverse order: the plug-in goes before the host whose tables it may
  // point to, and the host's context goes after both.
  kxplatform::FaultGuard faults;
  HostGlContext hostGl;
  FakeHost host;
  std::unique_ptr<PluginLibrary> plugin;
};

}  // namespace shelltest
