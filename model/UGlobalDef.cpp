/*
 * Gives a new parameter store its starting site texts and period values, and maps the workbook's
 * NLoss, PGains and PLoss cells onto the two mineral records by reference, so writing through them
 * changes the record.
 */
#include "UGlobalDef.h"

namespace pkavra {

TParameterStore::TParameterStore() {
    ResetSiteInfo();
    ResetPeriods();
    NCyclePars.Element = 1;
    PCyclePars.Element = 2;
}

void TParameterStore::ResetSiteInfo() {
    static constexpr const char* kGral[13] = {
        "none",        "No title",           "No source",       "No country",
        "No location", "No land-use system", "No tree species", "No crop species",
        "No soil class", "Unknown",          "No date",         "No date",
        ""};
    for (std::size_t r = 1; r <= 13; ++r) SiteInfo.Gral[r] = kGral[r - 1];
    for (std::size_t r = 1; r <= 7; ++r) SiteInfo.Env[r].clear();
}

void TParameterStore::ResetPeriods() {
    for (std::size_t p = 1; p <= MaxPeriods; ++p) {
        period_rec fresh;
        // Carried over because the assignment below replaces the whole record and would set it to
        // 0.
        fresh.BaseNPP = Periods[p].BaseNPP;  // not part of the reset
        Periods[p] = fresh;
    }
}

void TParameterStore::ResetFarmPars(farm_rec& r) {
    r.OrgAds = {{0.5f, 10.0f, 100.0f}};
    r.FertAds = {};
    r.Transfers = {};
    r.NPeriods = 1;
    r.InitBiomass = {};
}

// Rates of the nitrogen record: NLoss[2][1], NLoss[1][1], NLoss[1][2], NLoss[2][2].
float& TParameterStore::NLoss(int r, int c) {
    // The slots are 1-based: NLoss(2, 1) takes kSlot[1][0] = 1, hence Rates[1].
    static constexpr int kSlot[2][2] = {{2, 3}, {1, 4}};
    return NCyclePars.Rates[kSlot[r - 1][c - 1]];
}

float& TParameterStore::PGains(int r) {
    return r == 1 ? PCyclePars.Rates[1] : PCyclePars.Gains;
}

// Shifted by one because Rates[1] holds PGains(1): PLoss(2) is Rates[3].
float& TParameterStore::PLoss(int c) { return PCyclePars.Rates[c + 1]; }

}  // namespace pkavra
