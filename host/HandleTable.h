#pragma once

// Memory blocks the host hands to plug-ins by handle: PF handles (a PF_Handle points at
// the block's address) and AEGP memory handles (an opaque record).
//
// - Every handle is looked up before it is used, so an unknown or already freed handle
//   is reported (false or null) instead of touching memory.
// - Blocks are zero-filled; they are freed by release() or, if still live, with the table.
// - Thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace kxhost {

class HandleTable {
public:
    // Larger requests are refused as out of memory.
    static constexpr std::uint64_t kMaxBlockSize = std::uint64_t{1} << 32;

    HandleTable() = default;
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // A key for a new block of `size` bytes, or null when the memory cannot be had.
    // The key is the address of the slot holding the block's address (a PF_Handle).
    void** allocate(std::uint64_t size);
    bool release(void** handle);
    bool contains(void** handle) const;
    // The block's address, null for an unknown handle; lock() also counts the lock.
    void* lock(void** handle);
    bool unlock(void** handle);
    std::optional<std::uint64_t> size(void** handle) const;

    int live() const;
    long allocated() const;

private:
    struct Block {
        void* address;  // first, so a PF_Handle is the block record's address
        std::unique_ptr<std::byte[]> bytes;
        std::uint64_t size;
        int locks;
    };

    mutable std::mutex mutex_;
    std::map<void**, std::unique_ptr<Block>> blocks_;
    long allocated_ = 0;
};

} // namespace kxhost
