// Storage management and arithmetic of the single-precision vectors.
#include "base/SingleVector.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace xbr {

// ---------------------------------------------------------------- TFVector

TFVector::TFVector(TFVector&& other) noexcept
    : block_(std::move(other.block_)),
      data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      length_(std::exchange(other.length_, 0)) {}

TFVector& TFVector::operator=(TFVector&& other) noexcept {
  if (this != &other) {
    block_ = std::move(other.block_);
    // The moved-from vector keeps a null pointer with zero length and capacity, the same state as
    // SetLength(0).
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

void TFVector::SetLength(int n) {
  if (n <= 0) {
    block_.reset();
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
    return;
  }
  // Only an unchanged length keeps the block. A different length that rounds to the same capacity
  // still reallocates and clears the elements.
  if (data_ != nullptr && n == length_) return;

  // Rounds up to a multiple of four. For example, n = 5 gives 8, and n = 8 stays 8.
  const int capacity = (n + 3) / 4 * 4;
  block_.reset();
  data_ = nullptr;
  // 16 spare bytes: the data starts at the block address rounded down to 16
  // and advanced by 16, which always lies inside the block.
  const std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(float) + 16;
  block_.reset(new std::byte[bytes]());
  const auto address = reinterpret_cast<std::uintptr_t>(block_.get());
  // At address 0x1008 the data starts at 0x1010, leaving capacity*4 + 8 bytes. At 0x1000 it starts
  // at 0x1010, leaving exactly capacity*4 bytes.
  data_ = reinterpret_cast<float*>((address & ~std::uintptr_t{15}) + 16);
  capacity_ = capacity;
  length_ = n;
}

void TFVector::Assign(const TFVector& other) {
  if (this == &other) return;
  if (other.capacity_ == 0) {
    SetLength(0);
    return;
  }
  // The capacity is already a multiple of four, so SetLength keeps it as the new capacity. The
  // temporary length it sets is overwritten just below.
  if (capacity_ != other.capacity_) SetLength(other.capacity_);
  // Same capacity means the same rounded storage, so only the length differs;
  // the copied tail of other is zero.
  length_ = other.length_;
  std::memcpy(data_, other.data_, static_cast<std::size_t>(capacity_) * sizeof(float));
}

void TFVector::Clear() {
  // The length is unchanged, and an unallocated vector is left as it is.
  if (data_ != nullptr) std::memset(data_, 0, static_cast<std::size_t>(capacity_) * sizeof(float));
}

// ---------------------------------------------------------------- TX87Vector

float TX87Vector::Dot(const TFVector& other) const {
  const int n = CommonCapacity(other);
  const float* a = Data();
  const float* b = other.Data();
  float p[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // For n = 12, p[0] holds a0*b0 + a8*b8, p[3] holds a3*b3 + a11*b11, and p[4] to p[7] hold single
  // products.
  for (int i = 0; i < n; ++i) p[i % 8] += a[i] * b[i];
  // Same reduction order as the four-wide version.
  const float q0 = p[0] + p[4], q1 = p[1] + p[5], q2 = p[2] + p[6], q3 = p[3] + p[7];
  return (q0 + q1) + (q2 + q3);
}

void TX87Vector::MultiplyBy(const TFVector& other) {
  const int n = CommonCapacity(other);
  float* a = Data();
  const float* b = other.Data();
  for (int i = 0; i < n; ++i) a[i] *= b[i];
}

void TX87Vector::AddScaled(const TFVector& other, float s) {
  const int n = CommonCapacity(other);
  float* a = Data();
  const float* b = other.Data();
  for (int i = 0; i < n; ++i) a[i] += s * b[i];
}

// ---------------------------------------------------------------- TSSEVector

float TSSEVector::Dot(const TFVector& other) const {
  const int n = CommonCapacity(other);
  const float* a = Data();
  const float* b = other.Data();
  // acc0 takes elements 0-3 of every group of eight, acc1 elements 4-7.
  __m128 acc0 = _mm_setzero_ps();
  __m128 acc1 = _mm_setzero_ps();
  int i = 0;
  // Unrolling by sixteen keeps the i mod 8 assignment. Elements i+8 to i+11 are lanes 0-3 of the
  // next group of eight, so they go to acc0.
  for (; i + 16 <= n; i += 16) {
    acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_load_ps(a + i), _mm_load_ps(b + i)));
    acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_load_ps(a + i + 4), _mm_load_ps(b + i + 4)));
    acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_load_ps(a + i + 8), _mm_load_ps(b + i + 8)));
    acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_load_ps(a + i + 12), _mm_load_ps(b + i + 12)));
  }
  for (; i + 8 <= n; i += 8) {
    acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_load_ps(a + i), _mm_load_ps(b + i)));
    acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_load_ps(a + i + 4), _mm_load_ps(b + i + 4)));
  }
  // Because n is a multiple of four, at most one block of four remains here. That block is lanes
  // 0-3 of a group, so it belongs in acc0. For n = 12, elements 8-11 land here.
  if (i < n) acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_load_ps(a + i), _mm_load_ps(b + i)));

  alignas(16) float q[4];
  _mm_store_ps(q, _mm_add_ps(acc0, acc1));
  // Lane k holds the scalar version's p[k] + p[k+4], so this matches its final sum.
  return (q[0] + q[1]) + (q[2] + q[3]);
}

void TSSEVector::MultiplyBy(const TFVector& other) {
  const int n = CommonCapacity(other);
  float* a = Data();
  const float* b = other.Data();
  // Both capacities are multiples of four, so their minimum is too. With 16-byte aligned data,
  // every aligned load covers four whole elements.
  for (int i = 0; i < n; i += 4)
    _mm_store_ps(a + i, _mm_mul_ps(_mm_load_ps(a + i), _mm_load_ps(b + i)));
}

void TSSEVector::AddScaled(const TFVector& other, float s) {
  const int n = CommonCapacity(other);
  float* a = Data();
  const float* b = other.Data();
  // s is broadcast to all four lanes.
  const __m128 scale = _mm_set1_ps(s);
  for (int i = 0; i < n; i += 4)
    _mm_store_ps(a + i, _mm_add_ps(_mm_load_ps(a + i), _mm_mul_ps(scale, _mm_load_ps(b + i))));
}

}  // namespace xbr
