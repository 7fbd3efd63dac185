/*
 * Checks the pixel storage a host hands to effects, first directly and then through the callbacks
 * and suites an effect would call. The direct tests build worlds at three depths and read them
 * back. The callback tests open a service scope on the fixture's host and pass a world by its
 * def(), as an effect receives it. For float iteration, the source pixels hold their own
 * coordinates as colour and the callback logs what it was given, so the log shows whether the
 * right pixel came with the right position.
 */
#include "host/Host.h"
#include "host/World.h"
#include "runtime/shell/ScopedSuite.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace {

using kxhost::Host;
using kxhost::PixelDepth;
using kxhost::World;
using kxtest::ScriptedHostTest;

TEST(WorldTest, LaysOutRowsAtTheirRowbytes)
{
    // A rowbytes of 0 asks for packed rows: three pixels of 4 bytes make 12, and three of 16 bytes
    // make 48. A longer row is kept as given while its channels stay aligned, so 13 will do for
    // one-byte channels, 30 for two-byte ones and 52 for floats.
    struct Case {
        PixelDepth depth;
        int rowbytes;
        int expectedRowbytes;
        uint32_t flags;
    };
    for (const Case& c : std::vector<Case>{{PixelDepth::Eight, 0, 12, 0},
                                           {PixelDepth::Eight, 13, 13, 0},
                                           {PixelDepth::Sixteen, 30, 30, PF_WorldFlag_DEEP},
                                           {PixelDepth::Float, 0, 48, PF_WorldFlag_FLOAT},
                                           {PixelDepth::Float, 52, 52, PF_WorldFlag_FLOAT}}) {
        World world(3, 2, c.depth, c.rowbytes);
        EXPECT_EQ(world.rowbytes(), c.expectedRowbytes);
        EXPECT_EQ(world.def().world_flags, c.flags);
        EXPECT_EQ(kxhost::depthOfWorld(world.def()), c.depth);
        // Row 1 starts a full stride after data, padding included; stepping by width times pixel
        // size would miss it in the padded cases.
        EXPECT_EQ(static_cast<std::byte*>(world.def().data) + c.expectedRowbytes, world.row(1));
        EXPECT_EQ(reinterpret_cast<std::byte*>(&world.pixel8(0, 1)), world.row(1));
    }
    EXPECT_THROW(World(3, 2, PixelDepth::Eight, 11), std::invalid_argument) << "rows shorter than their pixels";
    // 25 bytes would hold the 24 that three 16-bit pixels need, so the length is not what gets
    // this one refused.
    EXPECT_THROW(World(3, 2, PixelDepth::Sixteen, 25), std::invalid_argument) << "channels out of alignment";
    EXPECT_THROW(World(-1, 2, PixelDepth::Eight), std::invalid_argument);
    EXPECT_THROW(World(World::kMaxSide + 1, 1, PixelDepth::Eight), std::invalid_argument);
    EXPECT_TRUE(World().empty());
    EXPECT_EQ(World().def().data, nullptr);
}

TEST(WorldTest, ScalesChannelsSoWhiteIsOneAtEveryDepth)
{
    World eight(1, 1, PixelDepth::Eight);
    World sixteen(1, 1, PixelDepth::Sixteen);
    World floats(1, 1, PixelDepth::Float);
    // The order is alpha, red, green, blue. Red is halfway: 0.5 * 255 = 127.5 rounds up to 128,
    // while 0.5 * 32768 is exactly 16384. Blue lies past white to show which depths clamp.
    const kxhost::Argb colour{1.0f, 0.5f, 0.0f, 2.0f};
    for (World* world : {&eight, &sixteen, &floats}) {
        world->setArgb(0, 0, colour);
    }
    EXPECT_EQ(eight.pixel8(0, 0).alpha, 255);
    EXPECT_EQ(eight.pixel8(0, 0).red, 128);
    EXPECT_EQ(eight.pixel8(0, 0).blue, 255) << "clamped to white";
    EXPECT_EQ(sixteen.pixel16(0, 0).alpha, 32768) << "the host's 16-bit white";
    EXPECT_EQ(sixteen.pixel16(0, 0).red, 16384);
    EXPECT_EQ(sixteen.pixel16(0, 0).blue, 32768);
    EXPECT_EQ(floats.pixelFloat(0, 0).blue, 2.0f) << "float keeps values past white";
    EXPECT_FLOAT_EQ(sixteen.argb(0, 0)[1], 0.5f);
}

TEST(WorldTest, CopiesOwnTheirPixels)
{
    World original(2, 2, PixelDepth::Eight);
    original.fill({1, 1, 0, 0});
    World copy = original;
    copy.setArgb(0, 0, {0, 0, 0, 0});
    EXPECT_NE(copy.def().data, original.def().data);
    EXPECT_EQ(original.pixel8(0, 0).alpha, 255);
    World moved = std::move(copy);
    // def() holds a raw pointer to the pixels, so after a move it must still agree with the
    // storage the new owner reports through row().
    EXPECT_EQ(moved.def().data, static_cast<void*>(moved.row(0)));
    EXPECT_EQ(moved.pixel8(1, 1).red, 255);
}

TEST_F(ScriptedHostTest, PixelAddressesAreServedOnlyForTheirDepth)
{
    Host::ServiceScope scope(host);
    PF_UtilCallbacks* utils = scope.inData()->utils;
    World eight(4, 3, PixelDepth::Eight, 20);
    World sixteen(4, 3, PixelDepth::Sixteen);
    World floats(4, 3, PixelDepth::Float);

    // The pointers start at a non-null dummy, so a refused call that left them untouched could not
    // pass for one that cleared them.
    PF_Pixel8* p8 = reinterpret_cast<PF_Pixel8*>(1);
    PF_Pixel16* p16 = reinterpret_cast<PF_Pixel16*>(1);
    PF_PixelFloat* pf = reinterpret_cast<PF_PixelFloat*>(1);
    EXPECT_EQ(utils->get_pixel_data8(&eight.def(), nullptr, &p8), PF_Err_NONE);
    EXPECT_EQ(p8, eight.def().data);
    EXPECT_EQ(utils->get_pixel_data16(&sixteen.def(), nullptr, &p16), PF_Err_NONE);
    EXPECT_EQ(p16, sixteen.def().data);
    EXPECT_EQ(utils->get_pixel_data_float(&floats.def(), nullptr, &pf), PF_Err_NONE);
    EXPECT_EQ(pf, floats.def().data);

    // A depth mismatch must do two things: return the error and null the output, so that a caller
    // who ignores the error does not write through a stale address.
    EXPECT_EQ(utils->get_pixel_data8(&sixteen.def(), nullptr, &p8), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(p8, nullptr);
    EXPECT_EQ(utils->get_pixel_data8(&floats.def(), nullptr, &p8), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(utils->get_pixel_data16(&eight.def(), nullptr, &p16), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(p16, nullptr);
    EXPECT_EQ(utils->get_pixel_data16(&floats.def(), nullptr, &p16), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(utils->get_pixel_data8(nullptr, nullptr, &p8), PF_Err_BAD_CALLBACK_PARAM);
    World empty;
    EXPECT_EQ(utils->get_pixel_data8(&empty.def(), nullptr, &p8), PF_Err_BAD_CALLBACK_PARAM);

    // A given pixel is handed back when it lies in the world.
    EXPECT_EQ(utils->get_pixel_data8(&eight.def(), &eight.pixel8(3, 2), &p8), PF_Err_NONE);
    EXPECT_EQ(p8, &eight.pixel8(3, 2));
    // The offset counts pixels of 4 bytes, so this address is 240 bytes in, while three rows of 20
    // bytes end at 60.
    EXPECT_EQ(utils->get_pixel_data8(&eight.def(), &eight.pixel8(0, 0) + 60, &p8), PF_Err_BAD_CALLBACK_PARAM);

    const ScopedSuite<PF_WorldSuite2> worlds(scope.basicSuite(), kPFWorldSuite, 2);
    PF_PixelFormat format = 0;
    const std::map<World*, PF_PixelFormat> formats = {
        {&eight, 0x62677261}, {&sixteen, 0x36316561}, {&floats, 0x32336561}};
    for (const auto& [world, expected] : formats) {
        EXPECT_EQ(worlds->PF_GetPixelFormat(&world->def(), &format), PF_Err_NONE);
        EXPECT_EQ(format, expected);
    }
    // The copied struct still points at the pixels of eight; just the flags change. Deep and float
    // together name no single depth, so no format can be reported.
    PF_EffectWorld both = eight.def();
    both.world_flags = PF_WorldFlag_DEEP | PF_WorldFlag_FLOAT;
    EXPECT_EQ(worlds->PF_GetPixelFormat(&both, &format), PF_Err_BAD_CALLBACK_PARAM);
}

// One callback call. The input pixel is copied by value, but out stays an address, so a test can
// compare it with the destination's own pixels while that world is alive.
struct Visit {
    int x, y;
    PF_PixelFloat in;
    PF_PixelFloat* out;
};

// Appends to the vector passed as refcon, then writes through out without a null check. The
// iteration must therefore supply a writable pixel even when there is no destination or the
// position lies outside it.
PF_Err recordVisit(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in, PF_PixelFloat* out)
{
    static_cast<std::vector<Visit>*>(refcon)->push_back({x, y, *in, out});
    out->alpha = static_cast<float>(100 * y + x);  // the callback may write every pixel it is given
    return PF_Err_NONE;
}

// Red holds x and green holds y, so a pixel read at the wrong stride or position gives itself
// away. A rowbytes of 0 packs the rows.
World numbered(int width, int height, int rowbytes = 0)
{
    World world(width, height, PixelDepth::Float, rowbytes);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            world.pixelFloat(x, y) = {1, static_cast<float>(x), static_cast<float>(y), 0};
        }
    }
    return world;
}

class FloatIterationTest : public ScriptedHostTest {
protected:
    FloatIterationTest() : scope(host), suite(scope.basicSuite(), kPFIterateFloatSuite, 1) {}

    // A null dst runs the iteration without a destination, and a null area covers the whole
    // source. The visits are added to whatever the vector already holds.
    PF_Err iterate(World& src, World* dst, const PF_LRect* area, std::vector<Visit>& visits)
    {
        return suite->iterate(scope.inData(), 0, src.height(), &src.def(), area, &visits, &recordVisit,
                              dst != nullptr ? &dst->def() : nullptr);
    }

    // The order of these members matters: suite is built from scope, so scope must be constructed
    // first and destroyed last.
    Host::ServiceScope scope;
    ScopedSuite<PF_iterateFloatSuite1> suite;
};

TEST_F(FloatIterationTest, VisitsEverySourcePixelOnceWithTheDestinationsPixel)
{
    // Source rows take 112 bytes and destination rows 80, so one stride used for both worlds would
    // fail from the second row on.
    World src = numbered(5, 3, 5 * 16 + 32);
    World dst(5, 3, PixelDepth::Float);
    std::vector<Visit> visits;
    ASSERT_EQ(iterate(src, &dst, nullptr, visits), PF_Err_NONE);
    ASSERT_EQ(visits.size(), 15u);
    for (const Visit& visit : visits) {
        EXPECT_EQ(visit.in.red, static_cast<float>(visit.x));
        EXPECT_EQ(visit.in.green, static_cast<float>(visit.y));
        EXPECT_EQ(visit.out, &dst.pixelFloat(visit.x, visit.y));
        EXPECT_EQ(dst.pixelFloat(visit.x, visit.y).alpha, static_cast<float>(100 * visit.y + visit.x));
    }
}

TEST_F(FloatIterationTest, NeverPassesEitherWorldWhenTheirSizesDiffer)
{
    struct Case {
        int srcWidth, srcHeight, dstWidth, dstHeight;
    };
    // The sizes cover a destination smaller both ways, larger both ways, and narrower but taller.
    // In the last case 6 x 2 gives 12 visits, of which 2 x 2 = 4 land in the destination.
    for (const Case& c : std::vector<Case>{{6, 4, 3, 2}, {3, 2, 6, 4}, {6, 2, 2, 6}}) {
        World src = numbered(c.srcWidth, c.srcHeight);
        // Packed rows: a write past the last pixel leaves the allocation (caught by the sanitizer).
        World dst(c.dstWidth, c.dstHeight, PixelDepth::Float);
        std::vector<Visit> visits;
        ASSERT_EQ(iterate(src, &dst, nullptr, visits), PF_Err_NONE);
        EXPECT_EQ(visits.size(), static_cast<std::size_t>(c.srcWidth * c.srcHeight)) << "every source pixel";
        int insideDst = 0;
        for (const Visit& visit : visits) {
            const bool inside = visit.x < c.dstWidth && visit.y < c.dstHeight;
            if (inside) {
                ++insideDst;
                EXPECT_EQ(visit.out, &dst.pixelFloat(visit.x, visit.y));
            } else {
                const auto* begin = reinterpret_cast<const std::byte*>(dst.def().data);
                const auto* at = reinterpret_cast<const std::byte*>(visit.out);
                EXPECT_TRUE(at < begin || at >= begin + dst.rowbytes() * dst.height())
                    << "pixel " << visit.x << ", " << visit.y << " outside the destination gets a scratch pixel";
            }
        }
        EXPECT_EQ(insideDst, std::min(c.srcWidth, c.dstWidth) * std::min(c.srcHeight, c.dstHeight));
    }
}

TEST_F(FloatIterationTest, KeepsToTheAreaInsideTheSource)
{
    World src = numbered(4, 4);
    std::vector<Visit> visits;
    // Left, top, right and bottom, with right and bottom exclusive. The right edge of 10 is cut to
    // the source width of 4, leaving x 2 and 3 on rows 1 and 2. The expected list also fixes the
    // order as row by row.
    const PF_LRect area{2, 1, 10, 3};
    ASSERT_EQ(iterate(src, nullptr, &area, visits), PF_Err_NONE);
    std::vector<std::pair<int, int>> places;
    for (const Visit& visit : visits) {
        places.emplace_back(visit.x, visit.y);
    }
    EXPECT_EQ(places, (std::vector<std::pair<int, int>>{{2, 1}, {3, 1}, {2, 2}, {3, 2}}));
}

// Fails on the third call alone and succeeds afterwards, so an iteration that carried on would
// show up as a higher count.
PF_Err failAtThird(void* refcon, int32_t, int32_t, PF_PixelFloat*, PF_PixelFloat*)
{
    return ++*static_cast<int*>(refcon) == 3 ? PF_Err_OUT_OF_MEMORY : PF_Err_NONE;
}

TEST_F(FloatIterationTest, StopsAtTheFirstErrorAndRefusesOtherDepths)
{
    World src = numbered(4, 4);
    int calls = 0;
    EXPECT_EQ(suite->iterate(scope.inData(), 0, 4, &src.def(), nullptr, &calls, &failAtThird, nullptr),
              PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(calls, 3);

    World eight(4, 4, PixelDepth::Eight);
    std::vector<Visit> visits;
    // Neither the source nor the destination may be 8-bit here. The check has to come before the
    // first callback, as the empty log below confirms.
    EXPECT_EQ(iterate(eight, nullptr, nullptr, visits), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(iterate(src, &eight, nullptr, visits), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(visits.empty());
}

} // namespace
