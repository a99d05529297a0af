// Tests of the single-precision vectors: storage layout and arithmetic of the
// scalar and the four-wide implementation.
#include "base/SingleVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace xbr {
namespace {

// True when the address is a multiple of 16 bytes, the alignment the four-wide storage is checked
// for.
bool Aligned16(const float* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

// Seeded values in [-2, 2), written only below Length(), so the zero tail is left as it is.
void FillRandom(TFVector& v, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
  for (int i = 0; i < v.Length(); ++i) v[i] = dist(gen);
}

// Elements from Length() up to Capacity() must be zero; indexing past the length reaches them.
void ExpectZeroTail(const TFVector& v) {
  for (int i = v.Length(); i < v.Capacity(); ++i) EXPECT_EQ(v[i], 0.0f) << "tail element " << i;
}

TEST(SingleVectorStorageTest, CapacityAlignmentAndZeroTail) {
  // Capacity is the length rounded up to a multiple of four: 5 gives 8 and 1001 gives 1004.
  const std::pair<int, int> cases[] = {{1, 4}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 12}, {1001, 1004}};
  for (const auto& [length, capacity] : cases) {
    TSSEVector v(length);
    EXPECT_EQ(v.Length(), length);
    EXPECT_EQ(v.Capacity(), capacity);
    EXPECT_TRUE(Aligned16(v.Data()));
    ExpectZeroTail(v);
  }
  TSSEVector empty;
  EXPECT_EQ(empty.Capacity(), 0);
  EXPECT_EQ(empty.Data(), nullptr);
}

TEST(SingleVectorStorageTest, SetLengthKeepsReplacesOrReleases) {
  TSSEVector v(5);
  for (int i = 0; i < 5; ++i) v[i] = float(i + 1);
  const float* before = v.Data();
  v.SetLength(5);  // same length: nothing changes
  EXPECT_EQ(v.Data(), before);
  EXPECT_EQ(v[4], 5.0f);

  // Dirty the whole capacity, then change the length: the new tail is zero.
  TSSEVector w(8);
  for (int i = 0; i < 8; ++i) w[i] = 7.0f;
  // Shrinking keeps the capacity of 8 but zeroes elements 5 to 7, which held 7.
  w.SetLength(5);
  EXPECT_EQ(w.Capacity(), 8);
  EXPECT_TRUE(Aligned16(w.Data()));
  ExpectZeroTail(w);
  // Growing to 10 needs 12 slots, and the new tail is zero as well.
  w.SetLength(10);
  EXPECT_EQ(w.Capacity(), 12);
  ExpectZeroTail(w);

  // Length 0 releases the storage, and a later SetLength allocates new storage.
  w.SetLength(0);
  EXPECT_EQ(w.Length(), 0);
  EXPECT_EQ(w.Capacity(), 0);
  EXPECT_EQ(w.Data(), nullptr);
  w.SetLength(3);
  EXPECT_EQ(w.Capacity(), 4);
  EXPECT_NE(w.Data(), nullptr);
}

TEST(SingleVectorStorageTest, AssignAdoptsTheOthersSizeAndContents) {
  TSSEVector src(10);
  FillRandom(src, 1);
  TSSEVector small(3);
  // Assign takes the source's length and capacity and copies into separate storage; the loop up to
  // 12 also compares the zero tails.
  small.Assign(src);
  EXPECT_EQ(small.Length(), 10);
  EXPECT_EQ(small.Capacity(), 12);
  EXPECT_NE(small.Data(), src.Data());
  for (int i = 0; i < 12; ++i) EXPECT_EQ(small[i], src[i]) << i;

  // Same capacity, shorter length: the copied zero tail keeps the invariant.
  TSSEVector shortSrc(9);
  FillRandom(shortSrc, 2);
  TSSEVector same(11);
  for (int i = 0; i < 11; ++i) same[i] = 3.0f;
  const float* storage = same.Data();
  // Both capacities are 12, so the storage is kept. Elements 9 to 11, which held 3, are
  // overwritten from the source's zero tail.
  same.Assign(shortSrc);
  EXPECT_EQ(same.Data(), storage);  // no reallocation
  EXPECT_EQ(same.Length(), 9);
  ExpectZeroTail(same);
  EXPECT_EQ(same[8], shortSrc[8]);

  TSSEVector big(20);
  // The capacity follows the source even when it is smaller, so 20 slots drop to 4.
  big.Assign(TSSEVector(2));
  EXPECT_EQ(big.Capacity(), 4);
  EXPECT_EQ(big.Length(), 2);

  big.Assign(TSSEVector());
  EXPECT_EQ(big.Capacity(), 0);
}

TEST(SingleVectorStorageTest, MoveTransfersStorage) {
  TSSEVector a(6);
  a[5] = 4.0f;
  const float* storage = a.Data();
  TSSEVector b(std::move(a));
  EXPECT_EQ(b.Data(), storage);
  EXPECT_EQ(b[5], 4.0f);
  // A moved-from vector owns no storage.
  EXPECT_EQ(a.Capacity(), 0);
  std::vector<TSSEVector> many;
  many.emplace_back(3);
  many.emplace_back(7);
  many.push_back(std::move(b));
  EXPECT_EQ(many[2][5], 4.0f);
  // Storage moves with the vector while it grows; 7 rounds to 8.
  EXPECT_EQ(many[1].Capacity(), 8);
}

// Arithmetic is checked on both implementations through the base interface.
template <class V>
class SingleVectorArithmeticTest : public ::testing::Test {};
using Implementations = ::testing::Types<TX87Vector, TSSEVector>;
TYPED_TEST_SUITE(SingleVectorArithmeticTest, Implementations);

TYPED_TEST(SingleVectorArithmeticTest, DotOfClearedVectorWithOneElement) {
  TypeParam v(5);
  FillRandom(v, 3);
  // Clear zeroes the whole capacity, not just the length.
  v.Clear();
  for (int i = 0; i < v.Capacity(); ++i) EXPECT_EQ(v[i], 0.0f);
  v[4] = 2.0f;
  const TFVector& base = v;
  // The call goes through the base reference; only element 4 is nonzero, so the result is 2 × 2 =
  // 4.
  EXPECT_EQ(base.Dot(v), 4.0f);
}

TYPED_TEST(SingleVectorArithmeticTest, DotMatchesDoubleReference) {
  for (int n : {1, 4, 5, 8, 13, 16, 20, 37, 1000}) {
    TypeParam a(n), b(n);
    FillRandom(a, 10 + n);
    FillRandom(b, 20 + n);
    double ref = 0;
    double scale = 0;
    for (int i = 0; i < n; ++i) {
      ref += double(a[i]) * double(b[i]);
      scale += std::fabs(double(a[i]) * double(b[i]));
    }
    // Float rounding grows with the size of the products, so the tolerance scales with their
    // absolute sum. The lengths leave remainders after groups of four and eight.
    EXPECT_NEAR(a.Dot(b), ref, 1e-6 * scale + 1e-7) << "length " << n;
  }
}

TYPED_TEST(SingleVectorArithmeticTest, MultiplyAndAddScaledMatchScalarReference) {
  for (int n : {1, 6, 8, 37}) {
    TypeParam a(n), b(n);
    FillRandom(a, 30 + n);
    FillRandom(b, 40 + n);
    std::vector<float> expected(static_cast<std::size_t>(n));

    // The expected values are float products, so the results must match exactly.
    for (int i = 0; i < n; ++i) expected[i] = a[i] * b[i];
    a.MultiplyBy(b);
    for (int i = 0; i < n; ++i) EXPECT_EQ(a[i], expected[i]) << "multiply, length " << n;
    ExpectZeroTail(a);

    const float s = -1.75f;
    for (int i = 0; i < n; ++i) expected[i] = a[i] + s * b[i];
    a.AddScaled(b, s);
    for (int i = 0; i < n; ++i) EXPECT_EQ(a[i], expected[i]) << "add scaled, length " << n;
    ExpectZeroTail(a);
  }
}

TEST(SingleVectorArithmeticTest, FourWideDotAgreesWithScalarDot) {
  // Both accumulate element i into partial sum i mod 8 and reduce alike.
  for (int n : {3, 12, 29, 64, 515}) {
    TSSEVector a(n), b(n);
    TX87Vector sa(n), sb(n);
    FillRandom(a, 50 + n);
    FillRandom(b, 60 + n);
    // The scalar vectors receive the same values, so only the accumulation is compared.
    sa.Assign(a);
    sb.Assign(b);
    EXPECT_FLOAT_EQ(a.Dot(b), sa.Dot(sb)) << "length " << n;
  }
}

}  // namespace
}  // namespace xbr
