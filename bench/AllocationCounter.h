#pragma once

#include <cstddef>

namespace orvanelle::bench {

// How many times the current thread has called operator new since it started.
[[nodiscard]] std::size_t allocationsOnThisThread();

}  // namespace orvanelle::bench
