#include "Plugins/Common/FrameFlow.h"

#include "runtime/gl/AEOpenGLContext.h"
#include "runtime/gl/ContextRegistry.h"
#include "runtime/gl/OpenglRenderTarget.h"
#include "runtime/gl/OpenglStorageFault.h"
#include "runtime/gl/PixelTransfer.h"
#include "runtime/gl/ProcessGlLock.h"
#include "runtime/shell/ScopedSuite.h"

#include <optional>
#include <utility>

using namespace gl;

namespace Vantorel::Common {

namespace {

constexpr int32_t kPFInterfaceSuiteVersion = 1;
constexpr int32_t kLayerSuiteVersion = 11;
constexpr int32_t kItemSuiteVersion = 10;
constexpr int32_t kWorldSuiteVersion = 2;

[[noreturn]] void fail(PF_Err error) {
    throw error;
}

// The suites one frame holds; members are declared in the order of acquisition, so they
// are released in reverse.
struct FrameSuitesHeld {
    std::optional<ScopedSuite<AEGP_PFInterfaceSuite1>> pfInterface;
    std::optional<ScopedSuite<AEGP_LayerSuite11>> layer;
    std::optional<ScopedSuite<AEGP_ItemSuite10>> item;
    std::optional<ScopedSuite<PF_WorldSuite2>> world;

    void acquire(FrameSuites which, const SPBasicSuite* basic) {
        switch (which) {
        case FrameSuites::AegpInterfaceLayerItem:
            pfInterface.emplace(basic, kAEGPPFInterfaceSuite, kPFInterfaceSuiteVersion);
            layer.emplace(basic, kAEGPLayerSuite, kLayerSuiteVersion);
            item.emplace(basic, kAEGPItemSuite, kItemSuiteVersion);
            break;
        case FrameSuites::WorldPixelFormat:
            world.emplace(basic, kPFWorldSuite, kWorldSuiteVersion);
            break;
        case FrameSuites::None:
            break;
        }
    }
};

// Deletes the uploaded input texture on every exit.
class InputTexture {
public:
    explicit InputTexture(GLuint texture) : name(texture) {}
    ~InputTexture() { reset(); }
    InputTexture(const InputTexture&) = delete;
    InputTexture& operator=(const InputTexture&) = delete;

    GLuint get() const { return name; }
    void reset() {
        if (name != 0) {
            glDeleteTextures(1, &name);
            name = 0;
        }
    }

private:
    GLuint name;
};

// A frame that fails between `begin` and `finish` leaves no layer for the next one.
class LayerGuard {
public:
    explicit LayerGuard(OpenglRenderTarget& target) : guarded(target) {}
    ~LayerGuard() {
        if (guarded.layerCount() != 0) {
            guarded.dropLayers();
        }
    }
    LayerGuard(const LayerGuard&) = delete;
    LayerGuard& operator=(const LayerGuard&) = delete;

private:
    OpenglRenderTarget& guarded;
};

// Set while this plug-in renders a frame on the thread: a host that serves a callback of the
// frame by sending this plug-in another frame on the same thread would otherwise wait for
// the frame lock this thread holds.
thread_local bool frameInProgress = false;

class FrameInProgress {
public:
    FrameInProgress() {
        if (frameInProgress) {
            fail(PF_Err_BAD_CALLBACK_PARAM);
        }
        frameInProgress = true;
    }
    ~FrameInProgress() { frameInProgress = false; }
    FrameInProgress(const FrameInProgress&) = delete;
    FrameInProgress& operator=(const FrameInProgress&) = delete;
};

} // namespace

FrameTextures::~FrameTextures() {
    deleteAll();
}

GLuint FrameTextures::adopt(GLuint texture) {
    if (texture != 0) {
        textures.push_back(texture);
    }
    return texture;
}

void FrameTextures::deleteAll() {
    for (GLuint& texture : textures) {
        glDeleteTextures(1, &texture);
    }
    textures.clear();
}

static PF_Err renderFrame(PF_InData* in_data, PF_SmartRenderExtra* extra, const FrameOptions& options,
                          const EffectFrame& effect) {
    if (in_data == nullptr || extra == nullptr || extra->cb == nullptr ||
        extra->cb->checkout_layer_pixels == nullptr || extra->cb->checkout_output == nullptr) {
        fail(PF_Err_BAD_CALLBACK_PARAM);
    }
    if (effect.readParameters &&
        (in_data->inter.checkout_param == nullptr || in_data->inter.checkin_param == nullptr)) {
        fail(PF_Err_BAD_CALLBACK_PARAM);
    }
    const FrameInProgress nested;

    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    PF_Err error = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input);
    if (error == PF_Err_NONE) {
        error = extra->cb->checkout_output(in_data->effect_ref, &output);
    }
    if (error != PF_Err_NONE) {
        return error;
    }
    if (input == nullptr || output == nullptr || input->width <= 0 || input->height <= 0) {
        fail(PF_Err_BAD_CALLBACK_PARAM);
    }

    // Declared first so that they are released last, after the host's context is back.
    FrameSuitesHeld suites;
    // Before any GL call: the render target is made in the frame's depth, and a world the
    // upload would shear is refused first.
    suites.acquire(options.suites, in_data->pica_basicP);
    PF_PixelFormat pixelFormat = PF_PixelFormat_ARGB32;
    if (suites.world) {
        // Its result is not tested: the 8-bit code stays when the host writes nothing.
        (*suites.world)->PF_GetPixelFormat(input, &pixelFormat);
    }
    requireUploadableWorld(pixelFormat, input);
    // Taken before the thread's context: its first creation sets glbinding up, which must
    // not overlap any other GL work in the process; the host's context is restored within it.
    const ScopedProcessGlLock glLock;
    const ScopedHostContext hostContext;

    OpenglRenderTarget& target = *OpenglRenderTarget::instance();
    const auto frameLock = target.lockFrame();
    AEOpenGLContext* const context = getThreadContext();
    context->makeCurrent();

    const int width = input->width;
    const int height = input->height;
    target.resize(width, height, renderTargetFormat(pixelFormat));
    const LayerGuard layers(target);
    target.begin();

    ParameterSteps steps(in_data, options.recordClearing);
    // A host may serve a parameter's check-out by rendering with a context of its own.
    steps.afterHostCall([context] {
        if (wglGetCurrentContext() != context->getRenderContext()) {
            context->makeCurrent();
        }
    });
    FrameTextures frameTextures;
    const auto readParameters = [&] {
        if (effect.readParameters) {
            effect.readParameters(steps, frameTextures);
        }
    };
    if (options.paramPlace == ParamPlace::BeforeUpload) {
        readParameters();
    }

    std::size_t bytesPerPixel = 4;
    GLenum glType = GL_UNSIGNED_BYTE;
    float multiplier16bit = 1.0f;
    InputTexture texture(
        uploadWorldToTexture(pixelFormat, input, output, in_data, bytesPerPixel, glType, multiplier16bit));

    if (options.paramPlace == ParamPlace::AfterUpload) {
        readParameters();
    }

    effect.render(UploadedFrame{in_data, input, output, texture.get(), multiplier16bit, pixelFormat});

    texture.reset();
    frameTextures.deleteAll();
    target.finish(multiplier16bit);
    readPixelsToWorld(width, height, input, output, in_data, pixelFormat, bytesPerPixel, glType);

    return options.paramErrors == ParamErrors::Returned ? steps.error() : PF_Err_NONE;
}

PF_Err renderSmartFrame(PF_InData* in_data, PF_SmartRenderExtra* extra, const FrameOptions& options,
                        const EffectFrame& effect) {
    try {
        return renderFrame(in_data, extra, options, effect);
    } catch (const OpenglStorageFault&) {
        // The driver cannot hold a frame this large. Everything made for it is gone by now;
        // the host hears it is out of memory instead of getting a blank frame.
        return PF_Err_OUT_OF_MEMORY;
    }
}

} // namespace Vantorel::Common
