// A farm on the default site with a hedgerow land use: trees pruned for the
// crop, crop grain harvested, some manure and fertiliser.
#pragma once

#include <memory>

#include "model/UFarmMgr.h"
#include "model/UOutputRec.h"

namespace pkavra::testing {

struct Farm {
    TParameterStore Store;
    TDataCollector Collector;
    std::unique_ptr<TFarmMgr> Mgr = std::make_unique<TFarmMgr>(Store, Collector);

    Farm() { UseHedgerow(); }

    period_rec& Period(int p) { return Store.Periods[p]; }

    void UseHedgerow() {
        Store.FarmPars.NPeriods = 1;
        period_rec& p = Store.Periods[1];
        p.LandUse1 = 30;
        p.LandUse2 = 0.3f;
        p.LandUse3 = 0.7f;
        p.BaseNPP = {10000.0f, 9000.0f};
        p.Prunings[0][0] = 0.8f;
        p.Harvest[0][1] = 1.0f;
        p.Retained[0][2] = 0.6f;
        p.Harvest[1][1] = 0.9f;
        p.Losses[1][0] = 0.1f;
        p.AddFrac[1] = 1000.0f;
        p.AddFrac[3] = 50.0f;
        Store.FarmPars.InitBiomass = {{200.0f, 0.0f, 500.0f, 300.0f}};
    }

    void Run(int years) {
        Mgr->PrepareRun();
        Mgr->Run(years);
        Collector.Aggregate();
    }

    const TOutData& Tree() const { return Collector.AreaData(0); }
    const TOutData& Crop() const { return Collector.AreaData(1); }
};

}  // namespace pkavra::testing
