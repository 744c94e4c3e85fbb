#pragma once
// A map keyed by object address, open addressing in one array: the tree and
// the status bar index every session, and a month of one-event sessions
// would otherwise cost a heap node per session in each.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zeq {

template <class TKey, class TValue>
class TPointerMap {
public:
    std::size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }

    void clear()
    {
        FSlots.clear();
        FSize = 0;
    }

    // Room for `count` keys without growing.
    void reserve(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < count * 2)
            capacity *= 2;
        if (capacity > FSlots.size())
            Rehash(capacity);
    }

    TValue* find(const TKey* key)
    {
        return const_cast<TValue*>(std::as_const(*this).find(key));
    }

    const TValue* find(const TKey* key) const
    {
        if (FSlots.empty() || !key)
            return nullptr;
        for (std::size_t i = Home(key);; i = (i + 1) & Mask()) {
            const Slot& slot = FSlots[i];
            if (slot.Key == key)
                return &slot.Value;
            if (!slot.Key)
                return nullptr;
        }
    }

    // Starts loading the slot of `key`, for a look-up a little later.
    void prefetch(const TKey* key) const
    {
        if (!FSlots.empty())
            __builtin_prefetch(&FSlots[Home(key)]);
    }

    // The value of `key` (not null), added with `value` when missing; true when added.
    std::pair<TValue*, bool> try_emplace(const TKey* key, TValue value)
    {
        if ((FSize + 1) * 2 > FSlots.size())
            Rehash(FSlots.empty() ? 16 : FSlots.size() * 2);
        std::size_t i = Home(key);
        while (FSlots[i].Key) {
            if (FSlots[i].Key == key)
                return {&FSlots[i].Value, false};
            i = (i + 1) & Mask();
        }
        FSlots[i] = {key, std::move(value)};
        ++FSize;
        return {&FSlots[i].Value, true};
    }

private:
    struct Slot {
        const TKey* Key = nullptr;
        TValue Value{};
    };

    std::size_t Mask() const { return FSlots.size() - 1; }

    // Heap addresses share their low bits: the multiply spreads the rest.
    std::size_t Home(const TKey* key) const
    {
        const auto bits = reinterpret_cast<std::uintptr_t>(key);
        return static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ull) >> 32) & Mask();
    }

    void Rehash(std::size_t capacity)
    {
        std::vector<Slot> old(capacity);
        old.swap(FSlots);
        for (Slot& slot : old) {
            if (!slot.Key)
                continue;
            std::size_t i = Home(slot.Key);
            while (FSlots[i].Key)
                i = (i + 1) & Mask();
            FSlots[i] = std::move(slot);
        }
    }

    std::vector<Slot> FSlots;
    std::size_t FSize = 0;
};

}  // namespace zeq
