#include "base/bytes.h"

#include <sys/mman.h>

#include <new>

namespace quillfern {
namespace {

constexpr std::size_t large = 1 << 20;

}  // namespace

void* allocate_large_buffer(std::size_t size, PageCommit commit) {
  if (size < large) return ::operator new(size);
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (commit == PageCommit::on_first_write ? MAP_NORESERVE : 0);
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ::madvise(p, size, MADV_HUGEPAGE);
  // Fault the pages in now, in one batch: faults taken one by one while inflating or receiving
  // cost far more on some machines.
  if (commit == PageCommit::at_once) ::madvise(p, size, MADV_POPULATE_WRITE);
  return p;
}

void release_large_buffer(void* p, std::size_t size) {
  if (size < large) return ::operator delete(p);
  ::munmap(p, size);
}

}  // namespace quillfern
