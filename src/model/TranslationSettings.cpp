/*
 * Hashes both selection types over the same three fields their defaulted equality compares, so
 * equal values hash alike.
 */
#include "model/TranslationSettings.h"

namespace {

std::size_t combine(std::size_t seed, std::size_t value) {
    // Mixing in the shifted seed makes the result depend on order, so swapping two strings
    // generally gives a different hash.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::size_t std::hash<orvanelle::CaptureSource>::operator()(const orvanelle::CaptureSource& source) const noexcept {
    std::size_t seed = std::hash<int>{}(static_cast<int>(source.kind()));
    seed = combine(seed, std::hash<std::string>{}(source.appID()));
    return combine(seed, std::hash<std::string>{}(source.displayName()));
}

std::size_t std::hash<orvanelle::OutputDeviceSelection>::operator()(
    const orvanelle::OutputDeviceSelection& selection) const noexcept {
    std::size_t seed = std::hash<int>{}(static_cast<int>(selection.kind()));
    seed = combine(seed, std::hash<std::string>{}(selection.uid()));
    return combine(seed, std::hash<std::string>{}(selection.name()));
}
