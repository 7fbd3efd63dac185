#pragma once

// Failures a test arms on purpose in the host's services.
//
// - Armed faults stay until clear(); a handle fault lets `skip` allocations through, then
//   fails `count` of them (a negative count fails every later one).
// - The error codes are what the failing callback returns to the plug-in.
// - Thread-safe: faults apply to commands on every thread.

#include "runtime/shell/HostInterface.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace kxhost {

class HostFaults {
public:
    void refuseSuite(const std::string& name, int32_t version);
    void failParamCheckout(int32_t id, PF_Err error = PF_Err_BAD_CALLBACK_PARAM);
    void failParamCheckin(int32_t id, PF_Err error = PF_Err_BAD_CALLBACK_PARAM);
    void failAddParam(int32_t id, PF_Err error = PF_Err_OUT_OF_MEMORY);
    // Pre-render checkout_layer of layer `index` (0 is the input).
    void failLayerCheckout(int32_t index, PF_Err error = PF_Err_BAD_CALLBACK_PARAM);
    // Smart-render checkout_layer_pixels of any checkout id.
    void failLayerPixels(PF_Err error = PF_Err_BAD_CALLBACK_PARAM);
    void failOutputCheckout(PF_Err error = PF_Err_BAD_CALLBACK_PARAM);
    void failHandleAllocation(int skip = 0, int count = 1);     // PF handles
    void failMemHandleAllocation(int skip = 0, int count = 1);  // AEGP memory handles
    // in_data's checkout_param and/or checkin_param are left null, as a host may leave them.
    void withholdParamCallbacks(bool checkout, bool checkin);
    void clear();

    // Queries made by the services; each returns the error to report, if any.
    bool suiteRefused(const std::string& name, int32_t version) const;
    std::optional<PF_Err> paramCheckout(int32_t id) const;
    std::optional<PF_Err> paramCheckin(int32_t id) const;
    std::optional<PF_Err> addParam(int32_t id) const;
    std::optional<PF_Err> layerCheckout(int32_t index) const;
    std::optional<PF_Err> layerPixels() const;
    std::optional<PF_Err> outputCheckout() const;
    bool checkoutParamWithheld() const;
    bool checkinParamWithheld() const;
    bool nextHandleFails();
    bool nextMemHandleFails();

private:
    struct Countdown {
        int skip = 0;
        int count = 0;
        bool next();
    };

    mutable std::mutex mutex_;
    std::set<std::pair<std::string, int32_t>> refusedSuites_;
    std::map<int32_t, PF_Err> checkouts_;
    std::map<int32_t, PF_Err> checkins_;
    std::map<int32_t, PF_Err> adds_;
    std::map<int32_t, PF_Err> layers_;
    std::optional<PF_Err> layerPixels_;
    bool checkoutWithheld_ = false;
    bool checkinWithheld_ = false;
    std::optional<PF_Err> output_;
    Countdown handles_;
    Countdown memHandles_;
};

} // namespace kxhost
