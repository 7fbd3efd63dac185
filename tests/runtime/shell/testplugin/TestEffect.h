#pragma once
// The effect side of the shell's test plug-ins: one parameter, a renderer that counts its
// frames, and a smart render that takes the calling thread's context and reports what it
// saw in the return message: "thread <id> frame <n> pending <GL error name, or none>".
//
// Parameter 1, "Provoke GL Error": a non-zero value makes the render issue one GL call that
// raises GL_INVALID_ENUM, so that the error report (or its absence) can be watched.

#include "runtime/shell/HostInterface.h"

namespace Vantorel::TestPlugin {

class TestRender {
 public:
  TestRender() = default;
  virtual ~TestRender();
  TestRender(const TestRender&) = delete;
  TestRender& operator=(const TestRender&) = delete;

  void render(bool provokeError);
  int frames() const { return frameCount; }

 private:
  int frameCount = 0;
  unsigned int texture = 0;  // made at the first render, deleted with the renderer
};

extern TestRender* testRenderer;

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);

}  // namespace Vantorel::TestPlugin
