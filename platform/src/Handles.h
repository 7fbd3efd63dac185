#pragma once

// Handle values: a kind tag above bit 40 and a per-kind id that only ever grows, so a
// value is never handed out twice and a handle of one kind never passes for another.

#include <cstdint>
#include <optional>

namespace kxplatform::detail {

enum class HandleKind : std::uint64_t {
    Window = 1,
    DeviceContext = 2,
    RenderingContext = 3,
    Semaphore = 4,
    Module = 5,
    Cursor = 6,
    StockObject = 7,
    Mutex = 8,
};

constexpr int kHandleKindShift = 40;
constexpr std::uint64_t kHandleIdMask = (std::uint64_t{1} << kHandleKindShift) - 1;

template <typename Handle>
Handle makeHandle(HandleKind kind, std::uint64_t id)
{
    const auto value = (static_cast<std::uint64_t>(kind) << kHandleKindShift) | (id & kHandleIdMask);
    return reinterpret_cast<Handle>(static_cast<std::uintptr_t>(value));
}

template <typename Handle>
std::optional<std::uint64_t> handleId(Handle handle, HandleKind kind)
{
    const auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    if ((value >> kHandleKindShift) != static_cast<std::uint64_t>(kind) || (value & kHandleIdMask) == 0) {
        return std::nullopt;
    }
    return value & kHandleIdMask;
}

} // namespace kxplatform::detail
