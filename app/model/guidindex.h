#pragma once
// Sessions by their exact GUID text (case-sensitive, as the grouping is):
// open addressing over one buffer of key bytes, so that a month of
// one-event sessions costs no allocation per session here.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zeq {

class TLogSession;

class TGuidIndex {
public:
    TLogSession* Find(std::string_view guid) const
    {
        if (FSlots.empty())
            return nullptr;
        const std::uint64_t hash = Hash(guid);
        for (std::size_t i = hash & FMask;; i = (i + 1) & FMask) {
            const Slot& slot = FSlots[i];
            if (!slot.Session)
                return nullptr;
            if (slot.Hash == hash && KeyOf(slot) == guid)
                return slot.Session;
        }
    }

    // Adds a GUID not yet present.
    void Insert(std::string_view guid, TLogSession* session)
    {
        if ((FCount + 1) * 2 > FSlots.size())
            Grow();
        const std::uint64_t hash = Hash(guid);
        std::size_t i = hash & FMask;
        while (FSlots[i].Session)
            i = (i + 1) & FMask;
        FSlots[i] = {hash, FKeys.size(), guid.size(), session};
        FKeys.append(guid);
        ++FCount;
    }

    std::size_t Size() const { return FCount; }

private:
    struct Slot {
        std::uint64_t Hash;
        std::size_t Offset;
        std::size_t Size;
        TLogSession* Session;  // null: free
    };

    static std::uint64_t Hash(std::string_view s)
    {
        // FNV-1a, then mixed so that the low bits used for the slot depend on every byte.
        std::uint64_t h = 14695981039346656037ull;
        for (const char c : s)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        h ^= h >> 32;
        h *= 0xd6e8feb86659fd93ull;
        h ^= h >> 32;
        return h;
    }

    std::string_view KeyOf(const Slot& slot) const { return {FKeys.data() + slot.Offset, slot.Size}; }

    void Grow()
    {
        std::vector<Slot> old = std::move(FSlots);
        FSlots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        FMask = FSlots.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.Session)
                continue;
            std::size_t i = slot.Hash & FMask;
            while (FSlots[i].Session)
                i = (i + 1) & FMask;
            FSlots[i] = slot;
        }
    }

    std::vector<Slot> FSlots;
    std::size_t FMask = 0;
    std::size_t FCount = 0;
    std::string FKeys;
};

}  // namespace zeq
