// A fixed set of slots for the harness's objects that a plain C function must find without being
// handed a pointer (a broker's entries, a host's main entry): one function per slot, bound to it.
// Tests keep few such objects alive at once; the production host needs none of this.
#pragma once

#include <array>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace lw::hk {

inline constexpr int kSlots = 64;

template <class T> class Slots {
public:
    /// Takes a free slot for `object`; throws std::runtime_error when all are taken.
    int claim(T* object, const char* what)
    {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < kSlots; ++i)
            if (!slots_[std::size_t(i)]) {
                slots_[std::size_t(i)] = object;
                return i;
            }
        throw std::runtime_error(std::string("more than ") + std::to_string(kSlots) + " " + what +
                                 " alive at once in the test harness");
    }
    void release(int slot)
    {
        std::lock_guard lock(mutex_);
        slots_[std::size_t(slot)] = nullptr;
    }
    [[nodiscard]] T* at(int slot) const
    {
        std::lock_guard lock(mutex_);
        return slots_[std::size_t(slot)];
    }
    /// The first object `match` accepts, or null.
    template <class Match> [[nodiscard]] T* find(Match&& match) const
    {
        std::lock_guard lock(mutex_);
        for (T* object : slots_)
            if (object && match(*object))
                return object;
        return nullptr;
    }

private:
    mutable std::mutex mutex_;
    std::array<T*, kSlots> slots_{};
};

/// A table of Make::at<N>() for every slot N.
template <class Entry, class Make, int... N>
constexpr std::array<Entry, sizeof...(N)> slotTable(std::integer_sequence<int, N...>)
{
    return {Make::template at<N>()...};
}
template <class Entry, class Make> constexpr std::array<Entry, kSlots> slotTable()
{
    return slotTable<Entry, Make>(std::make_integer_sequence<int, kSlots>{});
}

} // namespace lw::hk
