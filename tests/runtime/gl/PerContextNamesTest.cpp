/*
 * Checks that a set of GL names is generated once per context, found again only where it was made,
 * and deleted only while that context is current. The tests switch between the fixture's context
 * and a second one, then compare the logged GL calls and the glIs* answers. The current context
 * decides which set a call works on, so the order of makeCurrent calls matters, and each test ends
 * back in the fixture's context.
 */
#include "runtime/gl/PerContextNames.h"

#include "tests/support/GlTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace gl;
using kxtest::GlCallLog;
using kxtest::GlContext;

namespace {

// A name from glGen* becomes an object only once it is bound.
void touchVertexArray(GLuint name)
{
    glBindVertexArray(name);
    glBindVertexArray(0);
}

class PerContextNamesTest : public kxtest::GlTest {
protected:
    void SetUp() override
    {
        kxtest::GlTest::SetUp();
        ASSERT_NO_THROW(other = std::make_unique<GlContext>(&context()));
        context().makeCurrent();
    }
    void TearDown() override
    {
        // Goes before the base teardown, because it was created from the fixture's context.
        other.reset();
        kxtest::GlTest::TearDown();
    }

    std::unique_ptr<GlContext> other;
};

TEST_F(PerContextNamesTest, EachContextGetsItsOwnSetMadeOnceThere)
{
    PerContextVertexArray vao;
    GlCallLog log;
    bool created = false;
    const GLuint first = vao.acquire(&created)[0];
    EXPECT_TRUE(created);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(log.count("glGenVertexArrays"), 1);

    log.clear();
    EXPECT_EQ(vao.acquire(&created)[0], first);
    EXPECT_FALSE(created);
    EXPECT_EQ(vao.find()[0], first);
    EXPECT_EQ(log.total(), 0);

    other->makeCurrent();
    // Looking up a context that has no set yet gives zeros and generates nothing.
    EXPECT_EQ(vao.find()[0], 0u);
    const GLuint second = vao.acquire(&created)[0];
    EXPECT_TRUE(created);
    touchVertexArray(second);
    EXPECT_EQ(glIsVertexArray(second), GL_TRUE);
    EXPECT_EQ(vao.contextCount(), 2u);
    EXPECT_EQ(log.count("glGenVertexArrays"), 1);

    PerContextNames<ContextObjectKind::Framebuffer, 3> framebuffers;
    log.clear();
    const auto names = framebuffers.acquire();
    EXPECT_EQ(log.count("glGenFramebuffers"), 3);
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[1], names[2]);
    framebuffers.releaseAll();
    EXPECT_EQ(log.count("glDeleteFramebuffers"), 3);

    vao.releaseAll();
    context().makeCurrent();
}

TEST_F(PerContextNamesTest, ReleaseDeletesOnlyTheCurrentContextsNamesAndForgetsTheOthers)
{
    // An unrelated vertex array of this context carries the number the other context's set
    // gets; deleting the other context's names here would delete it.
    GLuint unrelated = 0;
    // Generated first so that its number is the one the other context hands out: if names start at
    // 1, unrelated is 1, mine is 2 and theirs is 1 again.
    glGenVertexArrays(1, &unrelated);
    touchVertexArray(unrelated);

    auto vao = std::make_unique<PerContextVertexArray>();
    const GLuint mine = vao->acquire()[0];
    touchVertexArray(mine);

    other->makeCurrent();
    const GLuint theirs = vao->acquire()[0];
    touchVertexArray(theirs);
    ASSERT_EQ(theirs, unrelated) << "the driver numbers names per context; the test relies on it";

    context().makeCurrent();
    vao->releaseCurrent();
    EXPECT_EQ(glIsVertexArray(mine), GL_FALSE);
    EXPECT_EQ(glIsVertexArray(unrelated), GL_TRUE);
    EXPECT_EQ(vao->contextCount(), 1u);

    // Gives the holder two sets again, so its destructor has one to delete and one to forget.
    const GLuint again = vao->acquire()[0];
    touchVertexArray(again);
    {
        GlCallLog log;
        vao.reset();
        EXPECT_EQ(log.count("glDeleteVertexArrays"), 1);
    }
    EXPECT_EQ(glIsVertexArray(again), GL_FALSE);
    EXPECT_EQ(glIsVertexArray(unrelated), GL_TRUE);

    other->makeCurrent();
    EXPECT_EQ(glIsVertexArray(theirs), GL_TRUE) << "another context's name was deleted";
    // The number also names a vertex array in the other context, so the switch must come before
    // the delete.
    context().makeCurrent();
    glDeleteVertexArrays(1, &unrelated);
}

TEST_F(PerContextNamesTest, AcquireWithoutACurrentContextThrowsAndReleaseDoesNothing)
{
    PerContextVertexArray vao;
    vao.acquire();
    GlContext::releaseCurrent();
    EXPECT_THROW(vao.acquire(), PF_Err);
    EXPECT_EQ(vao.find()[0], 0u);
    vao.releaseAll();
    EXPECT_EQ(vao.contextCount(), 0u);
    context().makeCurrent();
}

} // namespace
