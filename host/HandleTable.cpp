/*
 * Hands out memory blocks under handles and keeps the record of which handles are live. allocate()
 * enters a block in the map; the other calls look the key up there and do not follow the caller's
 * pointer. One mutex guards the map, the lock counts and the running total.
 */
#include "host/HandleTable.h"

#include <new>

namespace kxhost {

void** HandleTable::allocate(std::uint64_t size)
{
    if (size > kMaxBlockSize) {
        return nullptr;
    }
    // A size of 0 still gives a non-null block, and so a handle of its own.
    std::unique_ptr<std::byte[]> bytes(new (std::nothrow) std::byte[static_cast<std::size_t>(size)]());
    if (!bytes) {
        return nullptr;
    }
    // Braces evaluate left to right, so the address is read before the move empties `bytes`. The
    // record is on the heap and stays put when its unique_ptr moves into the map, which keeps the
    // handle valid.
    auto block = std::make_unique<Block>(Block{bytes.get(), std::move(bytes), size, 0});
    void** handle = &block->address;
    const std::lock_guard lock(mutex_);
    blocks_.emplace(handle, std::move(block));
    ++allocated_;
    return handle;
}

bool HandleTable::release(void** handle)
{
    const std::lock_guard lock(mutex_);
    return blocks_.erase(handle) == 1;
}

bool HandleTable::contains(void** handle) const
{
    const std::lock_guard lock(mutex_);
    return blocks_.count(handle) == 1;
}

void* HandleTable::lock(void** handle)
{
    const std::lock_guard lock(mutex_);
    const auto found = blocks_.find(handle);
    if (found == blocks_.end()) {
        return nullptr;
    }
    ++found->second->locks;
    return found->second->address;
}

bool HandleTable::unlock(void** handle)
{
    const std::lock_guard lock(mutex_);
    const auto found = blocks_.find(handle);
    if (found == blocks_.end()) {
        return false;
    }
    // A surplus unlock leaves the count at zero and still returns true.
    if (found->second->locks > 0) {
        --found->second->locks;
    }
    return true;
}

std::optional<std::uint64_t> HandleTable::size(void** handle) const
{
    const std::lock_guard lock(mutex_);
    const auto found = blocks_.find(handle);
    if (found == blocks_.end()) {
        return std::nullopt;
    }
    return found->second->size;
}

int HandleTable::live() const
{
    const std::lock_guard lock(mutex_);
    return static_cast<int>(blocks_.size());
}

// Counts the blocks ever made; release() does not lower it.
long HandleTable::allocated() const
{
    const std::lock_guard lock(mutex_);
    return allocated_;
}

} // namespace kxhost
