#pragma once

// The parameter reads of one smart render, one step per parameter.
//
// Contract:
// - A step clears the definition record (every step, or only before the first one when
//   made with RecordClearing::FirstStepOnly), checks the parameter out at the frame's
//   current time only while no earlier check-out or check-in of this frame has failed,
//   hands the record to the effect's reader in every case (a cleared record reads as 0),
//   and checks the parameter in again in every case, also when the reader throws.
// - The first failure of a check-out or a check-in is kept and reported by `error`; a
//   failure never stops the steps.
// - The caller has checked that in_data's checkout_param and checkin_param exist (the frame
//   flow does, before any OpenGL call).
// - `afterHostCall`, when set, runs after each check-out and check-in returns (the frame
//   flow makes its context current again, should the host have switched it).
// - One object per frame, used by the thread that renders it.

#include "runtime/shell/HostInterface.h"

#include <cstring>
#include <functional>
#include <utility>

namespace Vantorel::Common {

enum class RecordClearing { EveryStep, FirstStepOnly };

class ParameterSteps {
public:
    explicit ParameterSteps(PF_InData* in_data, RecordClearing clearing = RecordClearing::EveryStep)
        : inData(in_data), clearingMode(clearing) {}

    void afterHostCall(std::function<void()> hook) { hostReturned = std::move(hook); }

    ParameterSteps(const ParameterSteps&) = delete;
    ParameterSteps& operator=(const ParameterSteps&) = delete;

    // `read` receives the record (PF_ParamDef&) after the check-out, or after its skip.
    template <typename Read>
    void step(PF_ParamIndex index, Read&& read) {
        if (clearingMode == RecordClearing::EveryStep || firstStep) {
            std::memset(&record, 0, sizeof record);
        }
        firstStep = false;
        if (firstError == PF_Err_NONE) {
            firstError = inData->inter.checkout_param(inData->effect_ref, index, inData->current_time,
                                                       inData->time_step, inData->time_scale, &record);
            returnedFromHost();
        }
        try {
            std::forward<Read>(read)(record);
        } catch (...) {
            inData->inter.checkin_param(inData->effect_ref, &record);
            returnedFromHost();
            throw;
        }
        const PF_Err checkinError = inData->inter.checkin_param(inData->effect_ref, &record);
        returnedFromHost();
        if (checkinError != PF_Err_NONE && firstError == PF_Err_NONE) {
            firstError = checkinError;
        }
    }

    PF_Err error() const { return firstError; }

private:
    void returnedFromHost() const {
        if (hostReturned) {
            hostReturned();
        }
    }

    PF_InData* inData;
    std::function<void()> hostReturned;
    RecordClearing clearingMode;
    bool firstStep = true;
    PF_ParamDef record{};
    PF_Err firstError = PF_Err_NONE;
};

} // namespace Vantorel::Common
