/*
 * Collects the registries' current counts into one LiveObjects value and passes on the last
 * context attributes. Each count is fetched by its own call, so the numbers are no common snapshot
 * while other threads create or close objects.
 */
#include "ContextRegistry.h"
#include "KernelObjects.h"
#include "WindowRegistry.h"

#include <kxplatform/Faults.h>

namespace kxplatform {

LiveObjects liveObjects()
{
    LiveObjects live;
    live.windowClasses = detail::WindowRegistry::instance().classCount();
    live.windows = detail::WindowRegistry::instance().windowCount();
    live.renderingContexts = detail::ContextRegistry::instance().count();
    live.semaphores = detail::KernelObjects::instance().openSemaphoreHandles();
    live.mutexes = detail::KernelObjects::instance().openMutexHandles();
    return live;
}

std::vector<int> lastContextAttribs()
{
    return detail::ContextRegistry::instance().lastAttributes();
}

} // namespace kxplatform
