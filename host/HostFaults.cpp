/*
 * Keeps the failures that were armed and answers the services when they ask whether to fail.
 * Arming calls and queries meet in the private members, and every public method holds the one
 * mutex for its whole body, so a query sees an arming call either entirely or not at all. A query
 * usually just reads, and the fault stays armed. The two handle queries are different: they
 * advance a countdown, so asking changes the next answer.
 */
#include "host/HostFaults.h"

namespace kxhost {

namespace {

// An empty result means no fault is armed for the key. Takes no lock, so the caller must already
// hold the mutex that guards the map.
std::optional<PF_Err> lookUp(const std::map<int32_t, PF_Err>& faults, int32_t key)
{
    const auto found = faults.find(key);
    return found == faults.end() ? std::nullopt : std::optional<PF_Err>(found->second);
}

} // namespace

// With skip 2 and count 1, the first two calls return false, the third returns true and the fourth
// false. A negative count is never lowered, so once skip is used up the answer stays true. Call it
// under the mutex.
bool HostFaults::Countdown::next()
{
    if (skip > 0) {
        --skip;
        return false;
    }
    if (count == 0) {
        return false;
    }
    if (count > 0) {
        --count;
    }
    return true;
}

// Name and version are refused as a pair, so other versions of the same suite are still served.
void HostFaults::refuseSuite(const std::string& name, int32_t version)
{
    const std::lock_guard lock(mutex_);
    refusedSuites_.emplace(name, version);
}

// Arming the same id again replaces its error code.
void HostFaults::failParamCheckout(int32_t id, PF_Err error)
{
    const std::lock_guard lock(mutex_);
    checkouts_[id] = error;
}

void HostFaults::failParamCheckin(int32_t id, PF_Err error)
{
    const std::lock_guard lock(mutex_);
    checkins_[id] = error;
}

void HostFaults::failAddParam(int32_t id, PF_Err error)
{
    const std::lock_guard lock(mutex_);
    adds_[id] = error;
}

void HostFaults::failLayerCheckout(int32_t index, PF_Err error)
{
    const std::lock_guard lock(mutex_);
    layers_[index] = error;
}

void HostFaults::failLayerPixels(PF_Err error)
{
    const std::lock_guard lock(mutex_);
    layerPixels_ = error;
}

void HostFaults::failOutputCheckout(PF_Err error)
{
    const std::lock_guard lock(mutex_);
    output_ = error;
}

// Replaces a countdown that is still running instead of adding to it.
void HostFaults::failHandleAllocation(int skip, int count)
{
    const std::lock_guard lock(mutex_);
    handles_ = Countdown{skip, count};
}

void HostFaults::failMemHandleAllocation(int skip, int count)
{
    const std::lock_guard lock(mutex_);
    memHandles_ = Countdown{skip, count};
}

// Sets both flags at once: passing false puts an earlier withheld callback back.
void HostFaults::withholdParamCallbacks(bool checkout, bool checkin)
{
    const std::lock_guard lock(mutex_);
    checkoutWithheld_ = checkout;
    checkinWithheld_ = checkin;
}

bool HostFaults::checkoutParamWithheld() const
{
    const std::lock_guard lock(mutex_);
    return checkoutWithheld_;
}

bool HostFaults::checkinParamWithheld() const
{
    const std::lock_guard lock(mutex_);
    return checkinWithheld_;
}

void HostFaults::clear()
{
    const std::lock_guard lock(mutex_);
    checkoutWithheld_ = false;
    checkinWithheld_ = false;
    refusedSuites_.clear();
    checkouts_.clear();
    checkins_.clear();
    adds_.clear();
    layers_.clear();
    layerPixels_.reset();
    output_.reset();
    handles_ = Countdown{};
    memHandles_ = Countdown{};
}

bool HostFaults::suiteRefused(const std::string& name, int32_t version) const
{
    const std::lock_guard lock(mutex_);
    return refusedSuites_.count({name, version}) == 1;
}

std::optional<PF_Err> HostFaults::paramCheckout(int32_t id) const
{
    const std::lock_guard lock(mutex_);
    return lookUp(checkouts_, id);
}

std::optional<PF_Err> HostFaults::paramCheckin(int32_t id) const
{
    const std::lock_guard lock(mutex_);
    return lookUp(checkins_, id);
}

std::optional<PF_Err> HostFaults::addParam(int32_t id) const
{
    const std::lock_guard lock(mutex_);
    return lookUp(adds_, id);
}

std::optional<PF_Err> HostFaults::layerCheckout(int32_t index) const
{
    const std::lock_guard lock(mutex_);
    return lookUp(layers_, index);
}

std::optional<PF_Err> HostFaults::layerPixels() const
{
    const std::lock_guard lock(mutex_);
    return layerPixels_;
}

std::optional<PF_Err> HostFaults::outputCheckout() const
{
    const std::lock_guard lock(mutex_);
    return output_;
}

// Uses up one step of the countdown, so call it once per allocation attempt.
bool HostFaults::nextHandleFails()
{
    const std::lock_guard lock(mutex_);
    return handles_.next();
}

bool HostFaults::nextMemHandleFails()
{
    const std::lock_guard lock(mutex_);
    return memHandles_.next();
}

} // namespace kxhost
