/*
 * Stores elements in the union's in-place slot while the capacity is one, and in a heap array
 * after that; data() chooses between them by the capacity alone, and every accessor and iterator
 * goes through it. Insertion appends and then rotates the new elements into place. Growth doubles
 * the capacity and moves each element across. The capacity never drops back to one, so the
 * destructor frees the array whenever the capacity is above one.
 */
#pragma once
// A vector of pointer-sized elements in 16 bytes, holding one element in
// place: a month of one-event sessions has a million lists of one event in
// the sessions and as many in the tree, where a std::vector would cost 24
// bytes and a heap block each.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace zeq {

template <class T>
class TCompactVector {
    // Keeps the union at the size of a pointer, so with the two 32-bit counts the object is 16
    // bytes on a 64-bit platform.
    static_assert(sizeof(T) == sizeof(void*), "elements the size of a pointer");

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    // Starts with capacity one and no element; the union's pointer member is the one initialised,
    // though it is not read until the capacity grows.
    TCompactVector() noexcept : FHeap(nullptr) {}
    TCompactVector(const TCompactVector&) = delete;
    TCompactVector& operator=(const TCompactVector&) = delete;
    ~TCompactVector()
    {
        clear();
        if (FCapacity > 1)
            ::operator delete(FHeap);
    }

    std::size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    std::size_t capacity() const { return FCapacity; }

    T* data() { return FCapacity > 1 ? FHeap : &FOne; }
    const T* data() const { return FCapacity > 1 ? FHeap : &FOne; }
    T* begin() { return data(); }
    T* end() { return data() + FSize; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + FSize; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[FSize - 1]; }
    const T& back() const { return data()[FSize - 1]; }

    void reserve(std::size_t count)
    {
        if (count > FCapacity)
            Grow(count);
    }

    void push_back(T value)
    {
        if (FSize == FCapacity)
            Grow(std::size_t{FCapacity} * 2);
        ::new (static_cast<void*>(data() + FSize)) T(std::move(value));
        ++FSize;
    }

    T* insert(const T* position, T value)
    {
        // The offset is taken before push_back, which may grow the storage and leave position
        // pointing into freed memory. Example: inserting x at 1 in [a,b,c] appends to give
        // [a,b,c,x], and the rotate gives [a,x,b,c].
        const auto at = static_cast<std::size_t>(position - data());
        push_back(std::move(value));
        std::rotate(begin() + at, end() - 1, end());
        return begin() + at;
    }

    template <class Iterator>
    T* insert(const T* position, Iterator first, Iterator last)
    {
        const auto at = static_cast<std::size_t>(position - data());
        const std::size_t before = FSize;
        // Reserving the whole count first grows the storage at most once, where repeated push_back
        // could double it several times.
        reserve(FSize + static_cast<std::size_t>(std::distance(first, last)));
        for (; first != last; ++first)
            push_back(*first);
        std::rotate(begin() + at, begin() + before, end());
        return begin() + at;
    }

    template <class Iterator>
    void assign(Iterator first, Iterator last)
    {
        clear();
        insert(end(), first, last);
    }

    void resize(std::size_t count)
    {
        reserve(count);
        while (FSize < count)
            push_back(T{});
        while (FSize > count)
            data()[--FSize].~T();
    }

    void clear()
    {
        while (FSize > 0)
            data()[--FSize].~T();
    }

private:
    void Grow(std::size_t capacity)
    {
        // Checked before allocating, so a throw leaves the vector as it was. The doubling is done
        // in size_t, so a capacity of 2^31 doubling to 2^32 throws here rather than wrapping.
        if (capacity > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("more than 2^32 elements in a compact vector");
        T* heap = static_cast<T*>(::operator new(capacity * sizeof(T)));
        T* old = data();
        // Each element is moved out and its old copy destroyed before FHeap is written, because
        // FOne shares the union's storage with it.
        for (std::uint32_t i = 0; i < FSize; ++i) {
            ::new (static_cast<void*>(heap + i)) T(std::move(old[i]));
            old[i].~T();
        }
        if (FCapacity > 1)
            ::operator delete(FHeap);
        FHeap = heap;
        FCapacity = static_cast<std::uint32_t>(capacity);
    }

    // The element in place while the capacity is one, else the heap array.
    union {
        T FOne;
        T* FHeap;
    };
    std::uint32_t FSize = 0;
    // One means the in-place slot and above one the heap array; nothing sets it back to one.
    std::uint32_t FCapacity = 1;
};

}  // namespace zeq
