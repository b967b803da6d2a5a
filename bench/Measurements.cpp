/*
 * Turns click recordings into delay figures. ClickDetector carries its state from block to block
 * and lists a click only after enough quiet has followed it. The matching functions pair sent and
 * arrived clicks by code and time, and percentile picks one figure from a list of values.
 */
#include "Measurements.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvanelle::bench {

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 before the cut rounds to the nearest index: 4 values at 0.5 give 1.5 + 0.5 = 2,
    // the third smallest.
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void ClickDetector::add(std::span<const std::int16_t> samples, Clock::time_point arrived) {
    for (const std::int16_t sample : samples) {
        if (std::abs(static_cast<int>(sample)) > threshold_) {
            if (!inClick_) {
                inClick_ = true;
                began_ = arrived;
                width_ = 0;
            }
            // Quiet samples count only once a loud one follows, so the quiet tail never widens a
            // click.
            width_ += sinceLoud_ + 1;
            sinceLoud_ = 0;
            continue;
        }
        if (!inClick_) continue;
        if (++sinceLoud_ >= quietEnd_) {
            inClick_ = false;
            sinceLoud_ = 0;
            const double units = static_cast<double>(width_) / unit_;
            // With a unit of 10, a width of 50 is 5 units, so code (5 - 1) / 2 = 2.
            clicks_.push_back({began_, std::clamp(static_cast<int>(std::lround((units - 1) / 2)), 0, 3)});
        }
    }
}

std::vector<std::optional<double>> delaysOfEachSent(const std::vector<WrittenClick>& sent,
                                                    const std::vector<WrittenClick>& arrived, Clock::duration limit) {
    std::vector<std::optional<double>> delays(sent.size());
    for (const auto& arrival : arrived) {
        std::optional<std::size_t> best;
        for (std::size_t index = 0; index < sent.size(); ++index) {
            const auto& click = sent[index];
            // A delay already set marks the click as taken, so earlier entries in `arrived` choose
            // first.
            if (delays[index] || click.code != arrival.code || click.written > arrival.written ||
                arrival.written - click.written > limit) {
                continue;
            }
            if (!best || click.written > sent[*best].written) best = index;
        }
        if (!best) continue;
        delays[*best] = std::chrono::duration<double, std::milli>(arrival.written - sent[*best].written).count();
    }
    return delays;
}

std::vector<double> matchedDelays(const std::vector<WrittenClick>& sent, const std::vector<WrittenClick>& arrived,
                                  Clock::duration limit) {
    std::vector<double> delays;
    for (const auto& delay : delaysOfEachSent(sent, arrived, limit)) {
        if (delay) delays.push_back(*delay);
    }
    return delays;
}

}  // namespace orvanelle::bench
