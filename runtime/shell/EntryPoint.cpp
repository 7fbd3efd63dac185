/*
 * Passes each host command to the shared dispatcher with the linked plug-in's own descriptor;
 * dispatchCommand is noexcept, so no exception reaches the host.
 */
#include "runtime/shell/EntryPoint.h"

extern "C" PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                 PF_LayerDef* output, void* extra) {
  return Vantorel::dispatchCommand(Vantorel::pluginDescriptor, cmd, in_data, out_data, params, output, extra);
}
