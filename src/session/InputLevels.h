#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvanelle {

// The levels of captured chunks in the order they were sent, and their size in 24 kHz PCM16
// bytes. A chunk goes out every 20 ms; its level reaches the view in a batch of a few, so that the
// view wakes a few times a second instead of at every chunk. Never allocates.
class InputLevels {
public:
    static constexpr std::size_t capacity = 16;

    InputLevels() = default;
    InputLevels(double level, std::int64_t byteCount) { add(level, byteCount); }

    // Returns false, adding nothing, when the batch is full.
    bool add(double level, std::int64_t byteCount) {
        if (count_ == capacity) return false;
        levels_[count_++] = level;
        byteCount_ += byteCount;
        return true;
    }

    [[nodiscard]] bool empty() const { return count_ == 0; }
    [[nodiscard]] bool full() const { return count_ == capacity; }
    [[nodiscard]] std::span<const double> levels() const { return {levels_.data(), count_}; }
    [[nodiscard]] double last() const { return count_ == 0 ? 0.0 : levels_[count_ - 1]; }
    [[nodiscard]] std::int64_t byteCount() const { return byteCount_; }

    friend bool operator==(const InputLevels& left, const InputLevels& right) {
        return left.byteCount_ == right.byteCount_ &&
               std::equal(left.levels().begin(), left.levels().end(), right.levels().begin(), right.levels().end());
    }

private:
    std::array<double, capacity> levels_{};
    std::size_t count_ = 0;
    std::int64_t byteCount_ = 0;
};

}  // namespace orvanelle
