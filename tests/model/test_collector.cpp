/*
 * Checks how yearly results are recorded for two areas and summed, weighted by each area's
 * fraction, into farm totals. Setters write one year into an area's store; Aggregate then rebuilds
 * the collector's own store from both areas, and the same kind of getters read either one. The
 * cycle setters also move LastYear, and Aggregate takes the last year to sum from area 0, so a
 * year has to be recorded through them before it can count. Later tests cover repeated and shorter
 * runs, index limits and the exact rounding of the totals.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <stdexcept>

#include "model/UOutputRec.h"

using namespace pkavra;

namespace {

// All-zero cycle values, for calls where only the year matters.
const std::array<float, 3> kNoIn{};
const std::array<float, 5> kNoDecomp{};

// Records one year of an area the way an area does: fraction, standing
// values, soil pools and the carbon cycle (which moves LastYear).
void RecordArea(TOutData& area, int year, float fraction, float soilC) {
    area.SetAreaFraction(year, fraction);
    area.SetStanding(year, {1000, 400, soilC});
    // The first three pools are read back as labile and the next three as humus, so the farm's
    // humus pool 0 should come out at twice its labile pool 0.
    area.SetSoilOrganic(year, {soilC, 100, 10, 2 * soilC, 200, 20}, {50, 5});
    area.SetSoilProperties(year, {1.5f, 0.15f, 0.015f}, 100, 8);
    // Without this call LastYear would not move, and Aggregate would leave later years out of the
    // farm totals.
    area.SetCycleYear(year, 0, kNoIn, kNoDecomp);
}

}  // namespace

// The expected soil carbon is 0.4 * 30000 + 0.6 * 20000 = 24000. Values equal in both areas, such
// as the standing 1000, come back unchanged because the fractions sum to 1. 0.4f and 0.6f are not
// exact, hence the comparisons with a tolerance.
TEST(Collector, FarmTotalsAreFractionWeightedSums) {
    TDataCollector c;
    RecordArea(c.AreaData(0), 0, 0.4f, 30000);
    RecordArea(c.AreaData(1), 0, 0.6f, 20000);
    RecordArea(c.AreaData(0), 1, 0.4f, 30000);
    RecordArea(c.AreaData(1), 1, 0.6f, 20000);
    c.Aggregate();

    ASSERT_EQ(c.LastYear(), 1);
    for (int y = 0; y <= 1; ++y) {
        SCOPED_TRACE("year " + std::to_string(y));
        EXPECT_FLOAT_EQ(c.Standing(y).SoilC(), 24000.0f);
        EXPECT_FLOAT_EQ(c.Organic(y).LabilePool(0), 24000.0f);
        EXPECT_FLOAT_EQ(c.Organic(y).HumusPool(0), 48000.0f);
        EXPECT_FLOAT_EQ(c.Standing(y).PlantStanding(), 1000.0f);
        EXPECT_FLOAT_EQ(c.Mineral(y).MineralPool(1), 5.0f);
        // With fractions summing to 1 concentrations become weighted means.
        EXPECT_FLOAT_EQ(c.SoilProperties(y).TopsoilPct(0), 1.5f);
        EXPECT_FLOAT_EQ(c.SoilProperties(y).Depth(), 100.0f);
    }
}

// The large 99999 would show at once if the second area leaked in. In year 1 the fractions sum to
// only 0.5 and the total is not scaled up: 0.5 * 30000 = 15000, and 0.5 * 50 = 25 for the mineral
// pool.
TEST(Collector, AreaWithFractionZeroContributesNothing) {
    TDataCollector c;
    RecordArea(c.AreaData(0), 0, 1.0f, 30000);
    RecordArea(c.AreaData(1), 0, 0.0f, 99999);
    RecordArea(c.AreaData(0), 1, 0.5f, 30000);
    RecordArea(c.AreaData(1), 1, 0.0f, 99999);
    c.Aggregate();
    EXPECT_EQ(c.Standing(0).SoilC(), 30000.0f);
    EXPECT_EQ(c.Organic(0).LabilePool(0), 30000.0f);
    EXPECT_EQ(c.Standing(1).SoilC(), 15000.0f);
    EXPECT_EQ(c.Mineral(1).MineralPool(0), 25.0f);
}

TEST(Collector, AggregateLeavesThePerAreaValuesOutOfTheFarmStore) {
    TDataCollector c;
    for (int a = 0; a < 2; ++a) {
        TOutData& area = c.AreaData(a);
        // This moves LastYear to 1, so year 1 is part of the aggregation and the zeros expected
        // below mean something.
        RecordArea(area, 1, 0.5f, 100);
        area.SetGrowth(1, {1, 2, 3, 4});
        area.SetResidues(1, {1, 2, 3, 4});
        area.SetHarvest(1, {1, 2, 3});
        area.SetNutrientBalance(1, {5, 6}, {7, 8});
    }
    c.Aggregate();
    EXPECT_EQ(c.AreaFraction(1), 0.0f);
    EXPECT_EQ(c.PartGrowth(1)[3], 0.0f);
    EXPECT_EQ(c.PartResidues(1)[0], 0.0f);
    EXPECT_EQ(c.PartHarvest(1)[2], 0.0f);
    EXPECT_EQ(c.NutrientBalance(1).Demand[0], 0.0f);
    // The area's own store still holds what the farm store leaves out.
    EXPECT_EQ(c.AreaData(0).PartGrowth(1)[3], 4.0f);
}

TEST(Collector, AggregateCanBeRepeated) {
    TDataCollector c;
    RecordArea(c.AreaData(0), 3, 0.4f, 30000);
    RecordArea(c.AreaData(1), 3, 0.6f, 20000);
    c.Aggregate();
    // The totals start from zero each time; adding onto the first result would give 48000 instead
    // of 24000.
    c.Aggregate();
    EXPECT_FLOAT_EQ(c.Standing(3).SoilC(), 24000.0f);
    EXPECT_EQ(c.AreaData(0).Standing(3).SoilC(), 30000.0f);
}

// The inputs are powers of two, so each expected sum shows exactly which inputs went into it:
// MaterialIn is 2 + 4 = 6, without the 1 that is read as AdditionsIn.
TEST(Collector, CycleSettersFoldTheCycleValues) {
    TOutData d;
    d.SetCycleYear(4, 1, {1, 2, 4}, {8, 16, 32, 64, 128});
    const OrganicYear& o = d.Organic(4);
    EXPECT_EQ(o.AdditionsIn(1), 1.0f);
    EXPECT_EQ(o.MaterialIn(1), 6.0f);
    EXPECT_EQ(o.LabileDecomp(1), 8.0f);
    EXPECT_EQ(o.HumusDecomp(1), 16.0f);
    // A record for index 1 must not spill into index 0.
    EXPECT_EQ(o.MaterialIn(0), 0.0f);

    // Flows: LitterMin, PruningsMin, AdditionsMin, DecompTotal, Fertiliser,
    // Gain, PlantGain, ReserveGain, AshIn.
    const std::array<float, 9> flows{1, 2, 4, 8, 16, 32, 64, 128, 256};
    // Losses: Leached, FertLeached, Loss1, FertLoss1, Loss2, FertLoss2, PLost, FertPLost.
    const std::array<float, 8> losses{1, 2, 4, 8, 16, 32, 64, 128};
    // SetMineralFlows numbers the elements 1 and 2, while the getters of MineralYear count the
    // same two from 0.
    d.SetMineralFlows(4, 1, losses, flows);
    d.SetMineralFlows(4, 2, losses, flows);
    const MineralYear& m = d.Mineral(4);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE("n " + std::to_string(n));
        // Litter and prunings are added together, 1 + 2, while the additions' 4 is left out.
        EXPECT_EQ(m.MaterialMin(n), 3.0f);
        EXPECT_EQ(m.DecompMin(n), 8.0f);
        EXPECT_EQ(m.FertiliserIn(n), 16.0f);
        EXPECT_EQ(m.AshIn(n), 256.0f);
        // Leached and FertLeached, 1 + 2.
        EXPECT_EQ(m.LeachedTotal(n), 3.0f);
    }
    // Gain and PlantGain give 32 + 64 = 96; for the second element ReserveGain adds 128, which
    // makes 224.
    EXPECT_EQ(m.Gains(0), 96.0f);   // the reserve's gain is phosphorus only
    EXPECT_EQ(m.Gains(1), 224.0f);
    // Each total joins a loss with its fertiliser part: 4 + 8 = 12 and 64 + 128 = 192.
    EXPECT_EQ(m.NLoss1Total(), 12.0f);
    EXPECT_EQ(m.PLostTotal(), 192.0f);
}

TEST(Collector, LastYearFollowsTheLastCycleRecord) {
    TOutData d;
    EXPECT_EQ(d.LastYear(), 0);
    d.SetCycleYear(7, 0, kNoIn, kNoDecomp);
    EXPECT_EQ(d.LastYear(), 7);
    // Mineral flows move the year just as the carbon cycle does, even when all their values are
    // zero.
    d.SetMineralFlows(9, 2, {}, {});
    EXPECT_EQ(d.LastYear(), 9);
    // The other setters leave it alone.
    d.SetAreaFraction(20, 0.5f);
    d.SetStanding(20, {1, 2, 3});
    d.SetSoilProperties(20, {1, 2, 3}, 4, 5);
    EXPECT_EQ(d.LastYear(), 9);
    // It is the last call's year, not the highest.
    d.SetCycleYear(3, 2, kNoIn, kNoDecomp);
    EXPECT_EQ(d.LastYear(), 3);
}

// Clear sets the values to zero but not the year, so code that clears a store and fills it again
// still knows how far the run went.
TEST(Collector, ClearKeepsLastYear) {
    TOutData d;
    RecordArea(d, 12, 0.4f, 30000);
    d.SetGrowth(12, {1, 2, 3, 4});
    d.Clear();
    EXPECT_EQ(d.LastYear(), 12);
    EXPECT_EQ(d.Standing(12).SoilC(), 0.0f);
    EXPECT_EQ(d.AreaFraction(12), 0.0f);
    EXPECT_EQ(d.PartGrowth(12)[0], 0.0f);
}

// Area 1 has data for year 8, but the sum stops at year 5, the last year of area 0. Both areas
// must therefore be recorded over the same years for full totals.
TEST(Collector, AggregateTakesLastYearFromTheTreeAreaOnly) {
    TDataCollector c;
    RecordArea(c.AreaData(0), 5, 0.4f, 100);
    RecordArea(c.AreaData(1), 8, 0.6f, 100);
    c.Aggregate();
    EXPECT_EQ(c.LastYear(), 5);
    EXPECT_EQ(c.Standing(8).SoilC(), 0.0f);
}

TEST(Collector, ShorterSecondRunLeavesNothingBeyondItsLastYearInTheFarmStore) {
    TDataCollector c;
    for (int y = 0; y <= 30; ++y) {
        RecordArea(c.AreaData(0), y, 0.4f, 30000);
        RecordArea(c.AreaData(1), y, 0.6f, 20000);
    }
    c.Aggregate();
    EXPECT_FLOAT_EQ(c.Standing(30).SoilC(), 24000.0f);

    // The second run overwrites only years 0 to 10 of the area stores; years 11 to 30 still hold
    // the first run's values there.
    for (int y = 0; y <= 10; ++y) {
        RecordArea(c.AreaData(0), y, 0.5f, 10000);
        RecordArea(c.AreaData(1), y, 0.5f, 10000);
    }
    c.Aggregate();
    EXPECT_EQ(c.LastYear(), 10);
    EXPECT_EQ(c.AreaData(0).LastYear(), 10);
    EXPECT_FLOAT_EQ(c.Standing(10).SoilC(), 10000.0f);
    // The first run's later years stay in the area stores, not in the farm totals.
    EXPECT_EQ(c.AreaData(0).Standing(30).SoilC(), 30000.0f);
    // Aggregate has to clear the whole farm store, not just the years it is about to sum, or the
    // old totals of these years would remain.
    for (int y = 11; y <= 30; ++y) {
        EXPECT_EQ(c.Standing(y).SoilC(), 0.0f) << y;
        EXPECT_EQ(c.Organic(y).LabilePool(0), 0.0f) << y;
    }
}

// Farm records are kept per year apart from the area stores. A year never set reads as zeros, and
// ClearFarmYears brings a set one back to that state.
TEST(Collector, FarmYears) {
    TDataCollector c;
    FarmYearRecord r;
    r.ErosionFact1 = 500;
    r.FarmErosion = 1234.5f;
    r.TreeEroded = {1, 2, 3};
    r.TreeDepth = 99;
    c.SetFarmYear(100, r);
    EXPECT_EQ(c.FarmYears(100).FarmErosion, 1234.5f);
    EXPECT_EQ(c.FarmYears(100).TreeEroded[2], 3.0f);
    EXPECT_EQ(c.FarmYears(99).FarmErosion, 0.0f);
    c.ClearFarmYears();
    EXPECT_EQ(c.FarmYears(100).TreeDepth, 0.0f);

    c.SetInputFileName("C:/data/Farm.xlsx");
    EXPECT_EQ(c.InputFileName(), "C:/data/Farm.xlsx");
}

// Years run from 0 to 100. The index of SetCycleYear runs from 0 to 2, that of SetMineralFlows
// only from 1 to 2, and there are two areas, 0 and 1.
TEST(Collector, YearsAndElementsOutOfRangeAreRefused) {
    TDataCollector c;
    TOutData& d = c.AreaData(0);
    EXPECT_THROW(d.SetAreaFraction(101, 0.5f), std::out_of_range);
    EXPECT_THROW(d.SetGrowth(-1, {}), std::out_of_range);
    EXPECT_THROW(d.SetCycleYear(101, 0, kNoIn, kNoDecomp), std::out_of_range);
    // The year is valid here and only the index is not, so both must be checked before LastYear is
    // moved.
    EXPECT_THROW(d.SetCycleYear(5, 3, kNoIn, kNoDecomp), std::out_of_range);
    EXPECT_THROW(d.SetMineralFlows(5, 0, {}, {}), std::out_of_range);
    EXPECT_THROW(d.SetMineralFlows(5, 3, {}, {}), std::out_of_range);
    EXPECT_THROW(d.SetErodedOrganic(5, 3, 1), std::out_of_range);
    EXPECT_THROW(c.SetFarmYear(101, {}), std::out_of_range);
    EXPECT_THROW((void)c.AreaData(2), std::out_of_range);
    // A refused call records nothing, not even its year.
    EXPECT_EQ(d.LastYear(), 0);
    // The highest year is still accepted.
    d.SetAreaFraction(100, 0.5f);
    EXPECT_EQ(d.AreaFraction(100), 0.5f);
}

// The farm totals are rounded after each area's share, tree area first; a
// negative value times a zero share adds -0 to +0 and leaves +0.
TEST(Collector, AggregateRoundsLikeClearingAndAddingEachAreaInTurn) {
    TDataCollector c;
    // The values mix inexact fractions, a tiny negative number, negative zero and a huge number,
    // so a different order of multiplying and adding is likely to show in the last bits. Year 6
    // wraps around to the first value.
    const float values[] = {0.1f, -3.7e-7f, 12345.678f, -0.0f, 1e30f, 7.0f};
    for (int y = 0; y <= 6; ++y) {
        const float v = values[y % 6];
        // Year 3 pairs the value -0.0 with a zero fraction, the case where the sign of zero could
        // go wrong.
        RecordArea(c.AreaData(0), y, y == 3 ? 0.0f : 0.3f, v);
        RecordArea(c.AreaData(1), y, 0.7f, -v * 1.1f);
    }
    c.Aggregate();

    TDataCollector expected;
    expected.AreaData(0) = c.AreaData(0);
    expected.AreaData(1) = c.AreaData(1);
    expected.Aggregate();  // for LastYear
    // Clear zeroes the totals but keeps LastYear, so the two shares are then added to clean zeros,
    // in the order in which Aggregate must add them.
    expected.Clear();
    expected.AddWeighted(c.AreaData(0));
    expected.AddWeighted(c.AreaData(1));
    for (int y = 0; y <= 6; ++y) {
        SCOPED_TRACE("year " + std::to_string(y));
        // The bits are compared because == would take -0 for +0 and hide a wrong sign.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(c.Standing(y).Values[i]),
                      std::bit_cast<std::uint32_t>(expected.Standing(y).Values[i]));
        for (std::size_t i = 0; i < c.Organic(y).Values.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(c.Organic(y).Values[i]),
                      std::bit_cast<std::uint32_t>(expected.Organic(y).Values[i]));
        for (std::size_t i = 0; i < c.Mineral(y).Values.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(c.Mineral(y).Values[i]),
                      std::bit_cast<std::uint32_t>(expected.Mineral(y).Values[i]));
        for (std::size_t i = 0; i < c.SoilProperties(y).Values.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(c.SoilProperties(y).Values[i]),
                      std::bit_cast<std::uint32_t>(expected.SoilProperties(y).Values[i]));
    }
}
