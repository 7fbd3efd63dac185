/*
 * Routes the host's commands to their handlers and turns exceptions into an error code. Set-up
 * publishes the plug-in's version and flags, then creates the root context; set-down releases the
 * OpenGL objects before the contexts, and then the host handles if the plug-in asks for it. The
 * two share a flag telling whether the renderer must be built again. Pre-render checks out the
 * input layer and passes on its rectangles, while parameter set-up and rendering go to functions
 * supplied by the plug-in's descriptor.
 */
#include "runtime/gl/AEOpenGLContext.h"
#include "runtime/gl/ContextRegistry.h"
#include "runtime/gl/OpenglRenderTarget.h"
#include "runtime/gl/ProcessGlLock.h"
#include "runtime/shell/EntryPoint.h"
#include "runtime/shell/Rect.h"
#include "runtime/shell/ScopedSuite.h"

namespace {

constexpr int32_t kAboutMajorVersion = 1;
constexpr int32_t kAboutMinorVersion = 0;
constexpr int32_t kANSISuiteVersion = 1;
constexpr int32_t kUtilitySuiteRegistrationVersion = 13;

// The renderer global keeps its value after set-down deletes it; this says whether that
// value still points at a live renderer. Only set-up and set-down touch it.
bool rendererDeleted = false;

// Gives the pointer back, so checks can be nested or used in an expression; null is thrown as a
// bad callback parameter.
template <typename Record>
Record* require(Record* record) {
  if (record == nullptr) {
    throw static_cast<PF_Err>(PF_Err_BAD_CALLBACK_PARAM);
  }
  return record;
}

void createContexts() {
  // Taken first and, as locals are destroyed in reverse, released last, so the host context guard
  // begins and ends under the lock.
  const ScopedProcessGlLock glLock;
  const ScopedHostContext hostContext;
  createRootContext();
}

void disposeHostHandle(PF_InData* in_data, PF_Handle handle) {
  if (in_data->utils == nullptr || in_data->utils->host_dispose_handle == nullptr) {
    throw static_cast<PF_Err>(PF_Err_BAD_CALLBACK_PARAM);
  }
  in_data->utils->host_dispose_handle(handle);
}

}  // namespace

PF_Err About(const Vantorel::PluginDescriptor& plugin, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[],
             PF_LayerDef*) {
  require(in_data);
  require(out_data);
  const ScopedSuite<PF_ANSISuite1> ansi(in_data->pica_basicP, kPFANSISuite, kANSISuiteVersion);
  // For a plug-in named Blur the message reads "Blur v1.0", a carriage return, then "Blur" again.
  ansi->sprintf(out_data->return_msg, "%s v%d.%d\r%s", plugin.aboutName, kAboutMajorVersion, kAboutMinorVersion,
                plugin.aboutName);
  return PF_Err_NONE;
}

PF_Err GlobalSetup(const Vantorel::PluginDescriptor& plugin, PF_InData* in_data, PF_OutData* out_data,
                   PF_ParamDef*[], PF_LayerDef*) {
  require(in_data);
  require(out_data);
  out_data->my_version = plugin.flags.myVersion;
  // With keepHostOutFlags, bits already set by the host survive: 0x4 combined with 0x1 gives 0x5,
  // where plain assignment would give 0x1. The second flag word is replaced either way.
  out_data->out_flags = plugin.keepHostOutFlags ? (out_data->out_flags | plugin.flags.outFlags) : plugin.flags.outFlags;
  out_data->out_flags2 = plugin.flags.outFlags2;

  // True only when set-up follows a set-down without the module being reloaded; on a first set-up
  // the existing renderer is kept.
  if (rendererDeleted) {
    plugin.createRenderer();
    rendererDeleted = false;
  }
  setGlErrorReport(plugin.glErrorReport);

  if (plugin.registration.name != nullptr) {
    const ScopedSuite<AEGP_UtilitySuite13> utility(in_data->pica_basicP, kAEGPUtilitySuite,
                                                   kUtilitySuiteRegistrationVersion);
    utility->AEGP_RegisterWithAEGP(nullptr, plugin.registration.name, plugin.registration.pluginId);
    createContexts();
  } else {
    createContexts();
  }
  return PF_Err_NONE;
}

PF_Err GlobalSetdown(const Vantorel::PluginDescriptor& plugin, PF_InData* in_data, PF_OutData* out_data,
                     PF_ParamDef*[], PF_LayerDef*) {
  {
    const ScopedProcessGlLock glLock;
    const ScopedHostContext hostContext;
    // OpenGL deletes act on the current context, so the root is made current before the render
    // target and renderer go. Without a root the clean-up still runs.
    if (AEOpenGLContext* root = getRootContext()) {
      root->makeCurrent();
    }
    OpenglRenderTarget::instance()->destroy();
    // Guards against a second delete when set-down is called twice without a set-up between.
    if (!rendererDeleted) {
      plugin.deleteRenderer();
      rendererDeleted = true;
    }
    // Comes after the render target and renderer, whose per-context names must be released while
    // their contexts exist.
    destroyAllContexts();
    releaseGlErrorReport();
  }
  if (plugin.disposeHostHandles) {
    require(in_data);
    if (in_data->sequence_data != nullptr) {
      disposeHostHandle(in_data, in_data->sequence_data);
      require(out_data)->sequence_data = nullptr;
    }
    if (in_data->global_data != nullptr) {
      disposeHostHandle(in_data, in_data->global_data);
    }
  }
  return PF_Err_NONE;
}

PF_Err SmartPreRender(PF_InData* in_data, PF_OutData*, PF_PreRenderExtra* extra) {
  require(in_data);
  require(extra);
  require(extra->input);
  require(extra->output);
  require(require(extra->cb)->checkout_layer);

  // A copy, so the request handed to the host by pointer is not the one in the host's own input
  // record.
  PF_RenderRequest request = extra->input->output_request;
  PF_CheckoutResult checkout{};
  const PF_Err error = extra->cb->checkout_layer(in_data->effect_ref, 0, 0, &request, in_data->current_time,
                                                 in_data->time_step, in_data->time_scale, &checkout);
  if (error != PF_Err_NONE) {
    return error;
  }
  UnionLRect(checkout.result_rect, extra->output->result_rect);
  UnionLRect(checkout.max_result_rect, extra->output->max_result_rect);
  return PF_Err_NONE;
}

namespace Vantorel {

// Being noexcept, it must catch everything, or an exception would end the process. A handler's
// returned error passes through unchanged, whereas a thrown one, such as 4 for lack of memory,
// comes out as 516. Commands without a case report success.
PF_Err dispatchCommand(const PluginDescriptor& plugin, PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                       PF_ParamDef* params[], PF_LayerDef* output, void* extra) noexcept {
  PF_Err result = PF_Err_NONE;
  try {
    switch (cmd) {
      case PF_Cmd_ABOUT:
        result = About(plugin, in_data, out_data, params, output);
        break;
      case PF_Cmd_GLOBAL_SETUP:
        result = GlobalSetup(plugin, in_data, out_data, params, output);
        break;
      case PF_Cmd_GLOBAL_SETDOWN:
        result = GlobalSetdown(plugin, in_data, out_data, params, output);
        break;
      case PF_Cmd_PARAMS_SETUP:
        result = plugin.paramsSetup(in_data, out_data, params, output);
        break;
      case PF_Cmd_SMART_PRE_RENDER:
        result = SmartPreRender(in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
        break;
      case PF_Cmd_SMART_RENDER:
        result = plugin.smartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
        break;
      default:
        break;
    }
  } catch (...) {
    // The thrown value itself is not reported.
    result = PF_Err_BAD_CALLBACK_PARAM;
  }
  return result;
}

}  // namespace Vantorel
