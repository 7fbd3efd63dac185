#pragma once
// Thrown when the driver cannot hold a frame: a side beyond its texture or renderbuffer
// limit, or a texture or renderbuffer whose storage it could not allocate. The frame flow
// answers the host's out-of-memory error for it instead of rendering a blank frame; the
// thrower has already deleted what it made for the frame, so only the frame's own RAII
// clean-up follows and no further drawing is attempted.

#include <cstdint>

class OpenglStorageFault {
public:
    OpenglStorageFault(int32_t width, int32_t height) : frameWidth(width), frameHeight(height) {}
    int32_t width() const { return frameWidth; }
    int32_t height() const { return frameHeight; }

private:
    int32_t frameWidth;
    int32_t frameHeight;
};
