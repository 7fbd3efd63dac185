/*
 * Checks OpenglShader against a real GL context, combining the GL state read back with a log of
 * the GL calls made. The shader object is only a holder of sources and attribute bindings until
 * use() compiles, links and selects the program; before that, and after a failed build, its
 * program name is 0 and setters do nothing. The tests cover that life cycle, the text printed on
 * compile and link failures, the order of stages and attribute bindings, and the values that reach
 * uniforms and vertex attributes. Tests that set uniforms or attributes for real therefore call
 * use() first.
 */
#include "runtime/gl/OpenglShader.h"

#include "math/Color.h"
#include "math/Matrix4.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "runtime/shell/HostInterface.h"
#include "tests/support/GlTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace gl;
using kxtest::captureStdout;
using kxtest::GlCallLog;

namespace {

// Its two inputs, position and input_uv, are the attribute names used throughout the tests.
const std::string kVertex = "#version 330\nin vec2 position; in vec2 input_uv; out vec2 uv;\n"
                            "void main() { uv = input_uv; gl_Position = vec4(position, 0.0, 1.0); }";
// videoTexture and multiplier16bit are read, so they stay active after linking. unusedUniform is
// declared only, which lets a test look up a uniform the linker has dropped.
const std::string kFragment = "#version 330\nin vec2 uv; out vec4 colourOut; uniform sampler2D videoTexture;\n"
                              "uniform float multiplier16bit; uniform float unusedUniform;\n"
                              "void main() { colourOut = texture(videoTexture, uv) * multiplier16bit; }";
// Passes each triangle through unchanged but renames uv to geometryUv. Its limit of three vertices
// is read back later as proof that the stage was linked in.
const std::string kGeometry = "#version 330\nlayout(triangles) in; layout(triangle_strip, max_vertices = 3) out;\n"
                              "in vec2 uv[]; out vec2 geometryUv;\n"
                              "void main() { for (int i = 0; i < 3; ++i) { geometryUv = uv[i];\n"
                              "gl_Position = gl_in[i].gl_Position; EmitVertex(); } EndPrimitive(); }";
// Reads geometryUv, which only kGeometry writes, so it has to be paired with that stage to link.
const std::string kGeometryFragment = "#version 330\nin vec2 geometryUv; out vec4 colourOut;\n"
                                      "void main() { colourOut = vec4(geometryUv, 0.0, 1.0); }";
// The undeclared name is an error in every kind of stage, so one source can break any of the
// three.
const std::string kBroken = "#version 330\nvoid main() { undeclaredThing = 1.0; }";

// The log OpenGL gives for `source` compiled as `type`, read in full.
std::string fullCompileLog(GLenum type, const std::string& source)
{
    const GLuint shader = glCreateShader(type);
    const GLchar* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The length GL reports includes the terminating null, and may be 0 when there is no log; at
    // least one character keeps the buffer usable.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(shader, length, &written, log.data());
    glDeleteShader(shader);
    // The written count leaves out the null, so a reported length of 100 ends as a string of 99
    // characters.
    log.resize(static_cast<std::size_t>(written));
    return log;
}

GLint currentProgram()
{
    // Starts at -1 so that a query that wrote nothing is not taken for program 0.
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return program;
}

// Every operation that must stay silent while no program is built.
void callEverySetter(OpenglShader& shader)
{
    shader.setUniform("multiplier16bit", 2.0f);
    shader.setUniform("multiplier16bit", 1);
    shader.setUniform("multiplier16bit", Vector4(1, 2, 3, 4));
    shader.setUniform("multiplier16bit", Matrix4(true), 1);
    // One element of four components: the arguments themselves are valid, so silence can only be
    // due to the missing program.
    const float values[4] = {1, 2, 3, 4};
    shader.setUniform("multiplier16bit", 4, values, 1);
    shader.setTexture("videoTexture", GL_TEXTURE_2D, 0, 0);
    shader.setAttributePointer(0u, 2, 0, 16);
    shader.setAttributePointer("position", 2, 0, 16);
    shader.setIntAttributePointer(1u, 0, 4);
    shader.disableAttribute(0u);
    shader.disableAttribute("position");
}

class OpenglShaderTest : public kxtest::GlTest {};

TEST_F(OpenglShaderTest, MakingAndDestroyingAnUnbuiltProgramCallsNoGl)
{
    // Declared outside the inner block, so that the total also covers the destructors of both
    // shaders.
    GlCallLog log;
    {
        OpenglShader twoStages(kVertex, kFragment);
        twoStages.addAttribute("position", 0);
        OpenglShader threeStages(kVertex, kGeometryFragment, kGeometry);
        EXPECT_EQ(twoStages.programName(), 0u);
        EXPECT_EQ(twoStages.uniformLocation("multiplier16bit"), -1);
        EXPECT_EQ(twoStages.attributeLocation("position"), -1);
        callEverySetter(twoStages);
    }
    EXPECT_EQ(log.total(), 0) << "first call: " << (log.calls().empty() ? "" : log.calls().front());
}

TEST_F(OpenglShaderTest, FirstUseBuildsLaterUsesOnlySelectAndDestructionDeletes)
{
    GlCallLog log;
    GLuint program = 0;
    {
        OpenglShader shader(kVertex, kFragment);
        shader.use();
        program = shader.programName();
        ASSERT_NE(program, 0u);
        EXPECT_EQ(currentProgram(), static_cast<GLint>(program));
        EXPECT_EQ(log.count("glCreateProgram"), 1);
        EXPECT_EQ(log.count("glCreateShader"), 2);
        // Once linked, the program no longer needs its vertex and fragment shaders, so both are
        // detached and deleted during the build.
        EXPECT_EQ(log.count("glDetachShader"), 2);
        EXPECT_EQ(log.count("glDeleteShader"), 2);

        log.clear();
        // Deselects the program, so the check after use() proves that the second use selected it
        // again.
        glUseProgram(0);
        shader.use();
        EXPECT_EQ(currentProgram(), static_cast<GLint>(program));
        EXPECT_EQ(log.count("glCreateShader") + log.count("glCreateProgram") + log.count("glLinkProgram"), 0);
        // One call is the test's own glUseProgram(0), the other comes from use().
        EXPECT_EQ(log.count("glUseProgram"), 2);
        // GL puts off deleting a program that is still current, and glIsProgram would go on
        // returning true; deselecting it first makes the deletion take effect at once.
        glUseProgram(0);
        log.clear();
    }
    EXPECT_EQ(log.count("glDeleteProgram"), 1);
    EXPECT_EQ(glIsProgram(program), GL_FALSE);
}

struct CompileFailure {
    const char* label;
    std::string vertex;
    std::string fragment;
    std::string geometry;
    // The stage's short name as it appears in the printed message.
    const char* stage;
    GLenum brokenType;
    // Shader objects made per use, one for each stage given, whether or not it gets compiled.
    long shadersCreated;
    // Stages compiled per use. Compilation runs vertex, fragment, geometry and stops at the first
    // failure.
    long stagesCompiled;
};

TEST_F(OpenglShaderTest, CompileFailurePrintsTheStageLogAtEveryUseAndLeavesProgramZero)
{
    // The two counts differ when an early stage breaks: with a broken vertex stage and a geometry
    // stage present, three shaders are created but only one is compiled.
    const std::vector<CompileFailure> cases = {
        {"broken fragment", kVertex, kBroken, "", "frag", GL_FRAGMENT_SHADER, 2, 2},
        {"broken vertex", kBroken, kFragment, "", "vert", GL_VERTEX_SHADER, 2, 1},
        {"broken vertex with geometry", kBroken, kGeometryFragment, kGeometry, "vert", GL_VERTEX_SHADER, 3, 1},
        {"broken geometry", kVertex, kGeometryFragment, kBroken, "geo", GL_GEOMETRY_SHADER, 3, 3},
    };
    for (const CompileFailure& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string brokenSource = c.brokenType == GL_VERTEX_SHADER     ? c.vertex
                                         : c.brokenType == GL_FRAGMENT_SHADER ? c.fragment
                                                                              : c.geometry;
        // The reference log comes from compiling the same source directly, cut to the 511
        // characters the shader class prints at most.
        const std::string expected = std::string("Shader ") + c.stage + " error:\n" +
                                     fullCompileLog(c.brokenType, brokenSource).substr(0, 511) + "\n";
        // The bare message has a gap for the stage name, at most four letters. Anything longer
        // than that plus four must contain log text, so the comparison below is not between two
        // empty logs.
        ASSERT_GT(expected.size(), std::string("Shader  error:\n\n").size() + 4) << "the driver gave no log";

        OpenglShader shader(c.vertex, c.fragment, c.geometry);
        // A failed build is not remembered: the second use tries again, prints again and cleans up
        // again.
        for (int use = 0; use < 2; ++use) {
            GlCallLog log;
            std::string printed;
            EXPECT_NO_THROW(printed = captureStdout([&] { shader.use(); }));
            EXPECT_EQ(printed, expected) << "use " << use;
            EXPECT_EQ(shader.programName(), 0u);
            EXPECT_EQ(currentProgram(), 0);
            EXPECT_EQ(log.count("glCreateShader"), c.shadersCreated);
            EXPECT_EQ(log.count("glCompileShader"), c.stagesCompiled);
            // Every shader created is deleted, including those never compiled because an earlier
            // stage failed.
            EXPECT_EQ(log.count("glDeleteShader"), c.shadersCreated);
            EXPECT_EQ(log.count("glCreateProgram"), 0);

            log.clear();
            callEverySetter(shader);
            EXPECT_EQ(log.total(), 0) << "a setter called GL without a program";
        }
    }
}

TEST_F(OpenglShaderTest, LinkFailurePrintsTheProgramLogAndDeletesWhatTheAttemptMade)
{
    // Compiles, but a program needs a main in every stage.
    const std::string noMain = "#version 330\nout vec4 colourOut; void helper() { colourOut = vec4(1.0); }";
    OpenglShader shader(kVertex, noMain);
    // As with compile errors, a second use repeats the whole attempt with the same message and
    // cleanup.
    for (int use = 0; use < 2; ++use) {
        GlCallLog log;
        const std::string printed = captureStdout([&] { shader.use(); });
        // rfind with position 0 matches only at the start, so this tests for a prefix.
        EXPECT_EQ(printed.rfind("Program error:\n", 0), 0u) << printed;
        EXPECT_GT(printed.size(), std::string("Program error:\n\n").size()) << "empty link log";
        EXPECT_EQ(printed.back(), '\n');
        // No stage message may appear: both stages compile, and the failure belongs to the link
        // alone.
        EXPECT_EQ(printed.find("Shader "), std::string::npos);
        EXPECT_EQ(log.count("glLinkProgram"), 1);
        // The program object exists by the time linking fails, so the attempt has to delete it
        // along with both shaders.
        EXPECT_EQ(log.count("glDeleteProgram"), 1);
        EXPECT_EQ(log.count("glDeleteShader"), 2);
        EXPECT_EQ(shader.programName(), 0u);
        EXPECT_EQ(currentProgram(), 0);
    }
}

TEST_F(OpenglShaderTest, LogLongerThan511CharactersIsCut)
{
    std::string source = "#version 330\nvoid main() {\n";
    // Forty undeclared names give the compiler forty errors to report, enough to push the log past
    // the limit.
    for (int i = 0; i < 40; ++i) {
        source += "  undeclaredVariableWithAFairlyLongName" + std::to_string(i) + " = 1.0;\n";
    }
    source += "}\n";
    const std::string full = fullCompileLog(GL_FRAGMENT_SHADER, source);
    // Without a longer log the cut would not be exercised, so the test stops here instead of
    // passing for nothing.
    ASSERT_GT(full.size(), 511u) << "the driver's log is too short to show the cut";

    OpenglShader shader(kVertex, source);
    const std::string printed = captureStdout([&] { shader.use(); });
    EXPECT_EQ(printed, "Shader frag error:\n" + full.substr(0, 511) + "\n");
}

TEST_F(OpenglShaderTest, AttributesAreBoundInNameOrderAndTheFirstLocationWins)
{
    OpenglShader shader(kVertex, kFragment);
    // position is added first but bound second, because bindings go out in name order. Its second
    // location, 2, is ignored and 0 stays.
    shader.addAttribute("position", 0);
    shader.addAttribute("position", 2);
    shader.addAttribute("input_uv", 1);

    // This log records arguments as well as function names, which the text comparison below
    // depends on.
    GlCallLog log(true);
    shader.use();
    const GLuint program = shader.programName();
    ASSERT_NE(program, 0u);
    std::vector<std::string> bindings;
    for (const std::string& call : log.calls()) {
        if (call.rfind("glBindAttribLocation", 0) == 0) {
            bindings.push_back(call);
        }
    }
    const std::string p = std::to_string(program);
    EXPECT_EQ(bindings, (std::vector<std::string>{"glBindAttribLocation(" + p + ", 1, \"input_uv\")",
                                                  "glBindAttribLocation(" + p + ", 0, \"position\")"}));
    EXPECT_EQ(shader.attributeLocation("position"), 0);
    EXPECT_EQ(shader.attributeLocation("input_uv"), 1);

    // A built program is never linked again.
    log.clear();
    // Too late to matter: bindings take effect at link time, and the program is already linked.
    shader.addAttribute("later", 5);
    shader.use();
    EXPECT_EQ(log.count("glLinkProgram"), 0);
}

TEST_F(OpenglShaderTest, GeometryStageIsCompiledAfterTheFragmentStageAndAttachedLast)
{
    OpenglShader shader(kVertex, kGeometryFragment, kGeometry);
    GlCallLog log(true);
    shader.use();
    const GLuint program = shader.programName();
    ASSERT_NE(program, 0u);
    GLint verticesOut = 0;
    // GL answers this query only for a program linked with a geometry stage, and 3 is the limit
    // kGeometry declares.
    glGetProgramiv(program, GL_GEOMETRY_VERTICES_OUT, &verticesOut);
    EXPECT_EQ(verticesOut, 3);

    std::vector<std::string> created;
    std::vector<std::string> compiled;
    std::vector<std::string> attached;
    for (const std::string& call : log.calls()) {
        // Cuts out the text from a given position to the first closing bracket. The positions
        // passed in are the lengths of the prefixes, 15 for "glCreateShader(" and 16 for
        // "glCompileShader(".
        const auto argument = [&](std::size_t open) { return call.substr(open, call.find(')') - open); };
        if (call.rfind("glCreateShader(", 0) == 0) {
            // Joins the stage type and the returned shader name, giving for example
            // "GL_VERTEX_SHADER 3".
            created.push_back(argument(15) + " " + call.substr(call.find("-> ") + 3));
        } else if (call.rfind("glCompileShader(", 0) == 0) {
            compiled.push_back(argument(16));
        } else if (call.rfind("glAttachShader(", 0) == 0) {
            // Takes the second argument, the shader, from between the comma and the bracket; the
            // first is the program.
            attached.push_back(call.substr(call.find(", ") + 2, call.find(')') - call.find(", ") - 2));
        }
    }
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(created[0].rfind("GL_VERTEX_SHADER ", 0), 0u) << created[0];
    EXPECT_EQ(created[1].rfind("GL_FRAGMENT_SHADER ", 0), 0u) << created[1];
    EXPECT_EQ(created[2].rfind("GL_GEOMETRY_SHADER ", 0), 0u) << created[2];
    std::vector<std::string> names;
    for (const std::string& c : created) {
        names.push_back(c.substr(c.find(' ') + 1));
    }
    // The names in creation order serve as the reference, so equality shows that compiling and
    // attaching follow the same order: vertex, fragment, geometry.
    EXPECT_EQ(compiled, names);
    EXPECT_EQ(attached, names);
}

// A program that reads every uniform, so that none is dropped.
const std::string kUniformFragment =
    "#version 330\nout vec4 colourOut;\n"
    "uniform float f1; uniform vec2 f2; uniform vec3 f3; uniform vec4 f4;\n"
    "uniform int i1; uniform ivec2 i2; uniform ivec3 i3; uniform ivec4 i4;\n"
    "uniform vec2 v2; uniform vec3 v3; uniform vec4 v4; uniform vec4 col;\n"
    "uniform float fa1[3]; uniform vec2 fa2[2]; uniform vec3 fa3[2]; uniform vec4 fa4[2];\n"
    "uniform int ia1[3]; uniform ivec2 ia2[2]; uniform ivec3 ia3[2]; uniform ivec4 ia4[2];\n"
    "uniform mat4 m; uniform mat4 ma[2];\n"
    "void main() {\n"
    "  vec4 s = vec4(f1) + vec4(f2, 0, 0) + vec4(f3, 0) + f4 + vec4(float(i1)) + vec4(vec2(i2), 0, 0)\n"
    "    + vec4(vec3(i3), 0) + vec4(i4) + vec4(v2, 0, 0) + vec4(v3, 0) + v4 + col;\n"
    "  s += vec4(fa1[0] + fa1[1] + fa1[2]) + vec4(fa2[0] + fa2[1], 0, 0) + vec4(fa3[0] + fa3[1], 0)\n"
    "    + fa4[0] + fa4[1];\n"
    "  s += vec4(float(ia1[0] + ia1[1] + ia1[2])) + vec4(vec2(ia2[0] + ia2[1]), 0, 0)\n"
    "    + vec4(vec3(ia3[0] + ia3[1]), 0) + vec4(ia4[0] + ia4[1]);\n"
    "  s += m * s + ma[0] * s + ma[1] * s;\n"
    "  colourOut = s;\n"
    "}";

// One setter call and what GL should hold afterwards. Integer uniforms keep their expected values
// as floats too, which is exact for the small numbers used.
struct UniformCase {
    const char* uniform;  // read back at this name, and at name[1], ... for the further values
    std::function<void(OpenglShader&)> set;
    std::vector<float> expected;  // all elements in order
    // Selects the integer query; it has to agree with the uniform's declared type.
    bool integer;
    // Components per array element: 1 to 4 for scalars and vectors, 16 for a matrix.
    int elementSize;
};

// Reads back as many elements as the case expects. For fa2, four expected values of element size 2
// make two elements, read at fa2[0] and fa2[1]; a single element is read at the bare name.
std::vector<float> readUniform(GLuint program, const UniformCase& c)
{
    std::vector<float> values;
    const std::size_t elements = c.expected.size() / static_cast<std::size_t>(c.elementSize);
    for (std::size_t e = 0; e < elements; ++e) {
        const std::string name = elements == 1 ? c.uniform : std::string(c.uniform) + "[" + std::to_string(e) + "]";
        const GLint location = glGetUniformLocation(program, name.c_str());
        // An empty result can't equal a case's expected values, so a missing uniform fails the
        // comparison.
        if (location == -1) {
            return {};
        }
        if (c.integer) {
            // Sixteen entries fit the largest element, a 4 x 4 matrix.
            GLint v[16] = {};
            glGetUniformiv(program, location, v);
            values.insert(values.end(), v, v + c.elementSize);
        } else {
            GLfloat v[16] = {};
            glGetUniformfv(program, location, v);
            values.insert(values.end(), v, v + c.elementSize);
        }
    }
    return values;
}

TEST_F(OpenglShaderTest, SettersSendTheirValuesAsFloatsOrIntsInFieldOrder)
{
    const float floats[8] = {0.5f, -1.5f, 2.25f, 3.0f, -4.75f, 5.5f, 6.125f, 7.0f};
    const int ints[8] = {1, -2, 3, -4, 5, -6, 7, -8};
    Matrix4 matrix(true);
    for (int i = 0; i < 16; ++i) {
        // Gives sixteen different values, from -1.1 to 2.65, so that a transposed or shifted
        // matrix would show.
        matrix.e[i] = 0.25 * i - 1.1;
    }
    std::vector<float> matrixFloats;
    for (int i = 0; i < 16; ++i) {
        matrixFloats.push_back(static_cast<float>(matrix.e[i]));
    }
    std::vector<float> matrixThenZeros = matrixFloats;
    // ma holds two matrices, 32 floats. Uniforms start at zero after linking, so the second matrix
    // must still read as zeros when only the first is sent.
    matrixThenZeros.resize(32, 0.0f);
    // Values such as 1.1 have no exact float form; narrowing the expected value from double in the
    // same way allows an exact comparison.
    const auto f = [](double v) { return static_cast<float>(v); };

    // Every setter overload gets a uniform of the matching type. Where the expected list is a pair
    // of pointers into floats, the braces select the vector's range constructor, so {floats,
    // floats + 3} means three values.
    const std::vector<UniformCase> cases = {
        {"f1", [](OpenglShader& s) { s.setUniform("f1", 0.75f); }, {0.75f}, false, 1},
        {"i1", [](OpenglShader& s) { s.setUniform("i1", -9); }, {-9}, true, 1},
        {"v2", [](OpenglShader& s) { s.setUniform("v2", Vector2(1.1, -2.2)); }, {f(1.1), f(-2.2)}, false, 2},
        {"f2", [](OpenglShader& s) { s.setUniform("f2", 1.5f, 2.5f); }, {1.5f, 2.5f}, false, 2},
        {"i2", [](OpenglShader& s) { s.setUniform("i2", 3, -4); }, {3, -4}, true, 2},
        {"v3", [](OpenglShader& s) { s.setUniform("v3", Vector3(0.1, 0.2, 0.3)); }, {f(0.1), f(0.2), f(0.3)}, false, 3},
        {"f3", [](OpenglShader& s) { s.setUniform("f3", 1.0f, 2.0f, 3.0f); }, {1, 2, 3}, false, 3},
        {"i3", [](OpenglShader& s) { s.setUniform("i3", 5, 6, -7); }, {5, 6, -7}, true, 3},
        {"v4", [](OpenglShader& s) { s.setUniform("v4", Vector4(0.1, 0.2, 0.3, 0.4)); },
         {f(0.1), f(0.2), f(0.3), f(0.4)}, false, 4},
        {"col", [](OpenglShader& s) { s.setUniform("col", Color(0.9, 0.8, 0.7, 0.6)); },
         {f(0.9), f(0.8), f(0.7), f(0.6)}, false, 4},
        {"f4", [](OpenglShader& s) { s.setUniform("f4", 4.0f, 3.0f, 2.0f, 1.0f); }, {4, 3, 2, 1}, false, 4},
        {"i4", [](OpenglShader& s) { s.setUniform("i4", 8, 7, 6, 5); }, {8, 7, 6, 5}, true, 4},
        {"fa1", [&](OpenglShader& s) { s.setUniform("fa1", 1, floats, 3); }, {floats, floats + 3}, false, 1},
        {"fa2", [&](OpenglShader& s) { s.setUniform("fa2", 2, floats, 2); }, {floats, floats + 4}, false, 2},
        {"fa3", [&](OpenglShader& s) { s.setUniform("fa3", 3, floats, 2); }, {floats, floats + 6}, false, 3},
        {"fa4", [&](OpenglShader& s) { s.setUniform("fa4", 4, floats, 2); }, {floats, floats + 8}, false, 4},
        {"ia1", [&](OpenglShader& s) { s.setUniform("ia1", 1, ints, 3); }, {1, -2, 3}, true, 1},
        {"ia2", [&](OpenglShader& s) { s.setUniform("ia2", 2, ints, 2); }, {1, -2, 3, -4}, true, 2},
        {"ia3", [&](OpenglShader& s) { s.setUniform("ia3", 3, ints, 2); }, {1, -2, 3, -4, 5, -6}, true, 3},
        {"ia4", [&](OpenglShader& s) { s.setUniform("ia4", 4, ints, 2); }, {1, -2, 3, -4, 5, -6, 7, -8}, true, 4},
        {"m", [&](OpenglShader& s) { s.setUniform("m", matrix, 1); }, matrixFloats, false, 16},
        // One matrix of data exists: a larger count sends that one and reads nothing beyond it.
        {"ma", [&](OpenglShader& s) { s.setUniform("ma", matrix, 2); }, matrixThenZeros, false, 16},
    };

    OpenglShader shader(kVertex, kUniformFragment);
    // Must come before the cases, since setters are silent no-ops until the program is built.
    shader.use();
    const GLuint program = shader.programName();
    ASSERT_NE(program, 0u);
    for (const UniformCase& c : cases) {
        SCOPED_TRACE(c.uniform);
        c.set(shader);
        EXPECT_EQ(readUniform(program, c), c.expected);
    }
    // GL keeps an error until it is read, so one check at the end covers all cases. A setter that
    // called the wrong glUniform function for its type would have raised one.
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(OpenglShaderTest, MissingUniformsAndSamplersAreSkippedSilentlyButTheTextureIsStillBound)
{
    OpenglShader shader(kVertex, kFragment);
    shader.use();
    ASSERT_NE(shader.programName(), 0u);
    GLuint texture = 0;
    // Only reserves a name; it becomes a 2D texture when setTexture first binds it.
    glGenTextures(1, &texture);

    GlCallLog log;
    const std::string printed = captureStdout([&] {
        shader.setUniform("unusedUniform", 1.0f);  // declared, never read: the linker drops it
        shader.setUniform("noSuchName", 1, 2, 3);
        shader.setTexture("noSuchSampler", GL_TEXTURE_2D, texture, 3);
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(log.count("glUniform1f") + log.count("glUniform3i") + log.count("glUniform1i"), 0);
    // setTexture binds the texture to its unit whether or not the sampler exists; only the uniform
    // call is left out.
    EXPECT_EQ(log.count("glBindTexture"), 1);
    GLint active = 0;
    GLint bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(active, static_cast<GLint>(GL_TEXTURE3));
    EXPECT_EQ(bound, static_cast<GLint>(texture));

    // The sampler receives the plain unit number, 2, not the enum GL_TEXTURE2 and not the
    // texture's name.
    shader.setTexture("videoTexture", GL_TEXTURE_2D, texture, 2);
    GLint unit = -1;
    glGetUniformiv(shader.programName(), shader.uniformLocation("videoTexture"), &unit);
    EXPECT_EQ(unit, 2);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    glDeleteTextures(1, &texture);
}

TEST_F(OpenglShaderTest, ComponentCountsOutsideOneToFourAreRejected)
{
    OpenglShader shader(kVertex, kFragment);
    shader.use();
    const float values[8] = {};
    // 5 and 0 are the counts just outside the valid range. The check applies to array uniforms and
    // attribute pointers alike.
    EXPECT_THROW(shader.setUniform("multiplier16bit", 5, values, 1), PF_Err);
    EXPECT_THROW(shader.setUniform("multiplier16bit", 0, values, 1), PF_Err);
    EXPECT_THROW(shader.setAttributePointer(0u, 5, 0, 16), PF_Err);
}

// One pointer setter call and the vertex attribute state GL should report for its location.
struct AttributeCase {
    const char* label;
    std::function<void(OpenglShader&)> set;
    GLuint location;
    GLint components;
    GLenum type;
    GLint stride;
    // Byte offset into the bound buffer, which GL stores and returns as a pointer.
    std::uintptr_t offset;
};

TEST_F(OpenglShaderTest, AttributePointersEnableTheArrayWithLayoutAndDisableTurnsItOff)
{
    OpenglShader shader(kVertex, kFragment);
    shader.addAttribute("position", 0);
    shader.addAttribute("input_uv", 1);
    shader.use();
    ASSERT_NE(shader.programName(), 0u);
    GLuint vao = 0;
    GLuint vbo = 0;
    // Attribute state lives in the vertex array object, and each pointer refers to the array
    // buffer bound at the time, so both are bound before any setter runs.
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // Only storage is needed: nothing is drawn, so the contents stay undefined.
    glBufferData(GL_ARRAY_BUFFER, 256, nullptr, GL_STATIC_DRAW);

    // The setters take the offset before the stride: (1u, 1, 4, 8) means location 1, one float,
    // offset 4, stride 8. The integer setter has no component count, as it always describes one
    // value.
    const std::vector<AttributeCase> cases = {
        {"1 float", [](OpenglShader& s) { s.setAttributePointer(1u, 1, 4, 8); }, 1, 1, GL_FLOAT, 8, 4},
        {"1 int", [](OpenglShader& s) { s.setIntAttributePointer(1u, 12, 20); }, 1, 1, GL_INT, 20, 12},
        {"2 floats", [](OpenglShader& s) { s.setAttributePointer(0u, 2, 0, 16); }, 0, 2, GL_FLOAT, 16, 0},
        {"3 floats", [](OpenglShader& s) { s.setAttributePointer(0u, 3, 0, 20); }, 0, 3, GL_FLOAT, 20, 0},
        {"4 floats", [](OpenglShader& s) { s.setAttributePointer(1u, 4, 16, 32); }, 1, 4, GL_FLOAT, 32, 16},
        {"by name, 1", [](OpenglShader& s) { s.setAttributePointer("input_uv", 1, 8, 12); }, 1, 1, GL_FLOAT, 12, 8},
        {"by name, 2", [](OpenglShader& s) { s.setAttributePointer("input_uv", 2, 8, 16); }, 1, 2, GL_FLOAT, 16, 8},
        {"by name, 3", [](OpenglShader& s) { s.setAttributePointer("position", 3, 0, 20); }, 0, 3, GL_FLOAT, 20, 0},
        {"by name, 4", [](OpenglShader& s) { s.setAttributePointer("position", 4, 4, 24); }, 0, 4, GL_FLOAT, 24, 4},
    };
    // The cases reuse locations 0 and 1, so each is read back before the next overwrites it.
    for (const AttributeCase& c : cases) {
        SCOPED_TRACE(c.label);
        c.set(shader);
        GLint enabled = 0;
        GLint size = 0;
        GLint type = 0;
        GLint stride = 0;
        // Starts at 1, the wrong answer, so that the check for 0 depends on GL having written it.
        GLint normalized = 1;
        void* offset = nullptr;
        glGetVertexAttribiv(c.location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(c.location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(c.location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(c.location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(c.location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized);
        glGetVertexAttribPointerv(c.location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
        EXPECT_EQ(enabled, 1);
        EXPECT_EQ(size, c.components);
        EXPECT_EQ(type, static_cast<GLint>(c.type));
        EXPECT_EQ(stride, c.stride);
        EXPECT_EQ(normalized, 0);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(offset), c.offset);
    }

    // Turns off one location by number and one by name; input_uv was bound to location 1 above.
    shader.disableAttribute(0u);
    shader.disableAttribute("input_uv");
    for (GLuint location : {0u, 1u}) {
        GLint enabled = 1;
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(enabled, 0) << "location " << location;
    }

    GlCallLog log;
    // All bits set is -1 as an unsigned number, the value an unknown attribute's location takes
    // after conversion. Like the unknown names below, it must be skipped without a GL call.
    shader.setAttributePointer(~0u, 2, 0, 16);
    shader.setAttributePointer("noSuchAttribute", 2, 0, 16);
    shader.disableAttribute("noSuchAttribute");
    EXPECT_EQ(log.count("glEnableVertexAttribArray") + log.count("glVertexAttribPointer") +
                  log.count("glDisableVertexAttribArray"),
              0);

    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
}

} // namespace
