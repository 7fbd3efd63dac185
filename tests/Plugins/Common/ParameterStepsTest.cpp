// The parameter-step helper against a scripted host: which check-outs run, what each step
// reads, that every check-in runs, and which error is kept.

#include "Plugins/Common/ParameterSteps.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantorel::Common::ParameterSteps;
using Vantorel::Common::RecordClearing;

// The script and the log of one run. Check-outs fail by parameter index, but the check-in callback
// is given no index, so check-ins fail by their position in the run.
struct ScriptedHost {
    std::map<PF_ParamIndex, double> values{{1, 1.5}, {2, 2.5}, {3, 3.5}};
    std::map<PF_ParamIndex, PF_Err> failingCheckouts;
    std::map<int, PF_Err> failingCheckins;  // by the check-in's position, from 1
    std::vector<std::string> calls;
    int checkins = 0;
    int32_t time = 0, step = 0;
    uint32_t scale = 0;
};

ScriptedHost* host = nullptr;

// A failing check-out is logged but returns before writing to def, so the step then reads whatever
// the record already held.
PF_Err checkout(PF_ProgPtr, PF_ParamIndex index, int32_t what_time, int32_t time_step, uint32_t time_scale,
                PF_ParamDef* def) {
    host->calls.push_back("out " + std::to_string(index));
    host->time = what_time;
    host->step = time_step;
    host->scale = time_scale;
    if (const auto failing = host->failingCheckouts.find(index); failing != host->failingCheckouts.end()) {
        return failing->second;
    }
    def->param_type = PF_Param_FLOAT_SLIDER;
    def->u.fs_d.value = host->values.at(index);
    return PF_Err_NONE;
}

// The increment comes before the lookup, so the first check-in is number 1. Check-ins after a
// failed or skipped check-out are counted too.
PF_Err checkin(PF_ProgPtr, PF_ParamDef*) {
    host->calls.push_back("in");
    const auto failing = host->failingCheckins.find(++host->checkins);
    return failing == host->failingCheckins.end() ? PF_Err_NONE : failing->second;
}

class ParameterStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = &scripted;
        in_data.inter.checkout_param = checkout;
        in_data.inter.checkin_param = checkin;
        in_data.current_time = 120;
        in_data.time_step = 5;
        in_data.time_scale = 24;
    }
    void TearDown() override { host = nullptr; }

    // Three steps reading parameters 1, 2 and 3; returns what each step read.
    std::vector<double> runThreeSteps(ParameterSteps& steps) {
        std::vector<double> read;
        for (PF_ParamIndex index = 1; index <= 3; ++index) {
            // The value is copied out inside the reader, because a later step can clear or
            // overwrite the record behind def.
            steps.step(index, [&](const PF_ParamDef& def) { read.push_back(def.u.fs_d.value); });
        }
        return read;
    }

    ScriptedHost scripted;
    PF_InData in_data{};
};

struct StepCase {
    const char* name;
    std::map<PF_ParamIndex, PF_Err> failingCheckouts;
    std::map<int, PF_Err> failingCheckins;
    std::vector<std::string> calls;
    std::vector<double> read;
    PF_Err error;
};

// Take the second check-out failing with 7: step 1 reads 1.5, step 2 reads 0 from the cleared
// record, and step 3 skips its check-out and reads 0 as well. All three steps still check in. In
// the last case the third check-in returns 9, but the earlier 7 is kept.
TEST_F(ParameterStepsTest, ChecksOutOnlyWhileNoErrorReadsAlwaysAndChecksInAlways) {
    const std::vector<StepCase> cases = {
        {"no failure", {}, {}, {"out 1", "in", "out 2", "in", "out 3", "in"}, {1.5, 2.5, 3.5}, PF_Err_NONE},
        {"first check-out fails", {{1, 7}}, {}, {"out 1", "in", "in", "in"}, {0, 0, 0}, 7},
        {"second check-out fails", {{2, 7}}, {}, {"out 1", "in", "out 2", "in", "in"}, {1.5, 0, 0}, 7},
        {"first check-in fails", {}, {{1, 9}}, {"out 1", "in", "in", "in"}, {1.5, 0, 0}, 9},
        {"last check-in fails", {}, {{3, 9}}, {"out 1", "in", "out 2", "in", "out 3", "in"}, {1.5, 2.5, 3.5}, 9},
        {"first error kept", {{2, 7}}, {{3, 9}}, {"out 1", "in", "out 2", "in", "in"}, {1.5, 0, 0}, 7},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning a fresh script empties the log and restarts the check-in counter, while the
        // object stays in place, so the global pointer remains valid.
        scripted = ScriptedHost{};
        scripted.failingCheckouts = c.failingCheckouts;
        scripted.failingCheckins = c.failingCheckins;
        // An error sticks to its ParameterSteps object and stops later check-outs, so each case
        // needs a new one.
        ParameterSteps steps(&in_data);
        EXPECT_EQ(runThreeSteps(steps), c.read);
        EXPECT_EQ(scripted.calls, c.calls);
        EXPECT_EQ(steps.error(), c.error);
    }
}

// The fixture's 120, 5 and 24 all differ, so swapped arguments would show.
TEST_F(ParameterStepsTest, ChecksOutAtTheFramesTime) {
    ParameterSteps steps(&in_data);
    steps.step(2, [](const PF_ParamDef&) {});
    EXPECT_EQ(scripted.time, 120);
    EXPECT_EQ(scripted.step, 5);
    EXPECT_EQ(scripted.scale, 24u);
}

// Step 1 leaves 1.5 in the record. Step 2's failed check-out writes nothing and step 3 makes none,
// so both read 1.5 again where the default clearing gives 0.
TEST_F(ParameterStepsTest, ClearingOnlyBeforeTheFirstStepKeepsTheEarlierValue) {
    scripted.failingCheckouts = {{2, 7}};
    ParameterSteps steps(&in_data, RecordClearing::FirstStepOnly);
    EXPECT_EQ(runThreeSteps(steps), (std::vector<double>{1.5, 1.5, 1.5}));
    EXPECT_EQ(steps.error(), 7);
}

// The exception reaches the caller of step, yet the check-in is logged, so the check-out does not
// stay open.
TEST_F(ParameterStepsTest, AThrowingReaderStillChecksIn) {
    ParameterSteps steps(&in_data);
    EXPECT_THROW(steps.step(1, [](const PF_ParamDef&) { throw std::runtime_error("reader"); }), std::runtime_error);
    EXPECT_EQ(scripted.calls, (std::vector<std::string>{"out 1", "in"}));
}

} // namespace
