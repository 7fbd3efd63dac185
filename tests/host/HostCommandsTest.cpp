/*
 * Tests the host against a scripted plug-in: a test installs a handler that receives the commands,
 * then starts the host or renders frames. It checks what the handler saw, what the host returned
 * and which breaches of contract the host recorded. In smart rendering the pre-render checks the
 * input layer out under an id, and the render asks for pixels by that id, so checkoutInput has to
 * run before checkoutWorlds. Handlers capture locals of the test by reference and can run on
 * several threads at once.
 */
#include "host/Host.h"
#include "host/HostError.h"
#include "tests/host/HostTestSupport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace {

using kxhost::FrameRequest;
using kxhost::FrameResult;
using kxhost::Host;
using kxhost::PixelDepth;
using kxhost::World;
using kxtest::ScriptedHostTest;

// The pre-render and render an effect with one input does, recording what it saw.
PF_Err checkoutInput(PF_InData* in, void* extra)
{
    auto* pre = static_cast<PF_PreRenderExtra*>(extra);
    PF_CheckoutResult result{};
    // The first 0 is the index of the input layer, the second the checkout id under which
    // checkoutWorlds later asks for the pixels. The host's own output request is passed on, so the
    // result covers what the frame needs.
    const PF_Err error = pre->cb->checkout_layer(in->effect_ref, 0, 0, &pre->input->output_request,
                                                 in->current_time, in->time_step, in->time_scale, &result);
    // The rectangles are valid only after a successful checkout; an error goes back to the host
    // unchanged.
    if (error == PF_Err_NONE) {
        pre->output->result_rect = result.result_rect;
        pre->output->max_result_rect = result.max_result_rect;
    }
    return error;
}

PF_Err checkoutWorlds(PF_InData* in, void* extra, PF_EffectWorld** input, PF_EffectWorld** output)
{
    auto* render = static_cast<PF_SmartRenderExtra*>(extra);
    // The output is asked for only once the input has arrived. Callers start both pointers at
    // null, so after an error at least one of them is still null.
    PF_Err error = render->cb->checkout_layer_pixels(in->effect_ref, 0, input);
    if (error == PF_Err_NONE) {
        error = render->cb->checkout_output(in->effect_ref, output);
    }
    return error;
}

TEST_F(ScriptedHostTest, SendsTheCommandsOfALoadInAHostsOrder)
{
    std::vector<PF_Cmd> sent;
    script([&](PF_Cmd command, PF_InData* in, PF_OutData* out, PF_ParamDef**, void* extra) -> PF_Err {
        sent.push_back(command);
        if (command == PF_Cmd_GLOBAL_SETUP) {
            out->my_version = 0x80001;
            // 0x400 is what the scripted plug-in's property list declares. Other flags would be
            // recorded as a violation and fail the last check of this test.
            out->out_flags2 = 0x400;
        }
        if (command == PF_Cmd_SMART_PRE_RENDER) {
            return checkoutInput(in, extra);
        }
        if (command == PF_Cmd_SMART_RENDER) {
            PF_EffectWorld* input = nullptr;
            PF_EffectWorld* output = nullptr;
            return checkoutWorlds(in, extra, &input, &output);
        }
        return PF_Err_NONE;
    });
    // startUp accounts for the first three commands expected below, renderFrame for the two smart
    // ones and globalSetdown for the last.
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    const World input(4, 4, PixelDepth::Eight);
    EXPECT_EQ(host.renderFrame(FrameRequest(input)).error(), PF_Err_NONE);
    EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
    EXPECT_EQ(sent, (std::vector<PF_Cmd>{PF_Cmd_ABOUT, PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP,
                                         PF_Cmd_SMART_PRE_RENDER, PF_Cmd_SMART_RENDER, PF_Cmd_GLOBAL_SETDOWN}));
    EXPECT_EQ(kxtest::joined(host.violations()), "");
}

TEST(HostLifetimeTest, SendsGlobalSetdownWhenDestroyedAfterSetup)
{
    std::vector<PF_Cmd> sent;
    // This test has no fixture, so it sets the shared handler itself and clears it at the end,
    // before the captured vector goes out of scope.
    kxtest::scriptedHandler() = [&](PF_Cmd command, PF_InData*, PF_OutData* out, PF_ParamDef**, void*) -> PF_Err {
        sent.push_back(command);
        out->my_version = 0x80001;
        out->out_flags2 = 0x400;
        return PF_Err_NONE;
    };
    {
        // The set-down of this host comes from its destructor, at the end of the block.
        Host host(kxtest::scriptedPlugin());
        host.globalSetup();
    }
    {
        Host host(kxtest::scriptedPlugin());
        host.globalSetup();
        // After an explicit set-down the destructor must not send another, so the two hosts
        // together give four commands and not five.
        host.globalSetdown();
    }
    kxtest::scriptedHandler() = nullptr;
    EXPECT_EQ(sent, (std::vector<PF_Cmd>{PF_Cmd_GLOBAL_SETUP, PF_Cmd_GLOBAL_SETDOWN, PF_Cmd_GLOBAL_SETUP,
                                         PF_Cmd_GLOBAL_SETDOWN}));
}

TEST_F(ScriptedHostTest, PassesTheFramesTimeAndRequestAndKeepsThePluginsData)
{
    PF_InData seen{};
    PF_RenderRequest request{};
    int16_t bitdepth = 0;
    // The handler hands this handle over during the pre-render, and the host has to still hold it
    // after the frame.
    PF_Handle sequence = host.newHandle(8);
    script([&](PF_Cmd command, PF_InData* in, PF_OutData* out, PF_ParamDef** params, void* extra) -> PF_Err {
        if (command == PF_Cmd_SMART_PRE_RENDER) {
            // Copied, so that the values can be checked after the render has returned.
            seen = *in;
            request = static_cast<PF_PreRenderExtra*>(extra)->input->output_request;
            bitdepth = static_cast<PF_PreRenderExtra*>(extra)->input->bitdepth;
            EXPECT_EQ(params[0]->u.ld.width, 6) << "the parameter array starts with the input layer";
            out->sequence_data = sequence;
            return checkoutInput(in, extra);
        }
        return PF_Err_NONE;
    });
    const World input(6, 3, PixelDepth::Sixteen);
    FrameRequest frameRequest(input, {90, 3, 30});
    // Left 1, top 1, right 20, bottom 2 on a layer of 6 x 3. The plug-in sees the right edge of 20
    // as requested; the checkout then cuts it to 6, while bottom 2 already fits. The maximum
    // result is the whole layer, 6 x 3.
    frameRequest.request = PF_LRect{1, 1, 20, 2};
    const FrameResult frame = host.renderFrame(frameRequest);
    EXPECT_EQ(seen.current_time, 90);
    EXPECT_EQ(seen.time_step, 3);
    EXPECT_EQ(seen.time_scale, 30u);
    EXPECT_EQ(seen.width, 6);
    EXPECT_EQ(seen.height, 3);
    EXPECT_EQ(bitdepth, 16);
    EXPECT_EQ(request.rect.right, 20);
    // The input's result is the request clipped to the layer.
    EXPECT_EQ(frame.preRenderOutput.result_rect.left, 1);
    EXPECT_EQ(frame.preRenderOutput.result_rect.right, 6);
    EXPECT_EQ(frame.preRenderOutput.result_rect.bottom, 2);
    EXPECT_EQ(frame.preRenderOutput.max_result_rect.right, 6);
    EXPECT_EQ(frame.preRenderOutput.max_result_rect.bottom, 3);
    EXPECT_EQ(host.sequenceData(), sequence);
}

TEST_F(ScriptedHostTest, EachSendingThreadHasItsOwnHostContextCurrent)
{
    std::mutex mutex;
    std::set<HGLRC> contexts;
    script([&](PF_Cmd command, PF_InData* in, PF_OutData*, PF_ParamDef**, void* extra) -> PF_Err {
        // The render threads call this handler at the same time, and std::set doesn't allow
        // concurrent inserts.
        const std::lock_guard lock(mutex);
        contexts.insert(wglGetCurrentContext());
        return command == PF_Cmd_SMART_PRE_RENDER ? checkoutInput(in, extra) : PF_Err_NONE;
    });
    const World input(2, 2, PixelDepth::Eight);
    const std::vector<FrameRequest> frames(24, FrameRequest(input));
    const auto results = host.renderFrames(frames, 3);
    for (const FrameResult& result : results) {
        EXPECT_EQ(result.error(), PF_Err_NONE);
    }
    EXPECT_EQ(contexts.count(nullptr), 0u);
    EXPECT_EQ(contexts.count(host.glContext().context()), 0u) << "render threads do not use the command thread's";
    // Three threads give at most three contexts. The lower bound is only one, because a single
    // thread may happen to take all 24 frames.
    EXPECT_LE(contexts.size(), 3u);
    EXPECT_GE(contexts.size(), 1u);

    const int threads = 3;
    std::vector<HGLRC> perThread(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        // Here each thread renders a frame of its own, so none can be left without work and
        // exactly three contexts are expected. The index is captured by value because the loop
        // goes on changing it, and each thread writes only its own element.
        workers.emplace_back([&, i] {
            const Host::Thread hostThread(host);
            host.renderFrame(FrameRequest(input));
            // Read while hostThread is still in scope, since that object gives the thread its
            // context.
            perThread[static_cast<std::size_t>(i)] = wglGetCurrentContext();
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(std::set<HGLRC>(perThread.begin(), perThread.end()).size(), 3u);
    EXPECT_EQ(kxtest::joined(host.violations()), "");
}

TEST_F(ScriptedHostTest, RefusesFramesFromAThreadWithoutAHostContext)
{
    const World input(2, 2, PixelDepth::Eight);
    std::string message;
    std::thread([&] {
        // Caught inside the thread, because an exception that leaves a thread's function ends the
        // process. join() makes the message readable afterwards.
        try {
            host.renderFrame(FrameRequest(input));
        } catch (const kxhost::HostError& error) {
            message = error.what();
        }
    }).join();
    EXPECT_NE(message.find("without a host OpenGL context"), std::string::npos) << message;
}

TEST_F(ScriptedHostTest, NoticesABrokenContract)
{
    // One breach: the handler that commits it, the call that sends the command, and the exact
    // sentence the host must record.
    struct Case {
        const char* what;
        kxtest::CommandHandler handler;
        std::function<PF_Err(Host&)> send;
        std::string violation;
    };
    const World input(2, 2, PixelDepth::Eight);
    const auto frame = [&](Host& h) { return h.renderFrame(FrameRequest(input)).error(); };
    const std::vector<Case> cases = {
        {"other context current",
         [](PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef**, void*) -> PF_Err {
             // The handler returns success, so only the host's own check after the command can
             // notice the change.
             wglMakeCurrent(nullptr, nullptr);
             return PF_Err_NONE;
         },
         [](Host& h) { return h.about(); }, "about left another OpenGL context current instead of the host's"},
        {"flags unlike the list",
         [](PF_Cmd, PF_InData*, PF_OutData* out, PF_ParamDef**, void*) -> PF_Err {
             out->my_version = 0x80001;
             // 0x1400 is the declared 0x400 plus one more bit, 0x1000.
             out->out_flags2 = 0x1400;
             return PF_Err_NONE;
         },
         [](Host& h) { return h.globalSetup(); },
         "global set-up reported out_flags2 0x1400 but the property list declares eGL2 0x400"},
        {"parameter count unlike the parameters",
         [](PF_Cmd, PF_InData*, PF_OutData* out, PF_ParamDef**, void*) -> PF_Err {
             // The count includes the input layer, so a plug-in that adds no parameters has to
             // report 1.
             out->num_params = 3;
             return PF_Err_NONE;
         },
         [](Host& h) { return h.paramsSetup(); },
         "parameter set-up reported num_params 3 but added 0 parameters (1 with the input layer)"},
        {"exception",
         [](PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef**, void*) -> PF_Err { throw 13; },
         [](Host& h) { return h.about(); }, "about let an exception escape from the entry point"},
        {"foreign effect reference",
         [](PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, void*) -> PF_Err {
             PF_ParamDef def{};
             // The callback refuses the null reference at once, yet the plug-in ignores that and
             // returns success; the violation has to be recorded all the same.
             EXPECT_EQ(in->inter.checkout_param(nullptr, 1, 0, 1, 30, &def), PF_Err_BAD_CALLBACK_PARAM);
             return PF_Err_NONE;
         },
         [](Host& h) { return h.about(); },
         "checkout_param was called with an effect reference the host did not give"},
        {"pixels of a layer never checked out",
         [](PF_Cmd command, PF_InData* in, PF_OutData*, PF_ParamDef**, void* extra) -> PF_Err {
             if (command == PF_Cmd_SMART_PRE_RENDER) {
                 return checkoutInput(in, extra);
             }
             PF_EffectWorld* world = nullptr;
             // The pre-render used checkout id 0, so 7 is unknown to the host.
             return static_cast<PF_SmartRenderExtra*>(extra)->cb->checkout_layer_pixels(in->effect_ref, 7, &world);
         },
         frame, "checkout_layer_pixels asked for checkout id 7, which the pre-render did not check out"},
        {"layer checked out twice",
         [](PF_Cmd command, PF_InData* in, PF_OutData*, PF_ParamDef**, void* extra) -> PF_Err {
             if (command == PF_Cmd_SMART_PRE_RENDER) {
                 // The first checkout is valid and takes id 0; the second repeats the id within
                 // the same pre-render.
                 checkoutInput(in, extra);
                 return checkoutInput(in, extra);
             }
             return PF_Err_NONE;
         },
         frame, "checkout_layer was called twice with checkout id 0"},
    };
    for (const Case& c : cases) {
        // A new host for each case keeps violations from carrying over. The comparison is with a
        // list of one entry, so an additional violation fails the case too.
        Host fresh(kxtest::scriptedPlugin());
        script(c.handler);
        c.send(fresh);
        EXPECT_EQ(fresh.violations(), std::vector<std::string>{c.violation}) << c.what;
        // Also holds for the case that made no context current: the host puts its own back after
        // the command.
        EXPECT_TRUE(fresh.glContext().isCurrent()) << c.what;
    }
}

TEST_F(ScriptedHostTest, LayerAndOutputFaultsReachThePlugin)
{
    PF_Err renderSaw = PF_Err_NONE;
    script([&](PF_Cmd command, PF_InData* in, PF_OutData*, PF_ParamDef**, void* extra) -> PF_Err {
        if (command == PF_Cmd_SMART_PRE_RENDER) {
            return checkoutInput(in, extra);
        }
        PF_EffectWorld* input = nullptr;
        PF_EffectWorld* output = nullptr;
        renderSaw = checkoutWorlds(in, extra, &input, &output);
        // An error and a missing world must go together: success with a null pointer, or an error
        // with both pointers set, fails here.
        EXPECT_EQ(renderSaw != PF_Err_NONE, input == nullptr || output == nullptr);
        return renderSaw;
    });
    const World input(3, 3, PixelDepth::Eight);
    const FrameRequest request(input);

    host.faults().failLayerCheckout(0, PF_Err_OUT_OF_MEMORY);
    FrameResult result = host.renderFrame(request);
    // checkoutInput returns the injected error, so it comes back as the result of the pre-render.
    EXPECT_EQ(result.preRender, PF_Err_OUT_OF_MEMORY);
    EXPECT_FALSE(result.rendered) << "no render follows a failed pre-render";

    // Faults stay set until cleared, so without this the pre-render would fail again and the
    // render would never be reached.
    host.faults().clear();
    host.faults().failLayerPixels(PF_Err_INVALID_INDEX);
    result = host.renderFrame(request);
    EXPECT_EQ(result.preRender, PF_Err_NONE);
    EXPECT_EQ(result.render, PF_Err_INVALID_INDEX);

    host.faults().clear();
    // The input pixels arrive this time, so the error comes from the second step of
    // checkoutWorlds.
    host.faults().failOutputCheckout(PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.renderFrame(request).render, PF_Err_BAD_CALLBACK_PARAM);

    host.faults().clear();
    // The same request succeeds once the faults are gone, and passing injected errors on doesn't
    // count as a violation.
    EXPECT_EQ(host.renderFrame(request).error(), PF_Err_NONE);
    EXPECT_EQ(kxtest::joined(host.violations()), "");
}

TEST_F(ScriptedHostTest, TheOutputTakesTheRequestedSizeAndLayout)
{
    PF_EffectWorld seen{};
    script([&](PF_Cmd command, PF_InData* in, PF_OutData*, PF_ParamDef**, void* extra) -> PF_Err {
        if (command == PF_Cmd_SMART_PRE_RENDER) {
            return checkoutInput(in, extra);
        }
        PF_EffectWorld* input = nullptr;
        PF_EffectWorld* output = nullptr;
        const PF_Err error = checkoutWorlds(in, extra, &input, &output);
        // The structure is copied but its data pointer still refers to the host's pixels, which
        // the last check relies on.
        seen = *output;
        return error;
    });
    const World input(5, 4, PixelDepth::Float);
    FrameRequest request(input);
    request.outputWidth = 3;
    request.outputHeight = 2;
    // Three float pixels take 3 * 16 = 48 bytes, so 64 leaves 16 bytes of padding per row. A
    // plug-in therefore has to step by rowbytes and not by the width.
    request.outputRowbytes = 64;
    const FrameResult result = host.renderFrame(request);
    EXPECT_EQ(seen.width, 3);
    EXPECT_EQ(seen.height, 2);
    EXPECT_EQ(seen.rowbytes, 64);
    EXPECT_EQ(seen.world_flags, PF_WorldFlag_FLOAT);
    // The plug-in draws straight into the memory of the world that the result returns.
    EXPECT_EQ(seen.data, result.output.def().data);
}

} // namespace
