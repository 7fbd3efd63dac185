#include "host/Tool.h"

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <iostream>

namespace {

// Keeps freed memory in the process for the next frame, as a host's own allocator does.
// Left alone, the C library gives every large frame buffer (worlds, the driver's textures)
// back to the kernel when it is freed, and each frame faults the pages in afresh: at
// 3840x2160 some 70,000 faults a frame, most of its cost. Only the tool does this; the
// library leaves the allocator to whoever links it.
void keepFreedMemory()
{
#if defined(__GLIBC__)
    constexpr int kMmapThreshold = 256 << 20;  // above every buffer of a 4K float frame
    constexpr int kTrimThreshold = 1 << 30;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    keepFreedMemory();
    return kxhost::runTool(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
