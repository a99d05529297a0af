// Single-precision vectors for the inversion's normal equations and solvers.
//
// Storage is 16-byte aligned and its capacity is the length rounded up to a
// multiple of four; the elements between length and capacity are kept at zero,
// and every operation runs over the whole capacity so that four-wide SIMD code
// needs no remainder loop and the zero tail never disturbs a sum.
//
// TFVector owns the storage; TX87Vector implements the operations with scalar
// arithmetic; TSSEVector replaces the heavy ones with SSE arithmetic. Both give
// the same results up to the order of float rounding. Elements are read and
// written directly through Data().
#pragma once

#include <cstddef>
#include <memory>

namespace xbr {

class TFVector {
 public:
  TFVector() = default;
  virtual ~TFVector() = default;

  // Vectors own large blocks; copies are explicit (Assign), moves are cheap.
  TFVector(const TFVector&) = delete;
  TFVector& operator=(const TFVector&) = delete;
  TFVector(TFVector&& other) noexcept;
  TFVector& operator=(TFVector&& other) noexcept;

  // n <= 0 releases the storage. Keeping the current length changes nothing.
  // Any other length allocates a fresh block (the previous elements are not
  // kept) whose elements, tail included, start at zero.
  void SetLength(int n);

  int Length() const { return length_; }
  int Capacity() const { return capacity_; }
  float* Data() { return data_; }
  const float* Data() const { return data_; }
  float& operator[](int i) { return data_[i]; }
  float operator[](int i) const { return data_[i]; }

  // Takes other's length and capacity (reallocating only when the capacities
  // differ) and copies all capacity elements.
  void Assign(const TFVector& other);
  // Every capacity element set to 0.
  void Clear();

  // Sum of self[i] * other[i] in single precision, in eight partial sums
  // (element i goes to partial sum i mod 8) added at the end.
  virtual float Dot(const TFVector& other) const = 0;
  // self[i] <- self[i] * other[i].
  virtual void MultiplyBy(const TFVector& other) = 0;
  // self[i] <- self[i] + s * other[i].
  virtual void AddScaled(const TFVector& other, float s) = 0;

 protected:
  // Elements both vectors hold (their capacities agree in normal use).
  int CommonCapacity(const TFVector& other) const {
    return capacity_ < other.capacity_ ? capacity_ : other.capacity_;
  }

 private:
  std::unique_ptr<std::byte[]> block_;  // raw allocation the data is carved from
  float* data_ = nullptr;               // 16-byte aligned start inside block_
  int capacity_ = 0;
  int length_ = 0;
};

class TX87Vector : public TFVector {
 public:
  TX87Vector() = default;
  explicit TX87Vector(int n) { SetLength(n); }

  float Dot(const TFVector& other) const override;
  void MultiplyBy(const TFVector& other) override;
  void AddScaled(const TFVector& other, float s) override;
};

class TSSEVector : public TX87Vector {
 public:
  TSSEVector() = default;
  explicit TSSEVector(int n) : TX87Vector(n) {}

  float Dot(const TFVector& other) const override;
  void MultiplyBy(const TFVector& other) override;
  void AddScaled(const TFVector& other, float s) override;
};

}  // namespace xbr
