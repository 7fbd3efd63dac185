#include "ContextRegistry.h"
#include "SemaphoreTable.h"
#include "WindowRegistry.h"

#include <kxplatform/Faults.h>

namespace kxplatform {

LiveObjects liveObjects()
{
    LiveObjects live;
    live.windowClasses = detail::WindowRegistry::instance().classCount();
    live.windows = detail::WindowRegistry::instance().windowCount();
    live.renderingContexts = detail::ContextRegistry::instance().count();
    live.semaphores = detail::SemaphoreTable::instance().openHandles();
    return live;
}

std::vector<int> lastContextAttribs()
{
    return detail::ContextRegistry::instance().lastAttributes();
}

} // namespace kxplatform
