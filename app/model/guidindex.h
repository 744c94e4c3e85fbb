#pragma once
// Sessions by their exact GUID text (case-sensitive, as the grouping is):
// open addressing over small slots, so that a month of one-event sessions
// costs no allocation per session here. A key is the session's own GUID
// where it is the text looked up (no second copy of a million GUIDs); only
// other keys are copied.
#include "app/model/logsession.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zeq {

class TGuidIndex {
public:
    TLogSession* Find(std::string_view guid) const
    {
        if (FSlots.empty())
            return nullptr;
        const std::uint64_t hash = Hash(guid);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t i = hash & FMask;; i = (i + 1) & FMask) {
            const Slot slot = FSlots[i];
            if (slot.Entry == 0)
                return nullptr;
            if (slot.Tag == tag) {
                const Entry& entry = FEntries[slot.Entry - 1];
                if (KeyIs(entry, guid))
                    return entry.Session;
            }
        }
    }

    // Starts loading the slot where `guid` would be, for a Find a little later:
    // a month of distinct GUIDs spreads over more memory than the caches hold.
    void Prefetch(std::string_view guid) const
    {
        if (!FSlots.empty())
            __builtin_prefetch(&FSlots[Hash(guid) & FMask]);
    }

    // Adds a GUID not yet present. The session's GUID must stay as it is
    // while the index is used.
    void Insert(std::string_view guid, TLogSession* session)
    {
        if ((FEntries.size() + 1) * 2 > FSlots.size())
            Grow();
        const std::uint64_t hash = Hash(guid);
        if (session->SessionGuidIs(guid)) {
            FEntries.push_back({session, kOwnGuid, static_cast<std::uint32_t>(hash)});
        } else {
            // Fewer entries than slots can number, so fewer copies too.
            FEntries.push_back({session, static_cast<std::uint32_t>(FCopiedKeys.size()), static_cast<std::uint32_t>(hash)});
            FCopiedKeys.emplace_back(guid);
        }
        Place(hash, static_cast<std::uint32_t>(FEntries.size()));
    }

    std::size_t Size() const { return FEntries.size(); }

    // Room for `count` more GUIDs without growing.
    void Reserve(std::size_t count)
    {
        const std::size_t total = FEntries.size() + count;
        FEntries.reserve(total);
        std::size_t capacity = FSlots.empty() ? 64 : FSlots.size();
        while (capacity < total * 2)
            capacity *= 2;
        if (capacity != FSlots.size())
            Rehash(capacity);
    }

private:
    struct Slot {
        std::uint32_t Tag;    // high half of the hash
        std::uint32_t Entry;  // index into FEntries plus one; 0: free
    };
    static constexpr std::uint32_t kOwnGuid = UINT32_MAX;
    // The hash's high half is the tag in the entry's slot, its low half here:
    // growing reads no key.
    struct Entry {
        TLogSession* Session;
        std::uint32_t CopiedKey;  // index into FCopiedKeys, or kOwnGuid: the key is the session's GUID
        std::uint32_t HashLow;
    };

    bool KeyIs(const Entry& entry, std::string_view guid) const
    {
        if (entry.CopiedKey == kOwnGuid)
            return entry.Session->SessionGuidIs(guid);
        return FCopiedKeys[entry.CopiedKey] == guid;
    }

    static std::uint64_t Mix(std::uint64_t h)
    {
        h ^= h >> 32;
        h *= 0xd6e8feb86659fd93ull;
        h ^= h >> 32;
        return h;
    }

    // Eight bytes a step: GUID texts are some forty bytes long.
    static std::uint64_t Hash(std::string_view s)
    {
        std::uint64_t h = 0x9e3779b97f4a7c15ull ^ s.size();
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, sizeof word);
            h = Mix(h ^ word) + 0x9e3779b97f4a7c15ull;
        }
        std::uint64_t tail = 0;
        if (i < s.size())
            std::memcpy(&tail, s.data() + i, s.size() - i);
        return Mix(h ^ tail);
    }

    void Place(std::uint64_t hash, std::uint32_t entry)
    {
        std::size_t i = hash & FMask;
        while (FSlots[i].Entry != 0)
            i = (i + 1) & FMask;
        FSlots[i] = {static_cast<std::uint32_t>(hash >> 32), entry};
    }

    void Grow() { Rehash(FSlots.empty() ? 64 : FSlots.size() * 2); }

    void Rehash(std::size_t capacity)
    {
        std::vector<Slot> old(capacity, Slot{});
        std::swap(old, FSlots);
        FMask = FSlots.size() - 1;
        for (const Slot& slot : old)
            if (slot.Entry != 0)
                Place((std::uint64_t{slot.Tag} << 32) | FEntries[slot.Entry - 1].HashLow, slot.Entry);
    }

    std::vector<Slot> FSlots;
    std::size_t FMask = 0;
    std::vector<Entry> FEntries;
    std::vector<std::string> FCopiedKeys;
};

}  // namespace zeq
