#pragma once

#include "PipeApp.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvanelle::bench {

// The value at `fraction` (0.5: median) of `values`, nearest rank; 0 when there are none.
double percentile(std::vector<double> values, double fraction);

// Finds clicks in a stream of PCM16 blocks: a run of samples louder than `threshold`, ended by at
// least 10 ms below it. A click's time is the time of the block it began in; its code is read from
// its width, which is `unit` * (1 + 2 * code) samples.
class ClickDetector {
public:
    ClickDetector(int threshold, int unit, int sampleRate) : threshold_(threshold), unit_(unit), quietEnd_(sampleRate / 100) {}

    void add(std::span<const std::int16_t> samples, Clock::time_point arrived);
    [[nodiscard]] const std::vector<WrittenClick>& clicks() const { return clicks_; }

private:
    const int threshold_;
    const int unit_;
    const long quietEnd_;
    bool inClick_ = false;
    long width_ = 0;
    long sinceLoud_ = 0;
    Clock::time_point began_{};
    std::vector<WrittenClick> clicks_;
};

// Delays in milliseconds from each click sent to the click that arrived with the same code: for each
// arrival, the latest click of its code sent before it and not matched yet, at most `limit` earlier.
std::vector<double> matchedDelays(const std::vector<WrittenClick>& sent, const std::vector<WrittenClick>& arrived,
                                  Clock::duration limit);
// The same matching, by click sent: its delay, or nothing when no arrival was matched to it. Two
// paths of the same clicks compare click by click this way.
std::vector<std::optional<double>> delaysOfEachSent(const std::vector<WrittenClick>& sent,
                                                    const std::vector<WrittenClick>& arrived, Clock::duration limit);

}  // namespace orvanelle::bench
