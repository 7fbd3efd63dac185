#pragma once
// The entry point every plug-in shares, and the command handlers that are the same in all.
//
// Contract:
// - EntryPointFunc is the plug-in's only exported symbol. It dispatches on the selector:
//   0 about, 1 global set-up, 3 global set-down, 4 parameter set-up (the plug-in's),
//   23 smart pre-render, 24 smart render (the plug-in's); any other selector returns 0
//   without work.
// - Handlers fail by throwing (host error codes as plain integers, AESDK_OpenGL_Fault for
//   OpenGL set-up); the entry point catches everything and answers 516. Nothing propagates
//   into the host.
// - Global set-up, set-down and smart render make the host's OpenGL context current again on
//   every exit (ScopedHostContext).
// - Global set-up and set-down run while no render is in flight; about, parameter set-up and
//   pre-render touch no OpenGL state.

#include "runtime/shell/HostInterface.h"
#include "runtime/shell/PluginDescriptor.h"

extern "C" __attribute__((visibility("default"))) PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data,
                                                                         PF_OutData* out_data,
                                                                         PF_ParamDef* params[],
                                                                         PF_LayerDef* output, void* extra);

namespace Vantorel {

// The dispatch of EntryPointFunc for a given descriptor, with its one failure handler.
PF_Err dispatchCommand(const PluginDescriptor& plugin, PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                       PF_ParamDef* params[], PF_LayerDef* output, void* extra) noexcept;

}  // namespace Vantorel

PF_Err About(const Vantorel::PluginDescriptor& plugin, PF_InData* in_data, PF_OutData* out_data,
             PF_ParamDef* params[], PF_LayerDef* output);
PF_Err GlobalSetup(const Vantorel::PluginDescriptor& plugin, PF_InData* in_data, PF_OutData* out_data,
                   PF_ParamDef* params[], PF_LayerDef* output);
PF_Err GlobalSetdown(const Vantorel::PluginDescriptor& plugin, PF_InData* in_data, PF_OutData* out_data,
                     PF_ParamDef* params[], PF_LayerDef* output);
PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra);
