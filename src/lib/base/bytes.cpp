#include "base/bytes.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace quillfern {
namespace {

constexpr std::size_t large = 1 << 20;
constexpr std::size_t page = 4096;

bool is_mapped(std::size_t capacity) { return capacity >= large; }

std::size_t whole_pages(std::size_t size) { return (size + page - 1) / page * page; }

// Fault the pages in now, in one batch: faults taken one by one while inflating or receiving
// cost far more on some machines.
void commit_pages(void* p, std::size_t size, PageCommit commit) {
  ::madvise(p, size, MADV_HUGEPAGE);
  if (commit == PageCommit::at_once) ::madvise(p, size, MADV_POPULATE_WRITE);
}

// Room of `capacity` bytes: whole pages of a mapping for a large one.
std::uint8_t* allocate(std::size_t capacity, PageCommit commit) {
  if (!is_mapped(capacity)) return static_cast<std::uint8_t*>(::operator new(capacity));
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (commit == PageCommit::on_first_write ? MAP_NORESERVE : 0);
  void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  commit_pages(p, capacity, commit);
  return static_cast<std::uint8_t*>(p);
}

void release(std::uint8_t* p, std::size_t capacity) {
  if (p == nullptr) return;
  if (!is_mapped(capacity)) return ::operator delete(p);
  ::munmap(p, capacity);
}

}  // namespace

Bytes::Bytes(size_type count, value_type value) { resize(count, value); }

Bytes::~Bytes() { release(data_, capacity_); }

void Bytes::reserve(size_type count) {
  if (count <= capacity_) return;
  const size_type room = is_mapped(count) ? whole_pages(count) : count;
  if (is_mapped(capacity_)) {
    // The kernel moves the pages, or extends the mapping where it lies.
    void* p = ::mremap(data_, capacity_, room, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<pointer>(p);
    commit_pages(data_ + capacity_, room - capacity_, commit_);
  } else {
    pointer p = allocate(room, commit_);
    if (size_ > 0) std::memcpy(p, data_, size_);
    release(data_, capacity_);
    data_ = p;
  }
  capacity_ = room;
}

void Bytes::shrink_to_fit() noexcept {
  if (!is_mapped(capacity_)) return;
  if (is_mapped(size_)) {
    const size_type room = whole_pages(size_);
    if (room == capacity_) return;
    // Shrinking a mapping never moves it.
    if (::mremap(data_, capacity_, room, 0) == MAP_FAILED) return;
    capacity_ = room;
    return;
  }
  try {
    Bytes small(commit_);
    small.insert(small.end(), begin(), end());
    swap(small);
  } catch (const std::bad_alloc&) {
    // The room stays as it was.
  }
}

void Bytes::resize(size_type count, value_type value) {
  if (count > size_) {
    reserve(count);
    std::memset(data_ + size_, value, count - size_);
  }
  size_ = count;
}

}  // namespace quillfern
