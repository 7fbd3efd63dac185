#pragma once
// Where a plug-in plugs into the shared shell: one constant descriptor per plug-in, read by
// the shell's EntryPointFunc (EntryPoint.h). Everything the plug-ins have in common lives in
// the shell; the descriptor holds only what differs between them.
//
// Contract:
// - Each plug-in defines exactly one `const Vantorel::PluginDescriptor Vantorel::pluginDescriptor`
//   in one of its sources, and puts its property list in ".pipl" (PropertyList.h), built from
//   the values in its own folder, whose flag words the descriptor takes too.
// - paramsSetup and smartRender run on host threads as the host sends the commands (smart
//   render possibly on several at once); they fail by throwing a host error code or
//   AESDK_OpenGL_Fault, which the entry point answers with 516.
// - createRenderer and deleteRenderer own the plug-in's renderer global: the plug-in's static
//   initialisation makes the renderer at load; global set-down calls deleteRenderer (with the
//   root context current, the global keeps its value) and a global set-up that follows a
//   set-down in the same load calls createRenderer. Neither makes an OpenGL call of its own
//   but for the renderer's destructor releasing what it made.

#include "runtime/shell/HostInterface.h"
#include "runtime/shell/PropertyList.h"

#include <type_traits>

namespace Vantorel {

using ParamsSetupHandler = PF_Err (*)(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                      PF_LayerDef* output);
using SmartRenderHandler = PF_Err (*)(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);

// Registration with the host's plug-in services at global set-up ("AEGP Utility Suite" 13,
// held across the creation of the root context).
struct HostRegistration {
  const char* name = nullptr;  // null: the plug-in does not register
  AEGP_PluginID* pluginId = nullptr;
};

struct PluginDescriptor {
  const char* aboutName;  // effect name of the about text
  ParamsSetupHandler paramsSetup;
  SmartRenderHandler smartRender;
  void (*createRenderer)();
  void (*deleteRenderer)();
  GlobalFlags flags;              // take them from the plug-in's property list row
  bool keepHostOutFlags = false;  // out_flags |= flags.outFlags instead of =
  bool glErrorReport = true;      // the "error: " after-callback on every GL call
  HostRegistration registration{};
  bool disposeHostHandles = false;  // global set-down disposes sequence and global data
};

// The two renderer hooks for a renderer global `Renderer* global`:
//   .createRenderer = Vantorel::createRendererGlobal<gammaRenderer>,
//   .deleteRenderer = Vantorel::deleteRendererGlobal<gammaRenderer>,
template <auto& Global>
void createRendererGlobal() {
  Global = new std::remove_pointer_t<std::remove_reference_t<decltype(Global)>>();
}

template <auto& Global>
void deleteRendererGlobal() {
  delete Global;
}

// Defined by each plug-in.
extern const PluginDescriptor pluginDescriptor;

}  // namespace Vantorel
