/*
 * Checks the pixel path between host worlds and OpenGL in 8-bit, 16-bit and float: a world is
 * uploaded to a float texture, drawn through the render target and read back into an output world.
 * The fixture runs a test host with a do-nothing effect and hands the transfers a copied basic
 * suite, so that handle requests pass through HandleRecorder. Worlds carry a computed pattern and
 * marked row padding, and the expected pixels are derived from the same input. Further tests pass
 * bad row sizes, unknown formats, refused suites and an oversized world, and check the error and
 * the cleanup. Teardown also fails a test that leaves a suite or handle unreleased.
 */
#include "runtime/gl/PixelTransfer.h"

#include "host/Host.h"
#include "host/Plugin.h"
#include "host/PropertyList.h"
#include "host/World.h"
#include "runtime/gl/InputConvertPass.h"
#include "runtime/gl/OpenglRenderTarget.h"
#include "runtime/gl/OpenglStorageFault.h"
#include "tests/runtime/gl/RoundTrip.h"
#include "tests/runtime/gl/TextureSampling.h"
#include "tests/support/GlTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace gl;
using kxhost::PixelDepth;
using kxhost::World;
using kxtest::GlCallLog;

namespace {

// OpenGL normalises a 16-bit channel by 65535 while the host's white is 32768. The factor, about
// 1.99997, converts one fraction to the other: 32768 / 65535 * kMultiplier16bit = 1.
constexpr float kMultiplier16bit = 65535.0f / 32768.0f;

// ---- A host to transfer with: the stand-in host serving one do-nothing effect ----

void appendWord(std::vector<std::uint8_t>& bytes, std::uint32_t word)
{
    // Low byte first, whatever the machine's own order: 0x01020304 is appended as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    }
}

void appendProperty(std::vector<std::uint8_t>& bytes, std::uint32_t key, std::vector<std::uint8_t> data)
{
    appendWord(bytes, kxhost::pipl::kVendor);
    appendWord(bytes, key);
    appendWord(bytes, 0);
    // Written before the data is padded, so the length word holds the unpadded size. The name
    // property has 14 bytes (a length byte and 13 characters), so it records 14 and takes up 16.
    appendWord(bytes, static_cast<std::uint32_t>(data.size()));
    data.resize((data.size() + 3) & ~std::size_t{3}, 0);
    bytes.insert(bytes.end(), data.begin(), data.end());
}

kxhost::PropertyList minimalPropertyList()
{
    std::vector<std::uint8_t> bytes = {1, 0};
    appendWord(bytes, 0);
    appendWord(bytes, 3);
    std::vector<std::uint8_t> kind;
    appendWord(kind, kxhost::pipl::kEffectKind);
    appendProperty(bytes, kxhost::pipl::kKind, kind);
    const std::string name = "Transfer Test";
    // The length is a single byte, so a name of more than 255 characters would not fit this form.
    std::vector<std::uint8_t> lengthPrefixed = {static_cast<std::uint8_t>(name.size())};
    lengthPrefixed.insert(lengthPrefixed.end(), name.begin(), name.end());
    appendProperty(bytes, kxhost::pipl::kName, lengthPrefixed);
    const std::string entry = "EntryPointFunc";
    std::vector<std::uint8_t> zeroTerminated(entry.begin(), entry.end());
    zeroTerminated.push_back(0);
    appendProperty(bytes, kxhost::pipl::kEntryX64, zeroTerminated);
    return kxhost::PropertyList::parse(bytes);
}

// Answers each command with success and touches none of its arguments, so the host can be set up
// without any effect code.
PF_Err noCommand(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, void*)
{
    return PF_Err_NONE;
}

// Wraps the host's basic suite to record the sizes asked of "PF Handle Suite".
struct HandleRecorder {
    // The suite entries are plain function pointers with no user data, so the recorder's state has
    // to be static. SetUp must set host before anything is acquired; hostHandles is filled by the
    // first successful acquire of the handle suite, which comes before a caller can reach the
    // forwarding functions.
    static inline const SPBasicSuite* host = nullptr;
    static inline const PF_HandleSuite2* hostHandles = nullptr;
    static inline std::vector<std::uint64_t> sizes;

    static SPErr acquire(const char* name, int32_t version, const void** suite)
    {
        const SPErr error = host->AcquireSuite(name, version, suite);
        // Swaps the table only after the host has granted it. Errors, other suites and other
        // versions of this one reach the caller as the host gave them.
        if (error == 0 && std::strcmp(name, kPFHandleSuite) == 0 && version == 2) {
            hostHandles = static_cast<const PF_HandleSuite2*>(*suite);
            *suite = &handles;
        }
        return error;
    }
    // Releasing goes by name and version, not by table pointer, so the host's count stays right
    // although the caller holds the recorder's table.
    static SPErr release(const char* name, int32_t version) { return host->ReleaseSuite(name, version); }
    static PF_Handle newHandle(std::uint64_t size)
    {
        // Recorded before the host is asked, so a request that the host then fails is listed too.
        sizes.push_back(size);
        return hostHandles->host_new_handle(size);
    }
    static void* lock(PF_Handle handle) { return hostHandles->host_lock_handle(handle); }
    static void unlock(PF_Handle handle) { hostHandles->host_unlock_handle(handle); }
    static void dispose(PF_Handle handle) { hostHandles->host_dispose_handle(handle); }
    static std::uint64_t size(PF_Handle handle) { return hostHandles->host_get_handle_size(handle); }

    // Filled by position: the order must follow the members of PF_HandleSuite2.
    static inline const PF_HandleSuite2 handles{&newHandle, &lock, &unlock, &dispose, &size};
};

// ---- Formats and frames ----

struct Format {
    const char* label;
    PixelDepth depth;
    PF_PixelFormat code;
    std::size_t bytesPerPixel;
    GLenum glType;
    // Factor from the channel as OpenGL normalises it to the host's scale where white is 1; it
    // differs from 1 only for 16-bit pixels.
    float multiplier16bit;
};

// The tests index this list directly: 0 is 8-bit, 1 is 16-bit and 2 is float. Keep the order when
// adding a format.
const std::vector<Format> kFormats = {
    {"8-bit", PixelDepth::Eight, PF_PixelFormat_ARGB32, 4, GL_UNSIGNED_BYTE, 1.0f},
    {"16-bit", PixelDepth::Sixteen, PF_PixelFormat_ARGB64, 8, GL_UNSIGNED_SHORT, kMultiplier16bit},
    {"float", PixelDepth::Float, PF_PixelFormat_ARGB128, 16, GL_FLOAT, 1.0f},
};

// Distinct channels per pixel and row; alpha 1 or 0.5.
kxtest::Argb pattern(int x, int y)
{
    // Pixel (0,0) gives 0 and so alpha 0.5, (1,0) gives 1 and so alpha 1, and (1,1) gives 3 and so
    // 0.5 again. The round-trip test relies on (1,0) being opaque.
    const float alpha = (x + 2 * y) % 3 == 0 ? 0.5f : 1.0f;
    // The modulo keeps the colours at whole 255ths between 0 and 1. Pixel (1,0) has red 40, green
    // 20 and blue 28, each over 255.
    return {alpha, static_cast<float>((x * 40 + y * 9) % 256) / 255.0f,
            static_cast<float>((y * 61 + 20) % 256) / 255.0f, static_cast<float>((x * 23 + y * 47 + 5) % 256) / 255.0f};
}

World hostWorld(const Format& format, int width, int height, int extraPixels)
{
    // The stride counts the extra pixels as well: 5 pixels plus 3 extra in 8-bit make rows of 32
    // bytes, of which 20 hold pixels.
    World world(width, height, format.depth,
                (width + extraPixels) * static_cast<int>(format.bytesPerPixel));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            world.setArgb(x, y, pattern(x, y));
        }
        // Padding the transfer must neither read nor write.
        std::memset(world.row(y) + width * format.bytesPerPixel, 0x5A,
                    static_cast<std::size_t>(extraPixels) * format.bytesPerPixel);
    }
    return world;
}

// The channels as OpenGL holds them after the upload (normalised by the GL type).
kxtest::Argb uploaded(const Format& format, const World& world, int x, int y)
{
    const kxtest::Argb host = world.argb(x, y);
    kxtest::Argb value = host;
    // OpenGL divides an unsigned short by 65535, so the host's white of 32768 arrives as about
    // 0.50001 and not as 1. The raw channels are used here because the host's own reading has
    // white at 1.
    if (format.depth == PixelDepth::Sixteen) {
        const PF_Pixel16& p = world.pixel16(x, y);
        value = {p.alpha / 65535.0f, p.red / 65535.0f, p.green / 65535.0f, p.blue / 65535.0f};
    }
    return value;
}

// What the output world holds, read as the host reads it (white 1), after a round trip.
kxtest::Argb expectedOutput(const Format& format, const World& input, int x, int y)
{
    kxtest::Argb straight = uploaded(format, input, x, y);
    // Models the multiplier given to the draw, which brings 16-bit channels back to a white of 1.
    // For the other formats the factor is 1 and changes nothing.
    for (float& v : straight) {
        v *= format.multiplier16bit;
    }
    kxtest::Argb out = kxtest::roundTrip(straight, format.multiplier16bit);
    // 16-bit: the 8-bit level k comes back as k * 257 of a 32768 white.
    for (float& v : out) {
        // Goes from a fraction of 65535 to a fraction of 32768. Level 64 comes back as 64 * 257 =
        // 16448, which is about 0.251 of 65535 and 0.502 of the host's white.
        v *= format.multiplier16bit;
    }
    return out;
}

// Looks for the 0x5A marker in the bytes after the last pixel of every row. The caller must have
// written the marker there first, and extraPixels must match the world's stride, or the check
// would run past the row.
bool paddingIntact(const World& world, int extraPixels, std::size_t bytesPerPixel)
{
    for (int y = 0; y < world.height(); ++y) {
        const std::byte* padding = world.row(y) + world.width() * bytesPerPixel;
        for (std::size_t i = 0; i < static_cast<std::size_t>(extraPixels) * bytesPerPixel; ++i) {
            if (padding[i] != std::byte{0x5A}) {
                return false;
            }
        }
    }
    return true;
}

// Owns the host, its service scope, and the target and effect that the transfers draw with. The
// order of setup and teardown matters, because the scope refers to the host and the leak counts
// are read from the host before it goes.
class PixelTransferTest : public kxtest::GlTest {
protected:
    void SetUp() override
    {
        kxtest::GlTest::SetUp();
        host = std::make_unique<kxhost::Host>(
            kxhost::Plugin::fromEntry(minimalPropertyList(), &noCommand, "pixel transfer test"));
        scope = std::make_unique<kxhost::Host::ServiceScope>(*host);
        HandleRecorder::host = scope->basicSuite();
        HandleRecorder::sizes.clear();
        // A copy, so that replacing two entries leaves the host's own table as it was. The same
        // goes for inData below: just the copy points at the recording suite.
        recordingBasic = *scope->basicSuite();
        recordingBasic.AcquireSuite = &HandleRecorder::acquire;
        recordingBasic.ReleaseSuite = &HandleRecorder::release;
        inData = *scope->inData();
        inData.pica_basicP = &recordingBasic;
        // The host made its own context current; the transfers run in ours.
        context().makeCurrent();
    }

    void TearDown() override
    {
        // The render objects go first, while the host scope and the GL context still exist. The
        // scope then ends before the counts are read, and the host lives until they have been
        // checked.
        target.reset();
        effect.reset();
        scope.reset();
        EXPECT_EQ(host->unreleasedSuites(), 0);
        EXPECT_EQ(host->liveHandles(), 0);
        EXPECT_EQ(host->violations(), std::vector<std::string>{});
        host.reset();
        kxtest::GlTest::TearDown();
    }

    // A frame as the frame flow takes it, with the input pass standing in for an effect.
    void renderAndRead(const Format& format, World& input, World& output)
    {
        // Held to the end of the function, so that resize, draw, finish and read-back happen under
        // one lock.
        const auto frame = target->lockFrame();
        target->resize(input.width(), input.height());
        target->begin();
        std::size_t bytesPerPixel = 4;
        GLenum glType = GL_UNSIGNED_BYTE;
        float multiplier = 1.0f;
        // The upload reports the layout through its last three arguments, and the rest of the
        // frame uses those values: the multiplier goes to both draw and finish, the pixel size and
        // GL type to the read-back. The returned texture is the caller's to delete.
        const GLuint texture =
            uploadWorldToTexture(format.code, &input.def(), &output.def(), &inData, bytesPerPixel, glType, multiplier);
        effect->draw(texture, multiplier);
        glDeleteTextures(1, &texture);
        target->finish(multiplier);
        readPixelsToWorld(input.width(), input.height(), &input.def(), &output.def(), &inData, format.code,
                          bytesPerPixel, glType);
    }

    std::unique_ptr<kxhost::Host> host;
    std::unique_ptr<kxhost::Host::ServiceScope> scope;
    SPBasicSuite recordingBasic{};
    PF_InData inData{};
    // These initialisers run when the fixture object is constructed, which is before SetUp.
    std::unique_ptr<OpenglRenderTarget> target = std::make_unique<OpenglRenderTarget>();
    std::unique_ptr<InputConvertPass> effect = std::make_unique<InputConvertPass>();
};

TEST_F(PixelTransferTest, UploadReportsTheLayoutAndFillsAFloatTextureFromPaddedRows)
{
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.label);
        constexpr int w = 5;
        constexpr int h = 4;
        World input = hostWorld(format, w, h, 3);
        World destination(w, h, format.depth);
        // None of the three start values is right for any format, so the checks below fail if the
        // upload leaves one unwritten.
        std::size_t bytesPerPixel = 0;
        GLenum glType = GL_NONE;
        float multiplier = 0.0f;
        const GLuint texture = uploadWorldToTexture(format.code, &input.def(), &destination.def(), &inData,
                                                    bytesPerPixel, glType, multiplier);
        ASSERT_NE(texture, 0u);
        EXPECT_EQ(bytesPerPixel, format.bytesPerPixel);
        EXPECT_EQ(glType, format.glType);
        EXPECT_EQ(multiplier, format.multiplier16bit);

        GLint unpackRowLength = -1;
        GLint bound = -1;
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpackRowLength);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        // Unpack row length and texture binding are context state; if left set, they would carry
        // over into later uploads and texture calls.
        EXPECT_EQ(unpackRowLength, 0);
        EXPECT_EQ(bound, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint internalFormat = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(internalFormat, static_cast<GLint>(GL_RGBA32F));
        EXPECT_EQ(kxtest::textureSampling(texture), kxtest::linearClampedSampling());

        // Host row 0 is texture row 0, channels in the host's order.
        std::vector<float> expected;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const kxtest::Argb v = uploaded(format, input, x, y);
                expected.insert(expected.end(), v.begin(), v.end());
            }
        }
        // Compared against tightly packed floats, so a padding pixel read as image data would
        // shift the values that follow it.
        EXPECT_TRUE(kxtest::pixelsNear(expected, kxtest::readTexture(texture, w, h), w, 1e-6f));
        glDeleteTextures(1, &texture);
    }
}

TEST_F(PixelTransferTest, RoundTripKeepsRowsAndChannelsAndAsksForOneFrameSizedHandle)
{
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.label);
        constexpr int w = 7;
        constexpr int h = 5;
        constexpr int extra = 2;
        // The input has 3 extra pixels per row and the output 2. In 8-bit that makes strides of 40
        // and 36 bytes, so using one world's stride for the other would show up as shifted rows.
        World input = hostWorld(format, w, h, 3);
        World output(w, h, format.depth, (w + extra) * static_cast<int>(format.bytesPerPixel));
        for (int y = 0; y < h; ++y) {
            std::memset(output.row(y) + w * format.bytesPerPixel, 0x5A, extra * format.bytesPerPixel);
        }
        // The list is static and would otherwise still hold the size from the previous format.
        HandleRecorder::sizes.clear();
        renderAndRead(format, input, output);

        // One request, sized for packed rows without padding: 7 * 5 pixels take 140, 280 and 560
        // bytes in the three formats.
        EXPECT_EQ(HandleRecorder::sizes, (std::vector<std::uint64_t>{w * h * format.bytesPerPixel}));
        std::vector<float> expected;
        std::vector<float> actual;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const kxtest::Argb e = expectedOutput(format, input, x, y);
                const kxtest::Argb a = output.argb(x, y);
                expected.insert(expected.end(), e.begin(), e.end());
                actual.insert(actual.end(), a.begin(), a.end());
            }
        }
        // 16-bit values were scaled up by the multiplier, and their error with them, so the
        // tolerance grows by the same factor.
        EXPECT_TRUE(kxtest::pixelsNear(expected, actual, w, kxtest::kRoundTripTolerance * format.multiplier16bit));
        EXPECT_TRUE(paddingIntact(output, extra, format.bytesPerPixel)) << "row padding was written";
        EXPECT_EQ(host->liveHandles(), 0);
        if (format.depth == PixelDepth::Sixteen) {
            // The 8-bit level of 1/multiplier16bit reads back as 32896; the host's white is 32768.
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const PF_Pixel16& p = output.pixel16(x, y);
                    for (const std::uint16_t channel : {p.alpha, p.red, p.green, p.blue}) {
                        ASSERT_LE(channel, 32768) << "pixel " << x << "," << y;
                    }
                }
            }
            EXPECT_EQ(output.pixel16(1, 0).alpha, 32768) << "an opaque pixel keeps the host's white alpha";
        }
    }
}

TEST_F(PixelTransferTest, RowsShorterThanTheWidthEndWith516AndLeaveNothingBehind)
{
    constexpr int w = 4;
    constexpr int h = 3;
    for (const Format& format : {kFormats[0], kFormats[1]}) {
        const int packed = w * static_cast<int>(format.bytesPerPixel);
        // One byte short of a row (15 instead of 16 in 8-bit), and a negative stride, which would
        // look large enough if it were compared as an unsigned size.
        for (const int rowbytes : {packed - 1, -packed}) {
            SCOPED_TRACE(std::string(format.label) + " rowbytes " + std::to_string(rowbytes));
            World input = hostWorld(format, w, h, 0);
            World output(w, h, format.depth);
            // Changed after the world has been filled, so the pattern was written with the real
            // stride.
            input.def().rowbytes = rowbytes;
            output.def().rowbytes = rowbytes;
            std::size_t bytesPerPixel = 0;
            GLenum glType = GL_NONE;
            float multiplier = 0.0f;
            {
                GlCallLog log;
                try {
                    uploadWorldToTexture(format.code, &input.def(), &output.def(), &inData, bytesPerPixel, glType,
                                         multiplier);
                    ADD_FAILURE() << "no error";
                } catch (PF_Err error) {
                    EXPECT_EQ(error, PF_Err_BAD_CALLBACK_PARAM);
                }
                EXPECT_EQ(log.count("glTexSubImage2D"), 0) << "the host's rows were read";
                // Equal counts allow both ways out: refusing before a texture is generated, or
                // deleting the one that was.
                EXPECT_EQ(log.count("glGenTextures"), log.count("glDeleteTextures"));
            }

            // Gives the read-back a finished frame of the right size, so the row size is what is
            // wrong with the call.
            target->resize(w, h);
            target->begin();
            target->finish(1.0f);
            try {
                readPixelsToWorld(w, h, &input.def(), &output.def(), &inData, format.code, format.bytesPerPixel,
                                  format.glType);
                ADD_FAILURE() << "no error";
            } catch (PF_Err error) {
                EXPECT_EQ(error, PF_Err_BAD_CALLBACK_PARAM);
            }
            EXPECT_EQ(host->liveHandles(), 0);
            // Puts a full row size back before the pixels are inspected; they must still be zero,
            // as the refused read-back may not write.
            output.def().rowbytes = packed;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    ASSERT_EQ(output.argb(x, y), (kxtest::Argb{0, 0, 0, 0})) << "pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(PixelTransferTest, OutputWorldsSmallerOrLargerThanTheFrameGetOnlyTheOverlap)
{
    struct Size {
        int width;
        int height;
    };
    // Against a 6x5 frame these are smaller both ways, larger both ways, wider but shorter, and
    // narrower but taller, so width and height have to be clipped separately.
    const std::vector<Size> outputs = {{4, 3}, {9, 7}, {9, 3}, {3, 8}};
    constexpr int w = 6;
    constexpr int h = 5;
    constexpr int extra = 1;
    for (const Format& format : kFormats) {
        for (const Size& size : outputs) {
            SCOPED_TRACE(std::string(format.label) + " output " + std::to_string(size.width) + "x" +
                         std::to_string(size.height));
            World input = hostWorld(format, w, h, 0);
            World output(size.width, size.height, format.depth,
                         (size.width + extra) * static_cast<int>(format.bytesPerPixel));
            output.fill({0.25f, 0.25f, 0.25f, 0.25f});
            for (int y = 0; y < size.height; ++y) {
                std::memset(output.row(y) + size.width * format.bytesPerPixel, 0x5A, extra * format.bytesPerPixel);
            }
            // Keeps the fill as the format stores it. 0.25 has no exact 8-bit value, so untouched
            // pixels are compared with this copy and not with the number.
            const World before = output;
            renderAndRead(format, input, output);

            std::vector<float> expected;
            std::vector<float> actual;
            for (int y = 0; y < size.height; ++y) {
                for (int x = 0; x < size.width; ++x) {
                    // With the 9x3 output, columns 0 to 5 come from the frame and columns 6 to 8
                    // keep the fill; rows 3 and 4 of the frame have nowhere to go.
                    const kxtest::Argb e = x < w && y < h ? expectedOutput(format, input, x, y) : before.argb(x, y);
                    const kxtest::Argb a = output.argb(x, y);
                    expected.insert(expected.end(), e.begin(), e.end());
                    actual.insert(actual.end(), a.begin(), a.end());
                }
            }
            EXPECT_TRUE(kxtest::pixelsNear(expected, actual, size.width,
                                           kxtest::kRoundTripTolerance * format.multiplier16bit));
            EXPECT_TRUE(paddingIntact(output, extra, format.bytesPerPixel));
        }
    }
}

TEST_F(PixelTransferTest, UnknownFormatEndsWith516AndLeavesNoTextureOrHandle)
{
    const Format& eightBit = kFormats[0];
    World input = hostWorld(eightBit, 4, 4, 0);
    World output(4, 4, eightBit.depth);
    std::size_t bytesPerPixel = 4;
    GLenum glType = GL_UNSIGNED_BYTE;
    float multiplier = 1.0f;
    {
        GlCallLog log;
        try {
            uploadWorldToTexture(0x12345678, &input.def(), &output.def(), &inData, bytesPerPixel, glType, multiplier);
            ADD_FAILURE() << "no error";
        } catch (PF_Err error) {
            EXPECT_EQ(error, PF_Err_BAD_CALLBACK_PARAM);
        }
        // The texture name is generated before the format is rejected, so the error path has one
        // texture to delete.
        EXPECT_EQ(log.count("glGenTextures"), 1);
        EXPECT_EQ(log.count("glDeleteTextures"), 1);
    }

    const long handlesBefore = host->handlesAllocated();
    target->resize(4, 4);
    target->begin();
    target->finish(1.0f);
    try {
        readPixelsToWorld(4, 4, &input.def(), &output.def(), &inData, 0x12345678, 4, GL_UNSIGNED_BYTE);
        ADD_FAILURE() << "no error";
    } catch (PF_Err error) {
        EXPECT_EQ(error, PF_Err_BAD_CALLBACK_PARAM);
    }
    // handlesAllocated keeps counting up while liveHandles drops on release. The read-back takes
    // its handle before it rejects the format, so one more was allocated and none is left.
    EXPECT_EQ(host->handlesAllocated(), handlesBefore + 1);
    EXPECT_EQ(host->liveHandles(), 0);
}

TEST_F(PixelTransferTest, HostFailuresAreThrownAndReleaseWhatWasTaken)
{
    const Format& eightBit = kFormats[0];
    const Format& floats = kFormats[2];
    World eight = hostWorld(eightBit, 4, 3, 0);
    World output(4, 3, eightBit.depth);
    std::size_t bytesPerPixel = 4;
    GLenum glType = GL_UNSIGNED_BYTE;
    float multiplier = 1.0f;
    target->resize(4, 3);
    target->begin();
    target->finish(1.0f);

    // Turns a thrown PF_Err into a value that can be compared. An exception of another type passes
    // through and fails the test.
    const auto thrown = [](const std::function<void()>& body) -> PF_Err {
        try {
            body();
        } catch (PF_Err error) {
            return error;
        }
        return PF_Err_NONE;
    };

    const auto readBack = [&](PF_PixelFormat code, std::size_t bytes, GLenum type) {
        return thrown([&] { readPixelsToWorld(4, 3, &eight.def(), &output.def(), &inData, code, bytes, type); });
    };
    host->faults().failHandleAllocation();
    EXPECT_EQ(readBack(eightBit.code, 4, GL_UNSIGNED_BYTE), PF_Err_OUT_OF_MEMORY);
    // Without the suite no handle can be requested, so this error is expected whether or not the
    // allocation fault above is still set.
    host->faults().refuseSuite(kPFHandleSuite, 2);
    EXPECT_EQ(readBack(eightBit.code, 4, GL_UNSIGNED_BYTE), PF_Err_MISSING_SUITE);
    host->faults().clear();

    // The host's iteration refuses a world that does not hold float pixels; its error is
    // what the upload throws, and the texture goes with it.
    GlCallLog log;
    // The code says float but the world holds 8-bit pixels. The exact error is the host's choice,
    // so the check asks just for something other than PF_Err_NONE.
    const PF_Err iterationError = thrown([&] {
        uploadWorldToTexture(floats.code, &eight.def(), &output.def(), &inData, bytesPerPixel, glType, multiplier);
    });
    EXPECT_NE(iterationError, PF_Err_NONE);
    EXPECT_EQ(log.count("glGenTextures"), log.count("glDeleteTextures"));

    // A read-back whose sizes disagree with its GL type would overrun the handle.
    EXPECT_EQ(readBack(floats.code, 4, GL_FLOAT), PF_Err_BAD_CALLBACK_PARAM);
    // Here the size and the GL type agree with each other but not with the float format, which
    // must be refused as well.
    EXPECT_EQ(readBack(floats.code, 4, GL_UNSIGNED_BYTE), PF_Err_BAD_CALLBACK_PARAM);
}

TEST_F(PixelTransferTest, FloatUploadWithoutADestinationStillUploadsTheWorld)
{
    const Format& floats = kFormats[2];
    World input = hostWorld(floats, 3, 2, 1);
    std::size_t bytesPerPixel = 0;
    GLenum glType = GL_NONE;
    float multiplier = 0.0f;
    // The destination may be null for a float upload, and the padded input rows (4 pixels long for
    // 3 used) are still read correctly.
    const GLuint texture = uploadWorldToTexture(floats.code, &input.def(), nullptr, &inData, bytesPerPixel, glType,
                                                multiplier);
    std::vector<float> expected;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const kxtest::Argb v = input.argb(x, y);
            expected.insert(expected.end(), v.begin(), v.end());
        }
    }
    // Zero tolerance: float channels go into a float texture without normalising or rounding, so
    // they must match exactly.
    EXPECT_TRUE(kxtest::pixelsNear(expected, kxtest::readTexture(texture, 3, 2), 3, 0.0f));
    glDeleteTextures(1, &texture);
}

TEST_F(PixelTransferTest, FramebufferStatusIsNamed)
{
    GLuint framebuffer = 0;
    GLuint empty = 0;
    GLuint colour = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &empty);
    glGenRenderbuffers(1, &colour);
    // Binding does more than select the renderbuffer: it turns the generated name into an object,
    // which it must be before it can be attached.
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
    glBindRenderbuffer(GL_RENDERBUFFER, empty);  // an object without storage

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
#ifdef _WIN32
    // On Windows the hidden window gives the context a complete window framebuffer.
    EXPECT_EQ(framebufferStatusText(), "OK") << "the window framebuffer";
#else
    EXPECT_EQ(framebufferStatusText(), "Unknown error!") << "a context without a window framebuffer";
#endif
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    EXPECT_EQ(framebufferStatusText(), "Framebuffer incomplete, missing attachment!");
    // The attachment point is now filled, but by an image of zero size, so the status moves from
    // missing to incomplete attachment.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, empty);
    EXPECT_EQ(framebufferStatusText(), "Framebuffer incomplete, incomplete attachment!");
    // Replaces the empty renderbuffer at the same attachment point; its 4x4 RGBA8 storage makes
    // the framebuffer complete.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    EXPECT_EQ(framebufferStatusText(), "OK");

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &empty);
    glDeleteRenderbuffers(1, &colour);
}

} // namespace

TEST_F(PixelTransferTest, AnUploadTheDriverCannotStoreIsRefusedBeforeTheHostsRowsAreRead)
{
    // Beyond what the driver stores as one RGBA32F texture (on llvmpipe about 1.7 GB): it
    // refuses the storage at once, so the world's rows are never reached and need not exist.
    constexpr int side = 11000;
    // One row of 44,000 bytes backs a world that claims 11,000 of them. The texture would need
    // 11000 * 11000 * 16 bytes, about 1.94 GB. The test depends on the driver refusing that, since
    // reading on would leave this buffer.
    std::vector<PF_Pixel8> row(side);
    PF_EffectWorld world{};
    world.width = side;
    world.height = side;
    // A full packed row, so the row size check passes and the storage is what fails.
    world.rowbytes = side * 4;
    world.data = row.data();
    std::size_t bytesPerPixel = 0;
    GLenum glType = GL_NONE;
    float multiplier = 0.0f;
    GlCallLog log;
    try {
        uploadWorldToTexture(PF_PixelFormat_ARGB32, &world, &world, &inData, bytesPerPixel, glType, multiplier);
        ADD_FAILURE() << "no error";
    } catch (const OpenglStorageFault& fault) {
        // This failure has its own exception type, which carries the refused size; a PF_Err here
        // would not be caught and would fail the test.
        EXPECT_EQ(fault.width(), side);
        EXPECT_EQ(fault.height(), side);
    }
    EXPECT_EQ(log.count("glTexSubImage2D"), 0);
    EXPECT_EQ(log.count("glGenTextures"), 1);
    EXPECT_EQ(log.count("glDeleteTextures"), 1);
}
