// DynArray: the growable, zero-based array every layer keeps its numbers in.
//
// Assigning one array to another shares the storage (both handles see the same
// elements, resizes included); independent copies are made only by Copy() or the
// explicit copy routines of Supermath2d. Hot loops take span() of the storage.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace xbr {

template <class T>
class DynArray {
  struct Buffer {
    std::unique_ptr<T[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };

 public:
  using value_type = T;

  DynArray() : buf_(std::make_shared<Buffer>()) {}
  explicit DynArray(std::size_t n) : DynArray() { resize(n); }
  explicit DynArray(std::size_t n, const T& value) : DynArray() { resize(n, value); }
  DynArray(std::initializer_list<T> values) : DynArray() {
    reserve(values.size());
    for (const T& v : values) push_back(v);
  }

  // Copies share the storage; this is deliberate (reference semantics).
  DynArray(const DynArray&) = default;
  DynArray& operator=(const DynArray&) = default;
  // A moved-from handle stays a valid empty array.
  DynArray(DynArray&& other) noexcept : buf_(std::move(other.buf_)) {
    other.buf_ = std::make_shared<Buffer>();
  }
  DynArray& operator=(DynArray&& other) noexcept {
    if (this != &other) {
      buf_ = std::move(other.buf_);
      other.buf_ = std::make_shared<Buffer>();
    }
    return *this;
  }

  std::size_t size() const { return buf_->size; }
  int Length() const { return static_cast<int>(buf_->size); }
  bool empty() const { return buf_->size == 0; }

  T& operator[](std::size_t i) { return buf_->data[i]; }
  const T& operator[](std::size_t i) const { return buf_->data[i]; }
  T& at(std::size_t i) {
    if (i >= buf_->size) throw std::out_of_range("DynArray index");
    return buf_->data[i];
  }
  const T& at(std::size_t i) const {
    if (i >= buf_->size) throw std::out_of_range("DynArray index");
    return buf_->data[i];
  }
  T& back() { return buf_->data[buf_->size - 1]; }
  const T& back() const { return buf_->data[buf_->size - 1]; }

  T* data() { return buf_->data.get(); }
  const T* data() const { return buf_->data.get(); }
  std::span<T> span() { return {data(), size()}; }
  std::span<const T> span() const { return {data(), size()}; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }

  void reserve(std::size_t n) {
    Buffer& b = *buf_;
    if (n <= b.capacity) return;
    std::unique_ptr<T[]> fresh(new T[n]());
    std::move(b.data.get(), b.data.get() + b.size, fresh.get());
    b.data = std::move(fresh);
    b.capacity = n;
  }

  // New elements are value-initialised one by one, so elements that are arrays
  // themselves (or records holding arrays) never share storage with each other.
  // Shrinking keeps the capacity.
  void resize(std::size_t n) {
    Buffer& b = *buf_;
    if (n > b.capacity) reserve(std::max(n, b.capacity + b.capacity / 2));
    for (std::size_t i = b.size; i < n; ++i) b.data[i] = T();
    for (std::size_t i = n; i < b.size; ++i) b.data[i] = T();
    b.size = n;
  }

  // New elements get `value`; a nested-array value is cloned for every new
  // element (rows filled this way are independent). Shrinking keeps the capacity.
  void resize(std::size_t n, const T& value) {
    const T fill = value;  // value may live in this buffer
    Buffer& b = *buf_;
    if (n > b.capacity) reserve(std::max(n, b.capacity + b.capacity / 2));
    for (std::size_t i = b.size; i < n; ++i) b.data[i] = Clone(fill);
    for (std::size_t i = n; i < b.size; ++i) b.data[i] = T();
    b.size = n;
  }

  void push_back(const T& value) {
    Buffer& b = *buf_;
    if (b.size == b.capacity) {
      T copy = value;  // value may live in this buffer
      reserve(b.capacity < 4 ? 4 : b.capacity * 2);
      b.data[b.size++] = std::move(copy);
      return;
    }
    b.data[b.size++] = value;
  }

  void clear() { resize(0); }

  // Independent copy of this level (elements are copied by assignment, so the
  // rows of a nested array stay shared; use the deep-copy routines for those).
  DynArray Copy() const {
    DynArray out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
    return out;
  }

  // Independent copy of every level of a nested array.
  DynArray DeepCopy() const {
    DynArray out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back(Clone((*this)[i]));
    return out;
  }

  bool SharesStorageWith(const DynArray& other) const { return buf_ == other.buf_; }

 private:
  static T Clone(const T& value) {
    if constexpr (requires { value.DeepCopy(); })
      return value.DeepCopy();
    else
      return value;
  }

  std::shared_ptr<Buffer> buf_;
};

// (re, im) pair of reals; serves as an (x, z) point throughout the program.
struct ComplexM {
  double re = 0.0;
  double im = 0.0;
  friend bool operator==(const ComplexM&, const ComplexM&) = default;
};

// Pair of 32-bit integers.
struct IntPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const IntPoint&, const IntPoint&) = default;
};

// True when a two-level array has `columns` rows of `rows` elements each.
template <class T>
bool HasShape(const DynArray<DynArray<T>>& grid, int columns, int rows) {
  if (grid.Length() != columns) return false;
  for (const DynArray<T>& column : grid)
    if (column.Length() != rows) return false;
  return true;
}

using arofdoubleM = DynArray<double>;
using ararofdoubleM = DynArray<arofdoubleM>;
using arararofdoubleM = DynArray<ararofdoubleM>;
using arofsingleM = DynArray<float>;
using ararofsingleM = DynArray<arofsingleM>;
using arofintM = DynArray<std::int32_t>;
using ararofintM = DynArray<arofintM>;
using arofboolM = DynArray<bool>;
using ararofboolM = DynArray<arofboolM>;
using arofcomplexM = DynArray<ComplexM>;
using ararofcomplexM = DynArray<arofcomplexM>;
using arofstrM = DynArray<std::string>;
using Points = DynArray<IntPoint>;
using arofpoint = DynArray<IntPoint>;
using arPoints = DynArray<Points>;

}  // namespace xbr
