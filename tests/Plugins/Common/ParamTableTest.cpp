// The table-driven parameter declaration against a recording host: the count reported
// first, one cleared and filled record per row, ids in order, the first failing add
// returned at once.

#include "Plugins/Common/ParamTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Vantorel::Common;

// The state shared between the fake host callbacks and the tests. addParam and copyName fill it
// while declareParams runs, and the tests read it afterwards. Records are copied at the moment of
// each add, so whatever happens to the caller's record later cannot alter what was seen.
struct RecordingHost {
    PF_OutData* out_data = nullptr;
    std::vector<PF_ParamDef> added;
    std::vector<std::array<unsigned char, sizeof(PF_ParamDef)>> bytes;  // as handed over, padding included
    std::vector<int32_t> countSeen;  // out_data's num_params at each add
    std::vector<PF_ParamIndex> indices;
    // Empty means that no add fails. With 2, the third add fails, and its record is still kept in
    // the lists.
    std::optional<std::size_t> failingAdd;  // position from 0
    int copies = 0;
};

// The callbacks are plain function pointers and carry no state of their own, so they reach the
// running test's recorder through this pointer. They dereference it unchecked: SetUp must have run
// first.
RecordingHost* host = nullptr;

// Records everything before choosing the result, so a refused add still counts in every list.
PF_Err addParam(PF_ProgPtr, PF_ParamIndex index, PF_ParamDef* def) {
    host->countSeen.push_back(host->out_data->num_params);
    host->indices.push_back(index);
    host->added.push_back(*def);
    // Copying the struct by assignment need not preserve its padding, so the raw bytes are kept
    // separately for the byte-for-byte comparison.
    std::memcpy(host->bytes.emplace_back().data(), def, sizeof *def);
    // size() - 1 is the position of the record just pushed: with failingAdd at 2, the third push
    // gives 3 - 1 == 2 and the error. An empty optional equals no position.
    return host->failingAdd == host->added.size() - 1 ? PF_Err_OUT_OF_MEMORY : PF_Err_NONE;
}

// Counts the names that pass through the host's own string copy, so a test can tell a skipped name
// from a copied one.
char* copyName(char* dest, const char* src) {
    ++host->copies;
    return std::strcpy(dest, src);
}

// The tests find rows by position and expect id = position + 1, so moving or inserting a row
// shifts the ids, the indices used below and the expected counts.
constexpr ParamDecl kAllKinds[] = {
    {"Popup", PopupParam{.numChoices = 2, .value = 1, .items = "8x8|4x4"},
     PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_INTERP | PF_ParamFlag_CANNOT_TIME_VARY},
    {"Layer", LayerParam{}},
    {"Float",
     FloatSliderParam{.validMin = -1000.0f,
                      .validMax = 1000.0f,
                      .sliderMin = -100.0f,
                      .sliderMax = 100.0f,
                      .value = 0.1,
                      .precision = 2,
                      .displayFlags = 1,
                      .curveTolerance = 0.05f}},
    {"Angle", AngleParam{.value = 45 << 16}},
    {"Group", GroupStartParam{}},
    {"Integer", IntSliderParam{.validMin = 0, .validMax = 100, .sliderMin = 0, .sliderMax = 50, .value = 30}},
    {nullptr, GroupEndParam{}},
    {"Color", ColorParam{.value = PF_Pixel{255, 10, 20, 30}}},
    {"Center", PointParam{.x = 50 << 16, .y = 25 << 16, .restrictBounds = true}},
};

// Wires a zeroed in_data to the two callbacks above. The global pointer refers to a member of this
// fixture, so TearDown clears it before the fixture goes away.
class ParamTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = &recording;
        // Lets addParam sample num_params during each add, which a check after the call could not
        // do.
        recording.out_data = &out_data;
        in_data.inter.add_param = addParam;
        utils.ansi.strcpy = copyName;
        in_data.utils = &utils;
    }
    void TearDown() override { host = nullptr; }

    RecordingHost recording;
    PF_UtilCallbacks utils{};
    PF_InData in_data{};
    PF_OutData out_data{};
};

TEST_F(ParamTableTest, DeclaresEveryRowInOrderAfterReportingTheCount) {
    ASSERT_EQ(declareParams(&in_data, &out_data, kAllKinds), PF_Err_NONE);
    ASSERT_EQ(recording.added.size(), 9u);
    for (std::size_t i = 0; i < recording.added.size(); ++i) {
        SCOPED_TRACE(i);
        // Nine rows plus one for the input layer, which the host counts as parameter 0. Seeing 10
        // already at the first add shows that the count was written before any row was added.
        EXPECT_EQ(recording.countSeen[i], 10);
        EXPECT_EQ(recording.indices[i], PF_ADD_PARAM_APPEND);
        EXPECT_EQ(recording.added[i].uu.id, static_cast<int32_t>(i + 1));
    }
    EXPECT_EQ(recording.copies, 8);  // the group end has no name

    const PF_ParamDef& popup = recording.added[0];
    EXPECT_EQ(popup.param_type, PF_Param_POPUP);
    EXPECT_STREQ(popup.name, "Popup");
    // The popup row's three flags combined. The literal pins their numeric value, which a
    // comparison against the same constants would not.
    EXPECT_EQ(popup.flags, 0x46);
    EXPECT_EQ(popup.u.pd.num_choices, 2);
    EXPECT_EQ(popup.u.pd.value, 1);
    EXPECT_EQ(popup.u.pd.dephault, 1);
    EXPECT_STREQ(popup.u.pd.u.namesptr, "8x8|4x4");

    EXPECT_EQ(recording.added[1].param_type, PF_Param_LAYER);

    const PF_FloatSliderDef& fs = recording.added[2].u.fs_d;
    EXPECT_EQ(recording.added[2].param_type, PF_Param_FLOAT_SLIDER);
    EXPECT_EQ(recording.added[2].flags, 0);
    EXPECT_EQ(fs.valid_min, -1000.0f);
    EXPECT_EQ(fs.valid_max, 1000.0f);
    EXPECT_EQ(fs.slider_min, -100.0f);
    EXPECT_EQ(fs.slider_max, 100.0f);
    EXPECT_EQ(fs.value, 0.1);
    // The default is single precision while the value is double. 0.1 and 0.1f are different
    // numbers, so each field is compared with a literal of its own type.
    EXPECT_EQ(fs.dephault, 0.1f);
    EXPECT_EQ(fs.precision, 2);
    EXPECT_EQ(fs.display_flags, 1);
    EXPECT_EQ(fs.curve_tolerance, 0.05f);
    EXPECT_EQ(fs.fs_flags, 0u);
    EXPECT_STREQ(fs.value_desc, "");

    EXPECT_EQ(recording.added[3].param_type, PF_Param_ANGLE);
    EXPECT_EQ(recording.added[3].u.ad.value, 45 << 16);
    EXPECT_EQ(recording.added[3].u.ad.dephault, 45 << 16);
    EXPECT_EQ(recording.added[3].u.ad.valid_min, 0);

    EXPECT_EQ(recording.added[4].param_type, PF_Param_GROUP_START);
    EXPECT_STREQ(recording.added[4].name, "Group");

    const PF_SliderDef& sd = recording.added[5].u.sd;
    EXPECT_EQ(recording.added[5].param_type, PF_Param_SLIDER);
    EXPECT_EQ(sd.valid_max, 100);
    EXPECT_EQ(sd.slider_max, 50);
    EXPECT_EQ(sd.value, 30);
    EXPECT_EQ(sd.dephault, 30);

    EXPECT_EQ(recording.added[6].param_type, PF_Param_GROUP_END);
    // A null name skips the copy, so the field keeps the zeros from clearing and reads as an empty
    // string.
    EXPECT_STREQ(recording.added[6].name, "");

    const PF_ColorDef& cd = recording.added[7].u.cd;
    EXPECT_EQ(recording.added[7].param_type, PF_Param_COLOR);
    // PF_Pixel is ordered alpha, red, green, blue, so {255, 10, 20, 30} has alpha 255 and blue 30.
    EXPECT_EQ(cd.value.alpha, 255);
    EXPECT_EQ(cd.value.red, 10);
    EXPECT_EQ(cd.dephault.blue, 30);

    const PF_PointDef& td = recording.added[8].u.td;
    EXPECT_EQ(recording.added[8].param_type, PF_Param_POINT);
    EXPECT_EQ(td.x_value, 50 << 16);
    EXPECT_EQ(td.y_dephault, 25 << 16);
    EXPECT_EQ(td.restrict_bounds, 1);
}

TEST_F(ParamTableTest, EachRecordStartsCleared) {
    ASSERT_EQ(declareParams(&in_data, &out_data, kAllKinds), PF_Err_NONE);
    // The colour row follows the integer slider, whose fields share the record's storage.
    PF_ParamDef expected;
    // memset also zeroes the padding, which memcmp below compares. The fields have to be filled
    // after it.
    std::memset(&expected, 0, sizeof expected);
    expected.param_type = PF_Param_COLOR;
    std::strcpy(expected.name, "Color");
    expected.u.cd.value = PF_Pixel{255, 10, 20, 30};
    expected.u.cd.dephault = expected.u.cd.value;
    // Row 7 counted from 0 gets id 8.
    expected.uu.id = 8;
    EXPECT_EQ(std::memcmp(recording.bytes[7].data(), &expected, sizeof expected), 0);
}

// Rows 0 and 1 succeed and row 2 is recorded, then refused. The size of 3 shows that the remaining
// six rows were never offered, and the reported count stays at 10.
TEST_F(ParamTableTest, TheFirstFailingAddIsReturnedAtOnce) {
    recording.failingAdd = 2;
    EXPECT_EQ(declareParams(&in_data, &out_data, kAllKinds), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(recording.added.size(), 3u);
    EXPECT_EQ(out_data.num_params, 10);
}

// The second name needs 33 bytes with its terminator. Unlike a failing add, which is returned,
// this error is thrown.
TEST_F(ParamTableTest, ANameLongerThanTheRecordIsRefusedBeforeItIsAdded) {
    static constexpr ParamDecl kTooLong[] = {
        {"Fits", LayerParam{}},
        {"A name of thirty-two characters!", LayerParam{}},
    };
    EXPECT_THROW(declareParams(&in_data, &out_data, kTooLong), PF_Err);
    // Rows are handled one at a time: the first is already added when the second is refused. One
    // copy means that the long name never reached the string copy.
    EXPECT_EQ(recording.added.size(), 1u);
    EXPECT_EQ(recording.copies, 1);
}

TEST_F(ParamTableTest, MissingHostRecordsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        bool withInData, withOutData, withAddParam, withUtils, withStrcpy;
    };
    // Each case takes away exactly one thing, so a missing check cannot hide behind another.
    const std::vector<Case> cases = {
        {"no in_data", false, true, true, true, true},
        {"no out_data", true, false, true, true, true},
        {"no add_param", true, true, false, true, true},
        {"no utilities", true, true, true, false, true},
        {"no string copy", true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PF_UtilCallbacks caseUtils{};
        caseUtils.ansi.strcpy = c.withStrcpy ? copyName : nullptr;
        PF_InData caseIn{};
        caseIn.inter.add_param = c.withAddParam ? addParam : nullptr;
        caseIn.utils = c.withUtils ? &caseUtils : nullptr;
        // A marker that no row count could produce; finding it unchanged shows that the refusal
        // came before the count was written.
        out_data.num_params = -7;
        // Starts as no error, so a call that returns without throwing fails the comparison below.
        PF_Err thrown = PF_Err_NONE;
        try {
            declareParams(c.withInData ? &caseIn : nullptr, c.withOutData ? &out_data : nullptr, kAllKinds);
        } catch (PF_Err error) {
            thrown = error;
        }
        EXPECT_EQ(thrown, PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(out_data.num_params, -7);
        EXPECT_TRUE(recording.added.empty());
    }
}

} // namespace
