/*
 * Pins the exact results of the small numeric helpers in UFunc.h at their edge cases: zero
 * operands, ties, equality without tolerance and clamping bounds.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "model/UFunc.h"

using namespace pkavra;

TEST(SafeDiv, ZeroOperandsGiveZero) {
    EXPECT_EQ(SafeDiv(0.0f, 0.0f), 0.0f);
    EXPECT_EQ(SafeDiv(0.0f, 5.0f), 0.0f);
    // A zero divisor yields 0, not the infinity that plain float division would give.
    EXPECT_EQ(SafeDiv(5.0f, 0.0f), 0.0f);
}

TEST(SafeDiv, RoundsToSingleAndKeepsSign) {
    EXPECT_EQ(SafeDiv(1.0f, 3.0f), static_cast<float>(1.0 / 3.0));
    EXPECT_EQ(SafeDiv(-2.0f, 4.0f), -0.5f);
    EXPECT_EQ(SafeDiv(2.0f, -4.0f), -0.5f);
}

TEST(MinMax, TiesGoToTheFirstArgument) {
    // +0 and -0 compare equal: the first argument must come back.
    EXPECT_TRUE(std::signbit(MinOf(-0.0f, 0.0f)));
    // EXPECT_EQ treats both zeros as equal, so only the sign bit shows which argument came back.
    EXPECT_FALSE(std::signbit(MinOf(0.0f, -0.0f)));
    EXPECT_TRUE(std::signbit(MaxOf(-0.0f, 0.0f)));
    EXPECT_EQ(MinOf(2.0f, 3.0f), 2.0f);
    EXPECT_EQ(MinOf(3.0f, 2.0f), 2.0f);
    EXPECT_EQ(MaxOf(2.0f, 3.0f), 3.0f);
    EXPECT_EQ(MaxOf(0.0f, -1.5f), 0.0f);
    EXPECT_EQ(IMax(-3, 2), 2);
    EXPECT_EQ(IMax(7, 2), 7);
}

TEST(PairEqual, ComparesBothElementsExactly) {
    EXPECT_TRUE(PairEqual({0.4f, 0.6f}, {0.4f, 0.6f}));
    EXPECT_FALSE(PairEqual({0.4f, 0.6f}, {0.6f, 0.4f}));
    // One float step above 0.6 already counts as different; there is no tolerance.
    EXPECT_FALSE(PairEqual({0.4f, 0.6f}, {0.4f, std::nextafter(0.6f, 1.0f)}));
}

TEST(Clearing, SetsEveryValueToZero) {
    Pair p{1, 2};
    Triple a{1, 2, 3}, b{4, 5, 6};
    ClearPair(p);
    ClearTriplePair(a, b);
    EXPECT_EQ(p, (Pair{0, 0}));
    EXPECT_EQ(a, (Triple{0, 0, 0}));
    EXPECT_EQ(b, (Triple{0, 0, 0}));
}

TEST(SpinTransfer, ClampsIntoTheControlRangeOnlyWhenThereIsOne) {
    // 12 is clamped to the maximum 10, then divided by 2.
    EXPECT_EQ(SpinFromControl({12.0f, 0.0f, 10.0f}, 2.0f), 5.0f);
    EXPECT_EQ(SpinFromControl({-3.0f, 0.0f, 10.0f}, 1.0f), 0.0f);
    // Equal bounds mean no range, so 12 stays unclamped and gives 12 / 2 = 6.
    EXPECT_EQ(SpinFromControl({12.0f, 10.0f, 10.0f}, 2.0f), 6.0f);
    EXPECT_EQ(SpinToControl(1.5f, 2.0f), 3.0f);
}
