// A module loaded with RTLD_LOCAL, as the host loads plug-ins, to show that it shares the
// platform's state with the executable that loads it.

#include <windows.h>

extern "C" __attribute__((visibility("default"))) ATOM kxProbeRegisterClass(const char* name)
{
    WNDCLASSEXA description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = DefWindowProcA;
    description.lpszClassName = name;
    return RegisterClassExA(&description);
}

extern "C" __attribute__((visibility("default"))) HGLRC kxProbeCurrentContext()
{
    return wglGetCurrentContext();
}

extern "C" __attribute__((visibility("default"))) BOOL kxProbeMakeCurrent(HDC dc, HGLRC context)
{
    return wglMakeCurrent(dc, context);
}
