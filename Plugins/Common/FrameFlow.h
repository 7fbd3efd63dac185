#pragma once

// The road of one frame through the GPU in the host's smart render command, written once
// for every effect. An effect supplies its parameter steps and its render call; the
// options say where it departs from the common road.
//
// Contract:
// - Missing parameter callbacks (when the effect reads parameters) and a frame of this
//   plug-in sent on a thread that is already rendering one of its frames (a host serving a
//   callback of the outer frame) answer 516 before anything else.
// - The input's pixels and the output world are checked out first; an error there is
//   returned at once, before any OpenGL call and with the host's context untouched.
// - Then the suites of `FrameSuites` are acquired (and the pixel format asked of the host),
//   and the process's GL lock is taken (ProcessGlLock.h: shared by every KX plug-in in
//   the process, held to the end, the host's context restored within it); with the host's
//   context saved the render target's frame lock is taken and held to the end of the
//   read-back (frames of one plug-in never overlap, whatever host thread sends them); the
//   calling thread's own context is made current (again after any parameter callback,
//   should the host have switched contexts to serve it); the render target is
//   sized to the input and begun; the parameter
//   steps run before or after the input's upload; the renderer draws; the input texture,
//   then the effect's own frame textures, are deleted; the frame is finished and read
//   back into the output world.
// - On every exit the host's context is current again and the suites are released, in
//   this order. A failure after `begin` drops the layers it left and deletes the frame's
//   textures while the frame's context is still current.
// - The result is the first parameter error (or 0 when the options ignore them). Thrown
//   failures (host error codes, AESDK_OpenGL_Fault) leave through the entry point (516).
// - Input worlds of zero or negative size, or whose rows the upload would shear, are refused
//   with 516 before any OpenGL call.
// - The render target is made in the frame's depth (renderTargetFormat of the pixel format).
//   A frame the driver cannot hold (a side beyond its limits, storage it refuses) returns
//   PF_Err_OUT_OF_MEMORY (4) as the handler's result, with what it made deleted and the host's
//   context restored; the next frame renders normally.

#include "Plugins/Common/ParameterSteps.h"
#include "runtime/shell/HostInterface.h"

#include <glbinding/gl/gl.h>

#include <functional>
#include <vector>

namespace Vantorel::Common {

enum class FrameSuites {
    AegpInterfaceLayerItem,  // the three AEGP suites, held and never called
    None,
    WorldPixelFormat,  // "PF World Suite" 2, asked for the input's pixel format
};

enum class ParamPlace { BeforeUpload, AfterUpload };
enum class ParamErrors { Returned, Ignored };

struct FrameOptions {
    FrameSuites suites = FrameSuites::AegpInterfaceLayerItem;
    ParamPlace paramPlace = ParamPlace::BeforeUpload;
    ParamErrors paramErrors = ParamErrors::Returned;
    RecordClearing recordClearing = RecordClearing::EveryStep;
};

// What the render call receives.
struct UploadedFrame {
    PF_InData* in_data;
    PF_EffectWorld* input;
    PF_EffectWorld* output;
    gl::GLuint texture;  // the input frame; owned by the flow
    float multiplier16bit;
    PF_PixelFormat pixelFormat;
};

// Textures an effect makes within the frame (a second layer's upload): deleted by the flow
// after the input texture, or on a failure, while the frame's context is current.
class FrameTextures {
public:
    FrameTextures() = default;
    ~FrameTextures();
    FrameTextures(const FrameTextures&) = delete;
    FrameTextures& operator=(const FrameTextures&) = delete;

    // Takes `texture` over and returns it; 0 (no texture) is ignored.
    gl::GLuint adopt(gl::GLuint texture);
    // Deletes the adopted textures in the order they were adopted.
    void deleteAll();

private:
    std::vector<gl::GLuint> textures;
};

struct EffectFrame {
    std::function<void(ParameterSteps& steps, FrameTextures& textures)> readParameters;
    std::function<void(const UploadedFrame& frame)> render;
};

PF_Err renderSmartFrame(PF_InData* in_data, PF_SmartRenderExtra* extra, const FrameOptions& options,
                        const EffectFrame& effect);

} // namespace Vantorel::Common
