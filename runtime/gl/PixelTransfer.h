#pragma once
// Moving a frame between the host's memory and OpenGL.
//
// Contract:
// - Both transfers run with one of the plug-in's contexts current, inside the render
//   target's frame lock: the upload within the frame, the read-back right after `finish`,
//   reading the output framebuffer the render target leaves bound.
// - Pixel formats: PF_PixelFormat_ARGB32 (8-bit, 4 bytes a pixel, GL_UNSIGNED_BYTE),
//   PF_PixelFormat_ARGB64 (16-bit, 8 bytes, GL_UNSIGNED_SHORT, multiplier16bit
//   65535/32768) and PF_PixelFormat_ARGB128 (float, 16 bytes, GL_FLOAT); any other code
//   throws PF_Err_BAD_CALLBACK_PARAM (516) and leaves no texture or handle behind.
// - Channels travel in the host's order (alpha, red, green, blue) as if they were RGBA;
//   rows keep the host's order (host row 0 is texture and framebuffer row 0).
// - The texture is GL_RGBA32F whatever the format; the caller owns it (glDeleteTextures).
//   A texture the driver gives no storage throws OpenglStorageFault (the frame is too
//   large for it), after the texture is deleted.
// - An 8-bit or 16-bit world is uploaded through OpenGL's row length, which counts whole
//   pixels: its rowbytes must be a multiple of the pixel size (and at least width pixels),
//   or the upload throws 516 before any GL call. The read-back copies row by row at the
//   output world's rowbytes, and float worlds travel through the host's iteration, which
//   steps by rowbytes itself; both take any rowbytes that holds the row.
// - Failures are thrown as host error codes: 4 (no memory), 13 (suite missing), 516 (bad
//   format or world), or the float iteration's own result. Suites, the staging array, the
//   handle and a texture not yet returned are released on every exit.
// - Sizes may differ: the read-back copies only the overlap of the rendered frame and the
//   output world, and the float iterations never step outside the packed buffer.

#include "runtime/shell/HostInterface.h"

#include <glbinding/gl/gl.h>

#include <cstddef>
#include <string>

// What the float iteration hands to the copy functions: a packed array of `columns` by
// `rows` float pixels (pixel (x, y) at y * columns + x) and the world being iterated.
struct PixelBufferRef {
    PF_PixelFloat* pixels;
    PF_EffectWorld* world;
    int columns;
    int rows;
};

// The render target's internal format for frames of `pixelFormat`: GL_RGBA16 for 16-bit,
// GL_RGBA32F for float, GL_RGBA for 8-bit and any other code (which the upload refuses).
gl::GLenum renderTargetFormat(PF_PixelFormat pixelFormat);

// Throws 516 unless `world` can be uploaded as a frame of `pixelFormat` (the rowbytes rule
// above); makes no GL call, so a frame can be refused before its first one.
void requireUploadableWorld(PF_PixelFormat pixelFormat, const PF_EffectWorld* world);

// Uploads `world` into a new texture. The float path copies through the host's float
// iteration, with `destinationWorld` as the iteration's destination (the world itself when
// none is given; neither is written).
gl::GLuint uploadWorldToTexture(PF_PixelFormat pixelFormat, PF_EffectWorld* world, PF_EffectWorld* destinationWorld,
                                PF_InData* in_data, std::size_t& bytesPerPixel, gl::GLenum& glType,
                                float& multiplier16bit);

// Reads the `width` by `height` frame from the bound read framebuffer into `outputWorld`;
// the float path iterates over `world` (the uploaded input) with `outputWorld` as destination.
void readPixelsToWorld(int width, int height, PF_EffectWorld* world, PF_EffectWorld* outputWorld, PF_InData* in_data,
                       PF_PixelFormat pixelFormat, std::size_t bytesPerPixel, gl::GLenum glType);

// Completeness of the framebuffer bound to GL_FRAMEBUFFER, as a message.
std::string framebufferStatusText();

// Float iteration callbacks (refcon: PixelBufferRef). Pixels outside the buffer are skipped.
PF_Err copyPixelToBuffer(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in, PF_PixelFloat* out);
PF_Err copyPixelFromBuffer(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in, PF_PixelFloat* out);
