#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace quillfern {

// When a large buffer's pages are faulted in: all at once as it is made, or each on its first
// write, so that room reserved beyond what gets filled costs address space only.
enum class PageCommit { at_once, on_first_write };

// Buffers of a megabyte or more come straight from the kernel, in huge pages where it offers
// them. Bodies and decoded files run to tens of megabytes, and touching that much fresh memory
// page by page costs more than receiving or inflating it, so pages come in at once by default.
void* allocate_large_buffer(std::size_t size, PageCommit commit);
void release_large_buffer(void* p, std::size_t size);

template <class T>
struct LargeBufferAllocator {
  using value_type = T;
  // Any instance releases what another one allocated: the commit choice plays no part in that.
  using is_always_equal = std::true_type;

  LargeBufferAllocator() = default;
  explicit LargeBufferAllocator(PageCommit commit) : commit(commit) {}
  template <class U>
  LargeBufferAllocator(const LargeBufferAllocator<U>& other) : commit(other.commit) {}

  T* allocate(std::size_t n) { return static_cast<T*>(allocate_large_buffer(n * sizeof(T), commit)); }
  void deallocate(T* p, std::size_t n) { release_large_buffer(p, n * sizeof(T)); }

  friend bool operator==(const LargeBufferAllocator&, const LargeBufferAllocator&) { return true; }

  PageCommit commit = PageCommit::at_once;
};

// Byte strings as they travel between the network, the decoders and the page.
using Bytes = std::vector<std::uint8_t, LargeBufferAllocator<std::uint8_t>>;

}  // namespace quillfern
