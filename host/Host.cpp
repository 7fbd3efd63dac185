/*
 * Plays the host's side of a plug-in's entry point: sends it commands and records what it reports
 * and leaves behind. Commands go through run(), which picks the calling thread's OpenGL context,
 * builds the input and parameter arrays, calls the entry and stores the returned data handles in
 * the shared HostCore. The core's mutex guards those handles, the command counts and the stored
 * results, and run() does not hold it during the entry call. startUp() sends the set-up commands,
 * renderFrame() pairs pre-render with render, and renderFrames() spreads frames over worker
 * threads.
 */
#include "host/Host.h"

#include "host/HostCore.h"
#include "host/HostError.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>

namespace kxhost {

namespace {

// The innermost Host::Thread on this thread. The objects link through previous_ into a stack that
// threadContext() searches.
thread_local Host::Thread* tHostThread = nullptr;

constexpr int32_t kSpecVersionMajor = 13;
constexpr int32_t kSpecVersionMinor = 15;

std::string hexWord(uint32_t value)
{
    // Room for the longest result, 0x and eight digits; 255 gives 0xFF.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Serves both run() and ServiceScope. It takes core.mutex itself, so callers come without holding
// it. With no input world, width and height stay 0.
PF_InData makeInData(HostCore& core, const FrameTime& time, const PF_EffectWorld* input)
{
    PF_InData in{};
    in.inter = interactCallbacks();
    // A withheld callback reaches the plug-in as a null pointer.
    if (core.faults.checkoutParamWithheld()) {
        in.inter.checkout_param = nullptr;
    }
    if (core.faults.checkinParamWithheld()) {
        in.inter.checkin_param = nullptr;
    }
    in.utils = utilCallbacks();
    in.effect_ref = &core.effect;
    in.version_major = kSpecVersionMajor;
    in.version_minor = kSpecVersionMinor;
    // The input layer counts too, so three added parameters are reported as 4.
    in.num_params = core.params.count() + 1;
    in.current_time = time.value;
    in.time_step = time.step;
    // Total time ends with the current frame: value 10 and step 2 give 12.
    in.total_time = time.value + time.step;
    in.time_scale = time.scale;
    if (input != nullptr) {
        in.width = input->width;
        in.height = input->height;
    }
    {
        const std::lock_guard lock(core.mutex);
        in.global_data = core.globalData;
        in.sequence_data = core.sequenceData;
    }
    in.pica_basicP = basicSuite();
    return in;
}

} // namespace

// The constructing thread becomes the command thread, which can send commands without a
// Host::Thread.
Host::Host(std::shared_ptr<const Plugin> plugin)
    : plugin_(std::move(plugin)),
      commandThread_(std::this_thread::get_id()),
      context_(std::make_unique<HostGlContext>()),
      core_(std::make_unique<HostCore>())
{
    if (!plugin_ || plugin_->entry() == nullptr) {
        throw HostError("The host was given no plug-in entry function.");
    }
}

Host::~Host()
{
    bool setDownDue = false;
    {
        const std::lock_guard lock(core_->mutex);
        // run() counts a command whatever it returned, so a global set-up that failed is followed
        // by a set-down as well.
        setDownDue = core_->commands[PF_Cmd_GLOBAL_SETUP] > core_->commands[PF_Cmd_GLOBAL_SETDOWN];
    }
    if (setDownDue && std::this_thread::get_id() == commandThread_) {
        // An exception that left the destructor would end the program.
        try {
            globalSetdown();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "kxhost: global set-down at shutdown failed: %s\n", error.what());
        }
    }
}

const HostGlContext& Host::threadContext() const
{
    if (std::this_thread::get_id() == commandThread_) {
        return *context_;
    }
    // A thread may hold Thread objects for several hosts; the innermost one made for this host is
    // used.
    for (const Thread* thread = tHostThread; thread != nullptr; thread = thread->previous_) {
        if (thread->host_ == this) {
            return *thread->context_;
        }
    }
    throw HostError("A command was sent from a thread without a host OpenGL context; give the thread a Host::Thread.");
}

PF_Err Host::run(PF_Cmd command, FrameWorlds* frame, void* extra, const FrameTime& time, PF_OutData* outResult)
{
    const HostGlContext& context = threadContext();
    context.makeCurrent();
    HostCore& core = *core_;

    PF_InData in = makeInData(core, time, frame != nullptr ? &frame->input : nullptr);
    PF_OutData out{};
    // Filled in beforehand because the handles are copied back from `out` after the call: a
    // plug-in that leaves these fields alone keeps its data.
    out.num_params = in.num_params;
    out.global_data = in.global_data;
    out.sequence_data = in.sequence_data;

    // The parameter array as a host passes it: the input layer, then every parameter's value.
    const int count = core.params.count();
    // Sized once and not grown, since `params` below points at its elements. Index 0 is the input
    // layer, so three parameters make four entries.
    std::vector<PF_ParamDef> defs(static_cast<std::size_t>(count) + 1);
    // Keeps the worlds that checkout() hands over alive until the entry call is done.
    std::vector<std::shared_ptr<const World>> layers;
    defs[0].param_type = PF_Param_LAYER;
    if (frame != nullptr) {
        defs[0].u.ld = frame->input;
    }
    for (int index = 1; index <= count; ++index) {
        std::shared_ptr<const World> layer;
        core.params.checkout(index, in.width, in.height, defs[static_cast<std::size_t>(index)], layer);
        layers.push_back(std::move(layer));
    }
    std::vector<PF_ParamDef*> params;
    for (PF_ParamDef& def : defs) {
        params.push_back(&def);
    }

    CommandState state;
    state.core = &core;
    state.command = command;
    state.name = commandName(command);
    state.frame = frame;
    state.inData = &in;
    PF_Err error = PF_Err_NONE;
    {
        // The state points at locals of this call, so the scope closes before they go.
        const CommandScope scope(state);
        try {
            error = plugin_->entry()(command, &in, &out, params.data(), nullptr, extra);
        } catch (...) {
            // Turned into an error code here, so the context check and the bookkeeping below still
            // happen.
            core.violation(state.name + " let an exception escape from the entry point");
            error = PF_Err_BAD_CALLBACK_PARAM;
        }
    }
    if (!context.isCurrent()) {
        core.violation(state.name + " left another OpenGL context current instead of the host's");
        context.makeCurrent();
    }
    {
        const std::lock_guard lock(core.mutex);
        // Done for failed commands too: the count rises and the handles are taken over whatever
        // the entry returned.
        ++core.commands[command];
        core.globalData = out.global_data;
        core.sequenceData = out.sequence_data;
    }
    if (outResult != nullptr) {
        *outResult = out;
    }
    return error;
}

PF_Err Host::about()
{
    PF_OutData out{};
    const PF_Err error = run(PF_Cmd_ABOUT, nullptr, nullptr, commandTime(), &out);
    const std::lock_guard lock(core_->mutex);
    // strnlen() stops at the end of the array, so a message that fills it without a terminator is
    // not read past.
    core_->aboutText.assign(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
    return error;
}

PF_Err Host::globalSetup()
{
    PF_OutData out{};
    const PF_Err error = run(PF_Cmd_GLOBAL_SETUP, nullptr, nullptr, commandTime(), &out);
    {
        const std::lock_guard lock(core_->mutex);
        // Kept even when set-up failed; only the comparison with the property list waits for
        // success.
        core_->globalOutput = GlobalOutput{out.my_version, out.out_flags, out.out_flags2};
    }
    if (error == PF_Err_NONE) {
        checkGlobalOutput(out);
    }
    return error;
}

void Host::checkGlobalOutput(const PF_OutData& out)
{
    const PropertyList& list = plugin_->properties();
    const auto compare = [&](const char* field, uint32_t reported, std::optional<uint32_t> declared, const char* key) {
        // A value the property list does not declare is not compared. The whole word must match:
        // 0x30 reported against 0x10 declared is a violation.
        if (declared && *declared != reported) {
            core_->violation("global set-up reported " + std::string(field) + " " + hexWord(reported) +
                             " but the property list declares " + key + " " + hexWord(*declared));
        }
    };
    compare("my_version", out.my_version, list.version(), "eVER");
    compare("out_flags", static_cast<uint32_t>(out.out_flags), list.globalFlags(), "eGLO");
    compare("out_flags2", static_cast<uint32_t>(out.out_flags2), list.globalFlags2(), "eGL2");
}

PF_Err Host::paramsSetup()
{
    // Emptied first, so sending the command again does not add to the earlier parameters.
    core_->params.clear();
    PF_OutData out{};
    const PF_Err error = run(PF_Cmd_PARAMS_SETUP, nullptr, nullptr, commandTime(), &out);
    {
        const std::lock_guard lock(core_->mutex);
        core_->reportedParamCount = out.num_params;
    }
    // Counted after the call, with the input layer. A plug-in that added 4 parameters must report
    // 5; one that leaves num_params alone reports the 1 that run() put there, which fits only if
    // it added none.
    const int added = core_->params.count() + 1;
    if (error == PF_Err_NONE && out.num_params != added) {
        core_->violation("parameter set-up reported num_params " + std::to_string(out.num_params) + " but added " +
                         std::to_string(added - 1) + " parameters (" + std::to_string(added) +
                         " with the input layer)");
    }
    return error;
}

PF_Err Host::globalSetdown()
{
    const PF_Err error = run(PF_Cmd_GLOBAL_SETDOWN, nullptr, nullptr, commandTime(), nullptr);
    // Nothing is sent after set-down; whatever the plug-in left in its data handles is its own.
    const std::lock_guard lock(core_->mutex);
    // run() has just stored what the plug-in left in `out`; this clears it, also when set-down
    // returned an error.
    core_->globalData = nullptr;
    core_->sequenceData = nullptr;
    return error;
}

PF_Err Host::startUp()
{
    for (PF_Err (Host::*command)() : {&Host::about, &Host::globalSetup, &Host::paramsSetup}) {
        // The first error ends the sequence, so parameters are not set up after a failed global
        // set-up.
        if (const PF_Err error = (this->*command)(); error != PF_Err_NONE) {
            return error;
        }
    }
    return PF_Err_NONE;
}

PF_Err Host::sendCommand(PF_Cmd command, void* extra) { return run(command, nullptr, extra, commandTime(), nullptr); }

FrameResult Host::renderFrame(const FrameRequest& request)
{
    if (request.input == nullptr) {
        throw HostError("A frame was sent without an input world.");
    }
    const World& input = *request.input;
    FrameResult result;
    // A negative size stands for the input's own; 0 is taken as given. The depth is that of the
    // input.
    result.output = World(request.outputWidth < 0 ? input.width() : request.outputWidth,
                          request.outputHeight < 0 ? input.height() : request.outputHeight, input.depth(),
                          request.outputRowbytes);

    FrameWorlds frame;
    frame.input = input.def();
    // Points into `result`, so the output world has to be in place before this and stay there
    // through both commands.
    frame.output = &result.output.def();

    PF_RenderRequest renderRequest{};
    // Without a request the whole input area is asked for, even when the output has another size.
    renderRequest.rect = request.request.value_or(PF_LRect{0, 0, input.width(), input.height()});
    renderRequest.channel_mask = 0xF;
    const auto bitdepth = static_cast<int16_t>(bitsPerChannel(input.depth()));

    PF_PreRenderInput preInput{renderRequest, bitdepth};
    PF_PreRenderOutput preOutput{};
    PF_PreRenderExtra preExtra{&preInput, &preOutput, preRenderCallbacks()};
    result.preRender = run(PF_Cmd_SMART_PRE_RENDER, &frame, &preExtra, request.time, nullptr);
    result.preRenderOutput = preOutput;
    if (result.preRender == PF_Err_NONE) {
        // Render gets the same request as pre-render, plus the data pointer that pre-render left.
        PF_SmartRenderInput renderInput{renderRequest, bitdepth, preOutput.pre_render_data};
        PF_SmartRenderExtra renderExtra{&renderInput, smartRenderCallbacks()};
        result.rendered = true;
        result.render = run(PF_Cmd_SMART_RENDER, &frame, &renderExtra, request.time, nullptr);
    }
    // Runs after a failed pre-render too, which may have set its data before the error, and comes
    // only after the render that uses it.
    if (preOutput.pre_render_data != nullptr && preOutput.delete_pre_render_data_func != nullptr) {
        preOutput.delete_pre_render_data_func(preOutput.pre_render_data);
    }
    return result;
}

// Workers draw frame indexes from one shared counter, so a slow frame does not hold up the others,
// and results keep the order of `frames`. `frameDone` runs on the worker threads, possibly on
// several at once, and must allow for that.
std::vector<FrameResult> Host::renderFrames(const std::vector<FrameRequest>& frames, int threads,
                                           const std::function<void()>& frameDone)
{
    if (threads < 1) {
        throw HostError("Frames need at least one render thread.");
    }
    std::vector<FrameResult> results(frames.size());
    std::atomic<std::size_t> next{0};
    // One slot for each worker. Like `results`, it is written without a lock because no two
    // workers touch the same element.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    for (int worker = 0; worker < threads; ++worker) {
        workers.emplace_back([&, worker] {
            try {
                // Gives the worker its own OpenGL context; without it threadContext() would throw.
                const Thread hostThread(*this);
                // Each index is handed out once. Five frames on two workers leave the counter at
                // 7, since each worker draws one index past the end before it stops.
                for (std::size_t index = next++; index < frames.size(); index = next++) {
                    results[index] = renderFrame(frames[index]);
                    if (frameDone) {
                        frameDone();
                    }
                }
            } catch (...) {
                // An exception leaving a thread's function would end the program. This worker
                // stops here, while the others go on with the remaining frames.
                failures[static_cast<std::size_t>(worker)] = std::current_exception();
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // Read only after every worker has joined. The failure of the lowest-numbered worker is
    // thrown; other failures and the finished results are dropped.
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    return results;
}

// Returns a copy, so a command keeps one time throughout even if setTime() is called meanwhile.
FrameTime Host::commandTime() const
{
    const std::lock_guard lock(core_->mutex);
    return core_->time;
}

void Host::setTime(const FrameTime& time)
{
    const std::lock_guard lock(core_->mutex);
    core_->time = time;
}

std::string Host::aboutText() const
{
    const std::lock_guard lock(core_->mutex);
    return core_->aboutText;
}

GlobalOutput Host::globalOutput() const
{
    const std::lock_guard lock(core_->mutex);
    return core_->globalOutput;
}

int Host::reportedParamCount() const
{
    const std::lock_guard lock(core_->mutex);
    return core_->reportedParamCount;
}

ParameterStore& Host::parameters() { return core_->params; }

HostFaults& Host::faults() { return core_->faults; }

void Host::setScriptHandler(ScriptHandler handler)
{
    const std::lock_guard lock(core_->mutex);
    core_->scriptHandler = std::move(handler);
}

void Host::setLayerRenderer(LayerRenderer renderer)
{
    const std::lock_guard lock(core_->mutex);
    core_->layerRenderer = std::move(renderer);
}

SuiteCount Host::suiteCount(const std::string& name, int32_t version) const
{
    const std::lock_guard lock(core_->mutex);
    // find() adds no entry, so asking about a suite that was not used gives default counts and
    // leaves the map as it was.
    const auto found = core_->suites.find({name, version});
    return found == core_->suites.end() ? SuiteCount{} : found->second;
}

long Host::unreleasedSuites() const
{
    const std::lock_guard lock(core_->mutex);
    long open = 0;
    for (const auto& [key, count] : core_->suites) {
        // A suite acquired 3 times and released twice adds 1.
        open += count.acquired - count.released;
    }
    return open;
}

int Host::liveHandles() const { return core_->handles.live(); }

long Host::handlesAllocated() const { return core_->handles.allocated(); }

int Host::liveMemHandles() const { return core_->memHandles.live(); }

long Host::memHandlesAllocated() const { return core_->memHandles.allocated(); }

long Host::paramCheckouts() const { return core_->paramCheckouts; }

long Host::paramCheckins() const { return core_->paramCheckins; }

long Host::commandsSent(PF_Cmd command) const
{
    const std::lock_guard lock(core_->mutex);
    const auto found = core_->commands.find(command);
    return found == core_->commands.end() ? 0 : found->second;
}

std::vector<std::string> Host::violations() const
{
    const std::lock_guard lock(core_->mutex);
    // Copied under the lock, so the caller can read the list while commands go on adding to it.
    return core_->violations;
}

std::vector<std::string> Host::registrations() const
{
    const std::lock_guard lock(core_->mutex);
    return core_->registrations;
}

PF_Handle Host::globalData() const
{
    const std::lock_guard lock(core_->mutex);
    return core_->globalData;
}

PF_Handle Host::sequenceData() const
{
    const std::lock_guard lock(core_->mutex);
    return core_->sequenceData;
}

void Host::setGlobalData(PF_Handle handle)
{
    const std::lock_guard lock(core_->mutex);
    // Reaches the plug-in with the next command, when makeInData() reads it.
    core_->globalData = handle;
}

void Host::setSequenceData(PF_Handle handle)
{
    const std::lock_guard lock(core_->mutex);
    core_->sequenceData = handle;
}

PF_Handle Host::newHandle(uint64_t size) { return core_->handles.allocate(size); }

// ---- ServiceScope ----

struct Host::ServiceScope::State {
    PF_InData in{};
    FrameWorlds frame;
    CommandState command;
    std::optional<CommandScope> scope;
};

// Sets up the state that run() would, without calling the entry or making an OpenGL context
// current. State is on the heap, so the pointers that `command` holds into it stay valid for the
// life of the scope.
Host::ServiceScope::ServiceScope(Host& host, const World* input) : state_(std::make_unique<State>())
{
    if (input != nullptr) {
        state_->frame.input = input->def();
    }
    FrameTime time;
    {
        const std::lock_guard lock(host.core_->mutex);
        // Copied out under a short lock, because makeInData() takes the same mutex.
        time = host.core_->time;
    }
    state_->in = makeInData(*host.core_, time, input != nullptr ? &state_->frame.input : nullptr);
    state_->command.core = host.core_.get();
    // No command is sent, so -1 takes its place and nothing is added to the command counts.
    state_->command.command = -1;
    state_->command.name = "a service scope";
    state_->command.frame = input != nullptr ? &state_->frame : nullptr;
    state_->command.inData = &state_->in;
    // Opened last, once all that the command state points to is filled in.
    state_->scope.emplace(state_->command);
}

// Closes the scope while the state it refers to still exists.
Host::ServiceScope::~ServiceScope() { state_->scope.reset(); }

PF_InData* Host::ServiceScope::inData() { return &state_->in; }

SPBasicSuite* Host::ServiceScope::basicSuite() { return state_->in.pica_basicP; }

// ---- Thread ----

Host::Thread::Thread(Host& host)
    : host_(&host), context_(std::make_unique<HostGlContext>()), previous_(tHostThread)
{
    // Happens only once the context has been made; if that throws, the stack is unchanged.
    tHostThread = this;
}

// Puts the outer entry back, so these objects must end in reverse order of creation, on the thread
// that made them.
Host::Thread::~Thread() { tHostThread = previous_; }

} // namespace kxhost
