#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillfern {

// Buffers of a megabyte or more come straight from the kernel, in huge pages where it offers
// them, with their pages faulted in at once. Bodies and decoded files run to tens of megabytes,
// and touching that much fresh memory page by page costs more than receiving or inflating it.
void* allocate_large_buffer(std::size_t size);
void release_large_buffer(void* p, std::size_t size);

template <class T>
struct LargeBufferAllocator {
  using value_type = T;

  LargeBufferAllocator() = default;
  template <class U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) {}

  T* allocate(std::size_t n) { return static_cast<T*>(allocate_large_buffer(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { release_large_buffer(p, n * sizeof(T)); }

  friend bool operator==(const LargeBufferAllocator&, const LargeBufferAllocator&) { return true; }
};

// Byte strings as they travel between the network, the decoders and the page.
using Bytes = std::vector<std::uint8_t, LargeBufferAllocator<std::uint8_t>>;

}  // namespace quillfern
