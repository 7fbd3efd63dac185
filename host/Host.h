#pragma once

// The stand-in compositing host: drives one loaded effect through the commands a host
// sends, and serves the callbacks and suites the effect calls back into.
//
// Contract:
// - A Host is made on its command thread, which gets the host's own OpenGL context
//   (HostGlContext), current from then on. Commands are sent in a host's order: about,
//   global set-up, parameter set-up, then pre-render and render per frame, global
//   set-down. The destructor sends global set-down if set-up was sent and set-down was
//   not; it must run on the command thread.
// - Frames (renderFrame) may be sent from any thread that holds a Host::Thread, which
//   gives that thread a host OpenGL context of its own, as a host's render threads have.
//   renderFrames() sends a batch from N such threads. Other commands belong to the
//   command thread.
// - After every command the host checks the plug-in's side of the contract and records
//   each breach in violations(): a suite acquired but not released (or released without
//   being acquired), a parameter checked out but not checked in, an unknown or twice
//   freed handle, an entry the stand-in does not serve, a command that leaves another
//   OpenGL context current (the host's is made current again), global set-up flags or
//   version that differ from the property list, a parameter count that differs from the
//   parameters added.
// - Suites, handles and check-outs are counted; faults() makes services fail on purpose.
// - Plug-ins may call the services only from inside a command on the thread that sent it
//   (or inside a ServiceScope); all of the host's state is thread-safe.

#include "host/HostFaults.h"
#include "host/HostGlContext.h"
#include "host/ParameterStore.h"
#include "host/Plugin.h"
#include "host/World.h"
#include "runtime/shell/HostInterface.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kxhost {

class HostCore;
struct FrameWorlds;

struct FrameTime {
    int32_t value = 0;
    int32_t step = 1;
    uint32_t scale = 30;
};

struct FrameRequest {
    FrameRequest() = default;
    explicit FrameRequest(const World& in, FrameTime at = {}) : input(&in), time(at) {}

    const World* input = nullptr;  // read by the plug-in, never written
    FrameTime time;
    std::optional<PF_LRect> request;  // the output request; the whole input by default
    int outputWidth = -1;             // the input's size by default
    int outputHeight = -1;
    int outputRowbytes = 0;  // packed by default
};

struct FrameResult {
    PF_Err preRender = PF_Err_NONE;
    PF_Err render = PF_Err_NONE;
    bool rendered = false;  // the render command was sent (pre-render succeeded)
    PF_PreRenderOutput preRenderOutput{};
    World output;

    PF_Err error() const { return preRender != PF_Err_NONE ? preRender : render; }
};

struct GlobalOutput {
    uint32_t myVersion = 0;
    int32_t outFlags = 0;
    int32_t outFlags2 = 0;
};

struct SuiteCount {
    long acquired = 0;
    long released = 0;
};

// What a script handler gives back: texts become AEGP memory handles for the plug-in.
struct ScriptReply {
    std::optional<std::string> result;
    std::optional<std::string> error;
    SPErr status = 0;
};
using ScriptHandler = std::function<ScriptReply(const std::string& script)>;

// Serves a layer parameter's check-out in a smart render as a host that renders the layer's
// own effects on demand: given the parameter's index and its stored layer, returns the
// layer to hand out. Runs on the rendering thread inside the check-out, and may send
// frames (to this host or another) from there.
using LayerRenderer =
    std::function<std::shared_ptr<const World>(PF_ParamIndex index, std::shared_ptr<const World> layer)>;

class Host {
public:
    explicit Host(std::shared_ptr<const Plugin> plugin);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const Plugin& plugin() const { return *plugin_; }

    // ---- Commands ----
    PF_Err about();
    PF_Err globalSetup();
    PF_Err paramsSetup();
    PF_Err globalSetdown();
    // About, global set-up and parameter set-up; stops at the first error and returns it.
    PF_Err startUp();
    // Any selector, with the extra record given; no frame is checked out for it.
    PF_Err sendCommand(PF_Cmd command, void* extra = nullptr);
    FrameResult renderFrame(const FrameRequest& frame);
    // Each frame once, from `threads` threads with their own host contexts; results in
    // the order of `frames`. `frameDone`, when given, is called on the rendering thread
    // after each frame.
    std::vector<FrameResult> renderFrames(const std::vector<FrameRequest>& frames, int threads,
                                          const std::function<void()>& frameDone = {});

    // Time of commands other than frames.
    void setTime(const FrameTime& time);

    // ---- What the plug-in reported ----
    std::string aboutText() const;
    GlobalOutput globalOutput() const;
    int reportedParamCount() const;  // num_params after parameter set-up

    ParameterStore& parameters();
    HostFaults& faults();
    void setScriptHandler(ScriptHandler handler);
    void setLayerRenderer(LayerRenderer renderer);

    // ---- Bookkeeping ----
    SuiteCount suiteCount(const std::string& name, int32_t version) const;
    long unreleasedSuites() const;  // over all suites and commands
    int liveHandles() const;
    long handlesAllocated() const;
    int liveMemHandles() const;
    long memHandlesAllocated() const;
    long paramCheckouts() const;
    long paramCheckins() const;
    long commandsSent(PF_Cmd command) const;
    std::vector<std::string> violations() const;
    std::vector<std::string> registrations() const;  // names given to AEGP registration

    // The plug-in's data handles as the host passes them in; tests may set them.
    PF_Handle globalData() const;
    PF_Handle sequenceData() const;
    void setGlobalData(PF_Handle handle);
    void setSequenceData(PF_Handle handle);
    // A PF handle from the host's table, as host_new_handle gives one.
    PF_Handle newHandle(uint64_t size);

    const HostGlContext& glContext() const { return *context_; }

    // Lets the calling thread use the services outside a command (tests): in_data with
    // the host's callbacks and basic suite. Pairing is checked when the scope ends.
    class ServiceScope {
    public:
        explicit ServiceScope(Host& host, const World* input = nullptr);
        ~ServiceScope();
        ServiceScope(const ServiceScope&) = delete;
        ServiceScope& operator=(const ServiceScope&) = delete;

        PF_InData* inData();
        SPBasicSuite* basicSuite();

    private:
        struct State;
        std::unique_ptr<State> state_;
    };

    // Gives the calling thread a host OpenGL context of its own, current while it lives,
    // so it may send frames. Destroy it on the same thread.
    class Thread {
    public:
        explicit Thread(Host& host);
        ~Thread();
        Thread(const Thread&) = delete;
        Thread& operator=(const Thread&) = delete;

    private:
        friend class Host;
        const Host* host_;
        std::unique_ptr<HostGlContext> context_;
        Thread* previous_;
    };

private:
    PF_Err run(PF_Cmd command, FrameWorlds* frame, void* extra, const FrameTime& time, PF_OutData* out);
    const HostGlContext& threadContext() const;
    FrameTime commandTime() const;
    void checkGlobalOutput(const PF_OutData& out);

    std::shared_ptr<const Plugin> plugin_;
    std::thread::id commandThread_;
    std::unique_ptr<HostGlContext> context_;
    std::unique_ptr<HostCore> core_;
};

} // namespace kxhost
