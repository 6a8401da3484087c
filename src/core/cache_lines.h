// Allocations on whole cache lines: no buffer of one thread shares a line
// with anything another thread reads, such as the levels allocated before
// the workers.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Small arrays start zeroed; large buffers are written before they are read
// and stay untouched, so that pages a configuration never needs are never
// made resident. Free with std::free.
template <typename T>
T* AllocateLines(std::size_t count) {
  const std::size_t bytes = std::max<std::size_t>(64, (count * sizeof(T) + 63) / 64 * 64);
  void* memory = std::aligned_alloc(64, bytes);
  if (memory && bytes <= (std::size_t{1} << 20)) std::memset(memory, 0, bytes);
  return static_cast<T*>(memory);
}
