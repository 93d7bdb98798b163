/*
 * Tests the two progress calculators. The download one adds up totals given one at a time and
 * never lowers the percentage or processed count it shows. The patch one keeps the total it was
 * built with and starts each step from a set base.
 */
#include <gtest/gtest.h>

#include "service/progress_calculators.h"

namespace ZELK::Service {
namespace {

TEST(ProgressCalculators, DownloadCalculatorCountsGrowingTotalsAndNeverShowsLess) {
    FileDownloadPercentageCalculator calculator;
    EXPECT_EQ(calculator.getPercentText(), "0");  // no total yet

    calculator.reset();
    // The totals add up to 600, so 150 processed bytes show as 150/600 = 25 percent.
    for (uint64_t size : {100u, 200u, 300u}) calculator.addTotalSize(size);
    calculator.addProcessedSize(150);
    EXPECT_EQ(calculator.getPercentText(), "25");
    EXPECT_EQ(calculator.getProcessedSize(), 150u);

    // A failed attempt takes its bytes back: the figures shown stay.
    calculator.addProcessedSize(static_cast<uint64_t>(-100));
    EXPECT_EQ(calculator.getPercentText(), "25");
    EXPECT_EQ(calculator.getProcessedSize(), 150u);

    // 10150 processed against a total of 600 is shown as 100, not above it, and the total itself
    // does not change.
    calculator.addProcessedSize(10000);  // beyond the total
    EXPECT_EQ(calculator.getPercentText(), "100");
    EXPECT_EQ(calculator.getTotalSize(), 600u);
}

TEST(ProgressCalculators, PatchCalculatorRestartsEachStepFromItsBase) {
    FilePatchPercentageCalculator calculator(1000);
    calculator.addTotalSize(5000);  // fixed at creation
    calculator.setBaseProcessedSize(400);
    calculator.reset();
    // The base of 400 out of the fixed 1000 shows as 40. The next 100 bytes make 500/1000, which
    // is 50.
    EXPECT_EQ(calculator.getPercentText(), "40");
    EXPECT_EQ(calculator.getTotalSize(), 1000u);
    calculator.addProcessedSize(100);
    EXPECT_EQ(calculator.getPercentText(), "50");
}

}  // namespace
}  // namespace ZELK::Service
