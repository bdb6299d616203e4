#pragma once

#include <array>
#include <cassert>
#include <cstddef>

namespace zembo {

// A fixed array indexed First..Last, so that lists numbered from 1 (the quick
// list) keep their own numbering everywhere they are used.
template <typename T, int First, int Last>
class IndexedArray {
    static_assert(Last >= First);

  public:
    static constexpr int first = First;
    static constexpr int last = Last;

    T& operator[](int i) {
        assert(i >= First && i <= Last);
        return items_[static_cast<std::size_t>(i - First)];
    }
    const T& operator[](int i) const {
        assert(i >= First && i <= Last);
        return items_[static_cast<std::size_t>(i - First)];
    }
    void fill(const T& value) { items_.fill(value); }
    bool operator==(const IndexedArray&) const = default;

  private:
    std::array<T, static_cast<std::size_t>(Last - First + 1)> items_{};
};

}  // namespace zembo
