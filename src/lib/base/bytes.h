#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

namespace quillfern {

// When a large buffer's pages are faulted in: all at once as it is made, or each on its first
// write, so that room reserved beyond what gets filled costs address space only.
enum class PageCommit { at_once, on_first_write };

// Byte strings as they travel between the network, the decoders and the page: a vector of bytes.
//
// Buffers of a megabyte or more come straight from the kernel, in huge pages where it offers
// them. Bodies and decoded files run to tens of megabytes, and touching that much fresh memory
// page by page costs more than receiving or inflating it, so pages come in at once by default.
// Such a buffer grows by being remapped: its bytes are never copied, and the old and the new
// room are never held side by side, so a body of unknown length can grow as it arrives.
class Bytes {
 public:
  using value_type = std::uint8_t;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = value_type&;
  using const_reference = const value_type&;
  using pointer = value_type*;
  using const_pointer = const value_type*;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  Bytes() noexcept = default;
  explicit Bytes(PageCommit commit) noexcept : commit_(commit) {}
  explicit Bytes(size_type count) : Bytes(count, 0) {}
  Bytes(size_type count, value_type value);
  template <std::forward_iterator It>
  Bytes(It first, It last) {
    insert(end(), first, last);
  }
  Bytes(std::initializer_list<value_type> values) : Bytes(values.begin(), values.end()) {}
  Bytes(const Bytes& other) : Bytes(other.begin(), other.end()) {}
  Bytes(Bytes&& other) noexcept { swap(other); }
  Bytes& operator=(Bytes other) noexcept {
    swap(other);
    return *this;
  }
  ~Bytes();

  pointer data() noexcept { return data_; }
  const_pointer data() const noexcept { return data_; }
  size_type size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  size_type capacity() const noexcept { return capacity_; }

  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  const_iterator cbegin() const noexcept { return data_; }
  const_iterator cend() const noexcept { return data_ + size_; }

  reference operator[](size_type i) noexcept { return data_[i]; }
  const_reference operator[](size_type i) const noexcept { return data_[i]; }
  reference front() noexcept { return data_[0]; }
  const_reference front() const noexcept { return data_[0]; }
  reference back() noexcept { return data_[size_ - 1]; }
  const_reference back() const noexcept { return data_[size_ - 1]; }

  // Room for `count` bytes in all, exactly; never less than there is.
  void reserve(size_type count);
  // Gives back the room past the bytes held, where that frees whole pages.
  void shrink_to_fit() noexcept;
  // New bytes are `value`.
  void resize(size_type count, value_type value = 0);
  void push_back(value_type value) {
    if (size_ == capacity_) grow_for(size_ + 1);
    data_[size_++] = value;
  }
  void pop_back() noexcept { --size_; }
  // `first` and `last` lie outside this buffer, which may move.
  template <std::forward_iterator It>
  iterator insert(const_iterator at, It first, It last) {
    const auto count = static_cast<size_type>(std::distance(first, last));
    const iterator gap = open_gap(at, count);
    // Bytes of any one-byte type, as the network hands them over, are copied whole.
    if constexpr (std::contiguous_iterator<It> && sizeof(std::iter_value_t<It>) == 1 &&
                  std::is_trivially_copyable_v<std::iter_value_t<It>>) {
      if (count > 0) std::memcpy(gap, std::to_address(first), count);
    } else {
      std::copy(first, last, gap);
    }
    return gap;
  }
  iterator insert(const_iterator at, value_type value) { return insert(at, 1, value); }
  iterator insert(const_iterator at, size_type count, value_type value) {
    const iterator gap = open_gap(at, count);
    std::fill_n(gap, count, value);
    return gap;
  }
  void clear() noexcept { size_ = 0; }

  void swap(Bytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(commit_, other.commit_);
  }

  friend bool operator==(const Bytes& a, const Bytes& b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend std::strong_ordering operator<=>(const Bytes& a, const Bytes& b) noexcept {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // Room for at least `count` bytes, twice the room there was where that is more.
  void grow_for(size_type count) { reserve(std::max(count, 2 * capacity_)); }
  // Room for `count` bytes at `at`, the bytes from there on moved up behind it.
  iterator open_gap(const_iterator at, size_type count) {
    const auto offset = static_cast<size_type>(at - data_);
    if (size_ + count > capacity_) grow_for(size_ + count);
    std::move_backward(data_ + offset, data_ + size_, data_ + size_ + count);
    size_ += count;
    return data_ + offset;
  }

  pointer data_ = nullptr;
  size_type size_ = 0;
  size_type capacity_ = 0;
  PageCommit commit_ = PageCommit::at_once;
};

}  // namespace quillfern
