/*
 * Renders no image: SmartRender performs the host's checkouts, makes the calling thread's context
 * current, lets the shared testRenderer count a frame, and writes what it saw into return_msg. The
 * renderer's destructor prints a line to stdout, so a test can see when it was deleted and under
 * which context.
 */
#include "TestEffect.h"

#include "runtime/gl/AEOpenGLContext.h"
#include "runtime/gl/ContextRegistry.h"

#include <glbinding/Meta.h>
#include <glbinding/gl/gl.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace Vantorel::TestPlugin {

// Created while the library loads, before the host can send a command.
TestRender* testRenderer = new TestRender;

TestRender::~TestRender() {
  const AEOpenGLContext* root = getRootContext();
  const bool rootCurrent = root != nullptr && wglGetCurrentContext() == root->getRenderContext();
  // If no frame was rendered the name is still 0 and no GL call is made, so no context is needed.
  if (texture != 0) {
    gl::glDeleteTextures(1, &texture);
  }
  std::printf("TestRender deleted after %d frames, root current: %s\n", frameCount, rootCurrent ? "yes" : "no");
  std::fflush(stdout);
}

void TestRender::render(bool provokeError) {
  ++frameCount;
  if (texture == 0) {
    gl::glGenTextures(1, &texture);
  }
  if (provokeError) {
    gl::glEnable(static_cast<gl::GLenum>(0));
  }
}

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
  // The host's input layer counts as parameter 0, so one added slider makes two.
  out_data->num_params = 2;
  PF_ParamDef def{};
  def.param_type = PF_Param_SLIDER;
  std::strcpy(def.name, "Provoke GL Error");
  def.u.sd.valid_min = def.u.sd.slider_min = 0;
  def.u.sd.valid_max = def.u.sd.slider_max = 1;
  def.uu.id = 1;
  return in_data->inter.add_param(in_data->effect_ref, PF_ADD_PARAM_APPEND, &def);
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
  PF_EffectWorld* input = nullptr;
  PF_EffectWorld* output = nullptr;
  PF_Err error = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input);
  if (error == PF_Err_NONE) {
    error = extra->cb->checkout_output(in_data->effect_ref, &output);
  }
  if (error != PF_Err_NONE) {
    return error;
  }
  // Zeroed so that a failed checkout, which may leave it unwritten, provokes no error. The
  // check-in follows either way, the first error is the one kept, and the frame is still rendered
  // before it is returned.
  PF_ParamDef param{};
  error = in_data->inter.checkout_param(in_data->effect_ref, 1, in_data->current_time, in_data->time_step,
                                        in_data->time_scale, &param);
  const bool provokeError = param.u.sd.value != 0;
  const PF_Err checkinError = in_data->inter.checkin_param(in_data->effect_ref, &param);
  if (error == PF_Err_NONE) {
    error = checkinError;
  }

  // As the frame flow does: a thread's first context sets glbinding up, which must not
  // overlap GL calls of other threads, and the renderer is one object for all threads.
  static std::mutex frameMutex;
  const std::lock_guard frame(frameMutex);
  // Declared after the lock, so it is destroyed first, while the mutex is still held.
  const ScopedHostContext hostContext;
  getThreadContext()->makeCurrent();
  testRenderer->render(provokeError);
  const gl::GLenum pending = gl::glGetError();
  std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "thread %d frame %d pending %s",
                getThreadContextId(), testRenderer->frames(),
                pending == gl::GL_NO_ERROR ? "none" : glbinding::Meta::getString(pending).c_str());
  return error;
}

}  // namespace Vantorel::TestPlugin
