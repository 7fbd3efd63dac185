#pragma once
// The thread that makes and destroys the hidden windows of the plug-in's contexts.
//
// Contract:
// - Win32 lets only the creating thread destroy a window, and destroys a thread's windows
//   when the thread ends. The contexts' windows are therefore made on a thread of the
//   plug-in's own, which lives from the first window to global set-down: every context can
//   be destroyed from whichever thread deletes it (global set-down deletes the render
//   threads'), and no window depends on a host thread that may end or outlive the plug-in.
// - `run` performs the task on that thread, starting it when it is not running, waits for
//   it and passes its exception on. Tasks run one at a time in the order given.
// - `stop` ends the thread once the tasks given so far are done (global set-down, after
//   every window is gone); the next `run` starts a new one. Unloading stops it too.
// - Thread-safe. The thread itself takes no lock of the plug-in's, so a caller may hold
//   any while it waits.

#include <functional>

namespace WindowThread {

void run(const std::function<void()>& task);
void stop();

}  // namespace WindowThread
