/*
 * Creates OpenGL contexts on small unshown windows, records the GL calls made through glbinding,
 * and moves float pixels in and out of textures for comparison. Creating a context or switching to
 * it through GlContext ends in followCallLog, which applies the running log's callback mask to
 * that context. The bookkeeping for this is one process-wide state under its own mutex, while each
 * log guards its recorded calls with another. Since masks can be changed only for the current
 * context, a log that ends leaves the saved masks of other contexts to be restored at their next
 * switch.
 */
#include "tests/support/GlTestSupport.h"

#include "runtime/gl/WglExtensions.h"

#include <glbinding/AbstractFunction.h>
#include <glbinding/AbstractValue.h>
#include <glbinding/Binding.h>
#include <glbinding/FunctionCall.h>
#include <glbinding/callbacks.h>

#include <map>
#include <set>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

using namespace gl;

namespace kxtest {

namespace {

// Each context registers and unregisters a class of its own, so destroying one cannot affect
// another's window. The atomic counter keeps names distinct across threads.
std::string nextClassName()
{
    static std::atomic<int> counter{0};
    return "KxGlTestClass_" + std::to_string(counter++);
}

[[noreturn]] void failStep(const char* step)
{
    throw std::runtime_error(std::string("GL test context: ") + step + " failed (last error " +
                             std::to_string(GetLastError()) + ")");
}

const std::vector<int> kCore33 = {wgl::kContextMajorVersionARB, 3, wgl::kContextMinorVersionARB, 3, 0};

} // namespace

// Builds in dependency order: class, window, device context, pixel format, a temporary legacy
// context, then the 3.3 context. Any failed step throws.
GlContext::GlContext(const GlContext* shareWith) : className_(nextClassName())
{
    WNDCLASSEXA description{};
    description.cbSize = sizeof(WNDCLASSEXA);
    description.style = CS_HREDRAW | CS_VREDRAW;
    description.lpfnWndProc = DefWindowProcA;
    description.hInstance = GetModuleHandleA(nullptr);
    description.lpszClassName = className_.c_str();
    if (RegisterClassExA(&description) == 0) {
        className_.clear();
        failStep("RegisterClassExA");
    }
    // Members are released by the destructor only once construction succeeds.
    struct Undo {
        GlContext* self;
        // Stays true until the last step, so a throw from any step below, glbinding's included,
        // runs destroy on whatever has been built so far.
        bool armed = true;
        ~Undo()
        {
            if (armed) {
                self->destroy();
            }
        }
    } undo{this};

    window_ = CreateWindowExA(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, className_.c_str(), "GL test", 0, 0, 0, 8, 8,
                              nullptr, nullptr, nullptr, nullptr);
    if (window_ == nullptr) {
        failStep("CreateWindowExA");
    }
    dc_ = GetDC(window_);
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cDepthBits = 8;
    // A missing device context gives 0 here and is reported as the same failed step. The pixel
    // format must be set before wglCreateContext can succeed on this device context.
    const int chosen = dc_ != nullptr ? ChoosePixelFormat(dc_, &format) : 0;
    if (chosen == 0 || SetPixelFormat(dc_, chosen, &format) == FALSE) {
        failStep("pixel format");
    }

    // wglCreateContextAttribsARB answers only with a context current.
    const HDC previousDc = wglGetCurrentDC();
    const HGLRC previousContext = wglGetCurrentContext();
    const HGLRC bootstrap = wglCreateContext(dc_);
    if (bootstrap == nullptr || wglMakeCurrent(dc_, bootstrap) == FALSE) {
        if (bootstrap != nullptr) {
            wglDeleteContext(bootstrap);
        }
        failStep("legacy context");
    }
    // The detour through void (*)() avoids the compiler warning about casting between unrelated
    // function pointer types.
    const auto create = reinterpret_cast<wgl::CreateContextAttribsARB>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglCreateContextAttribsARB")));
    // A missing entry point only leaves context_ null here; the failure is raised further down,
    // after the temporary context has been deleted.
    context_ = create != nullptr ? create(dc_, shareWith != nullptr ? shareWith->handle() : nullptr, kCore33.data())
                                 : nullptr;
    // The caller's context is put back before the temporary one is deleted, so the latter is no
    // longer current, and a failed creation leaves the caller where it was.
    wglMakeCurrent(previousDc, previousContext);
    wglDeleteContext(bootstrap);
    if (context_ == nullptr) {
        failStep("wglCreateContextAttribsARB");
    }
    if (wglMakeCurrent(dc_, context_) == FALSE) {
        failStep("wglMakeCurrent");
    }
    // glbinding cannot find EGL-backed contexts by itself: they are named by their handle.
    glbinding::Binding::initialize(reinterpret_cast<glbinding::ContextHandle>(context_), true, false);
    // Lets a log that is already running cover this new context too. It needs glbinding bound to
    // the context first, because the masks are reached through glbinding.
    followCallLog();
    undo.armed = false;
}

GlContext::~GlContext()
{
    destroy();
}

// Releases in reverse order of creation, since a window class can be unregistered only once its
// windows are gone. Each member is checked and then reset, so this also works on a half-built
// object; an empty className_ means no class is registered.
void GlContext::destroy()
{
    if (context_ != nullptr) {
        if (wglGetCurrentContext() == context_) {
            wglMakeCurrent(nullptr, nullptr);
        }
        wglDeleteContext(context_);
        context_ = nullptr;
    }
    if (dc_ != nullptr) {
        ReleaseDC(window_, dc_);
        dc_ = nullptr;
    }
    if (window_ != nullptr) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    if (!className_.empty()) {
        UnregisterClassA(className_.c_str(), GetModuleHandleA(nullptr));
        className_.clear();
    }
}

void GlContext::makeCurrent() const
{
    if (wglMakeCurrent(dc_, context_) == FALSE) {
        failStep("wglMakeCurrent");
    }
    // Must come before followCallLog, which would otherwise read and change the masks of the
    // context glbinding was following earlier.
    glbinding::Binding::useContext(reinterpret_cast<glbinding::ContextHandle>(context_));
    followCallLog();
}

void GlContext::releaseCurrent()
{
    wglMakeCurrent(nullptr, nullptr);
}

void GlTest::SetUp()
{
    // An exception becomes a fatal failure, on which gtest skips the test body, so context() is
    // not dereferenced while null.
    ASSERT_NO_THROW(context_ = std::make_unique<GlContext>());
}

void GlTest::TearDown()
{
    context_.reset();
}

// glbinding keeps callback masks per context: a log adds its mask to each context made
// current while it lives and puts back what the context had before, at its end for the
// current context and at the next GlContext::makeCurrent for the others.
namespace {

using Masks = std::vector<glbinding::CallbackMask>;

struct CallLogState {
    std::mutex mutex;
    // Never dereferenced; non-null just means that a log is running.
    GlCallLog* active = nullptr;
    glbinding::CallbackMask mask = glbinding::CallbackMask::None;
    std::map<HGLRC, Masks> added;    // by the active log: what each context had before
    std::map<HGLRC, Masks> pending;  // left by an ended log, restored on the next switch
};

CallLogState& callLogState()
{
    static CallLogState state;
    return state;
}

// Takes one mask per glbinding function for the current context, in the order of
// Binding::functions(). restoreMasks walks the same order and matches by position alone.
Masks currentMasks()
{
    Masks masks;
    for (const glbinding::AbstractFunction* function : glbinding::Binding::functions()) {
        masks.push_back(function->callbackMask());
    }
    return masks;
}

void restoreMasks(const Masks& masks)
{
    std::size_t i = 0;
    for (glbinding::AbstractFunction* function : glbinding::Binding::functions()) {
        function->setCallbackMask(masks[i++]);
    }
}

// glGetError stays out: an error-reporting callback calls it from inside its own callback.
const std::set<std::string> kNeverLogged = {"glGetError"};

} // namespace

// Restoring comes before adding. If a log ended while context X was not current, X still carries
// that log's mask; a new log that saved X's masks first would later restore the old log's mask as
// if it were the original.
void followCallLog()
{
    CallLogState& state = callLogState();
    std::lock_guard<std::mutex> lock(state.mutex);
    const HGLRC context = wglGetCurrentContext();
    if (context == nullptr) {
        return;
    }
    const auto pending = state.pending.find(context);
    if (pending != state.pending.end()) {
        restoreMasks(pending->second);
        state.pending.erase(pending);
    }
    // A context is saved once per log. Saving it again on a second switch would record masks that
    // already include the log's own.
    if (state.active != nullptr && state.added.count(context) == 0) {
        state.added.emplace(context, currentMasks());
        glbinding::addCallbackMaskExcept(state.mask, kNeverLogged);
    }
}

// Claims the single slot, installs the callback, then enables the masks, so the first reported
// call already reaches this log. The inner block must end first because followCallLog locks the
// same non-recursive mutex. If the slot is taken, the throw comes before any change and the
// running log is unaffected.
GlCallLog::GlCallLog(bool withArguments)
{
    {
        CallLogState& state = callLogState();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.active != nullptr) {
            throw std::logic_error("only one GlCallLog at a time");
        }
        state.active = this;
        // Arguments and results are collected by glbinding only when the second flag is set.
        state.mask = withArguments ? glbinding::CallbackMask::After | glbinding::CallbackMask::ParametersAndReturnValue
                                   : glbinding::CallbackMask::After;
    }
    previousCallback_ = glbinding::afterCallback();
    glbinding::setAfterCallback([this, withArguments](const glbinding::FunctionCall& call) {
        std::string name = call.function->name();
        std::string entry = name;
        if (withArguments) {
            std::ostringstream text;
            text << name << '(';
            for (std::size_t i = 0; i < call.parameters.size(); ++i) {
                if (i > 0) {
                    text << ", ";
                }
                call.parameters[i]->printOn(text);
            }
            text << ')';
            if (call.returnValue != nullptr) {
                text << " -> ";
                call.returnValue->printOn(text);
            }
            entry = text.str();
        }
        // Locked because calls may arrive from several threads. Both lists grow together: names_
        // keeps the bare name, so count("glCreateShader") also matches an entry such as
        // "glCreateShader(GL_VERTEX_SHADER) -> 4".
        std::lock_guard<std::mutex> lock(mutex_);
        names_.push_back(std::move(name));
        calls_.push_back(std::move(entry));
    });
    try {
        followCallLog();
    } catch (...) {
        // Otherwise glbinding keeps a callback into this object and no later log could start.
        stop();
        throw;
    }
}

GlCallLog::~GlCallLog() { stop(); }

// Runs from the destructor and from a constructor that could not finish, where the destructor
// would not run.
void GlCallLog::stop() noexcept
{
    CallLogState& state = callLogState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        const HGLRC current = wglGetCurrentContext();
        for (auto& [context, masks] : state.added) {
            if (context == current) {
                restoreMasks(masks);
            } else {
                // No older entry can be in the way: followCallLog erases a context's pending masks
                // before it adds the context to the running log.
                state.pending.emplace(context, std::move(masks));
            }
        }
        state.added.clear();
        state.active = nullptr;
        state.mask = glbinding::CallbackMask::None;
    }
    if (previousCallback_) {
        glbinding::setAfterCallback(previousCallback_);
    } else {
        // Contexts left in pending still have callbacks enabled until their next switch, and
        // invoking an empty std::function would throw, so a callback that does nothing takes its
        // place.
        glbinding::setAfterCallback([](const glbinding::FunctionCall&) {});
    }
}

// Returns a copy made under the lock, so the caller can read it while other threads go on logging.
std::vector<std::string> GlCallLog::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

long GlCallLog::count(const std::string& function) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<long>(std::count(names_.begin(), names_.end(), function));
}

long GlCallLog::total() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<long>(names_.size());
}

// Drops only the records; masks and callback stay in place and logging continues.
void GlCallLog::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    names_.clear();
    calls_.clear();
}

// rgba must hold width * height * 4 floats, 16 for 2 x 2, because GL reads that many without a
// check. The default minifying filter expects mipmaps, and with level 0 alone the texture would be
// incomplete. Leaves the active unit's 2D binding at 0; the caller owns the texture.
GLuint makeFloatTexture(int width, int height, const std::vector<float>& rgba)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_NEAREST));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GL_NEAREST));
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA32F), width, height, 0, GL_RGBA, GL_FLOAT, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

std::vector<float> readFramebuffer(int width, int height)
{
    // If the read fails and writes nothing, the -1 values remain and stand out, where zeros could
    // pass for black pixels.
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * 4, -1.0f);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    return pixels;
}

// Attaches the texture to a temporary framebuffer bound for reading only, so the draw binding is
// untouched. The earlier read binding is put back before the temporary one is deleted.
std::vector<float> readTexture(GLuint texture, int width, int height)
{
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    std::vector<float> pixels = readFramebuffer(width, height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

::testing::AssertionResult pixelsNear(const std::vector<float>& expected, const std::vector<float>& actual, int width,
                                      float tolerance)
{
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << "sizes differ: expected " << expected.size() << " values, got " << actual.size();
    }
    std::size_t worst = 0;
    // Starts below any real error, so the first value is always taken. Two empty arrays keep -1
    // and pass for any tolerance from 0 up.
    float worstError = -1.0f;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const float error = std::fabs(expected[i] - actual[i]);
        // NaN counts as an infinite error, so it fails any finite tolerance and no later finite
        // error replaces it. Equal infinities also end here, as their difference is NaN.
        if (!(error <= worstError) || std::isnan(error)) {
            worstError = std::isnan(error) ? INFINITY : error;
            worst = i;
        }
    }
    if (worstError <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    // Four values per pixel: with width 4, index 27 is pixel 6, reported as (2, 1) channel 3.
    const std::size_t pixel = worst / 4;
    return ::testing::AssertionFailure()
           << "pixel (" << pixel % static_cast<std::size_t>(width) << ", " << pixel / static_cast<std::size_t>(width)
           << ") channel " << worst % 4 << ": expected " << expected[worst] << ", got " << actual[worst]
           << " (tolerance " << tolerance << ")";
}

std::string captureStdout(const std::function<void()>& body)
{
    // Pushes out text buffered earlier, which would otherwise land in the capture.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    try {
        body();
    } catch (...) {
        // The capture has to be ended on this path too, or later output would vanish into it and
        // the next capture could not start. The text is discarded.
        std::fflush(stdout);
        ::testing::internal::GetCapturedStdout();
        throw;
    }
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// For example, 0.5 scales to 127.5, rounds away from zero to 128 and returns 128/255, about 0.502;
// 1.7 is clamped and returns 1.
float quantize8(float v)
{
    return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
}

} // namespace kxtest
