/*
 * Keeps several data sets while the converter and the mark book hold the one being edited.
 * Changing the current set is always a store followed by a load: Park copies the live data into
 * its entry, and Load copies another entry out and empties it. Readers must therefore take the
 * current set from the converter and the marks, and the others from the list.
 */
#include "DataSets.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

namespace plotpick {

TDataSets::TDataSets(TConvert& Converter, TMarkBook& Marks) : Converter(Converter), Marks(Marks), Sets(1) {}

std::vector<TDataSetEntry> TDataSets::All() const {
    std::vector<TDataSetEntry> all = Sets;
    TDataSetEntry& current = all[static_cast<std::size_t>(CurrentIndex)];
    current.Name = Converter.DataName;
    current.Values = Converter.Points();
    current.Marks = Marks.Points;
    return all;
}

std::vector<DataSet> TDataSets::AsDataSets() const {
    std::vector<DataSet> sets;
    for (TDataSetEntry& e : All()) {
        sets.push_back({std::move(e.Name), std::move(e.Values)});
    }
    return sets;
}

void TDataSets::SetAll(std::vector<TDataSetEntry> NewSets, int Current) {
    if (NewSets.empty()) {
        NewSets.emplace_back();
        NewSets.back().Name = "No Name";
    }
    Sets = std::move(NewSets);
    // There is no Park first: the points held until now belong to the sets being replaced and are
    // dropped.
    Load(std::clamp(Current, 0, Count() - 1));
}

void TDataSets::Reset() {
    // Only the list is reset. The converter and the marks are not touched, so what they hold
    // becomes the single set.
    Sets.assign(1, TDataSetEntry{});
    CurrentIndex = 0;
}

void TDataSets::Switch(int Index) {
    if (Index < 0 || Index >= Count() || Index == CurrentIndex) {
        return;
    }
    // Load overwrites the converter and the marks, so edits not parked by then would be lost.
    Park();
    Load(Index);
}

void TDataSets::Add(const std::string& Name) {
    Park();
    int colour = 0;
    // Colours freed by a removal are used again: with 0, 1 and 3 taken, the new set gets 2.
    while (std::any_of(Sets.begin(), Sets.end(), [colour](const TDataSetEntry& e) { return e.Colour == colour; })) {
        ++colour;
    }
    TDataSetEntry set;
    set.Name = Name;
    set.Colour = colour;
    Sets.push_back(std::move(set));
    Load(Count() - 1);
}

void TDataSets::Remove(int Index) {
    if (Count() < 2 || Index < 0 || Index >= Count()) {
        return;
    }
    Park();
    Sets.erase(Sets.begin() + Index);
    // Count is already one less here. With three sets and set 2 current, removing set 0 or set 2
    // makes 1 current; removing set 1 while it is current keeps index 1, now the set after it.
    const int current = CurrentIndex > Index || CurrentIndex == Count() ? CurrentIndex - 1 : CurrentIndex;
    Load(current);
}

std::string TDataSets::Name(int Index) const {
    return Index == CurrentIndex ? Converter.DataName : Sets[static_cast<std::size_t>(Index)].Name;
}

// Needs no case for the current set, as Park and Load leave Colour in the entry.
TSetLook TDataSets::Look(int Index) const { return SetLook(Sets[static_cast<std::size_t>(Index)].Colour); }

int TDataSets::PointCount(int Index) const {
    return Index == CurrentIndex ? Converter.Count : static_cast<int>(Sets[static_cast<std::size_t>(Index)].Values.size());
}

int TDataSets::TotalPoints() const {
    int total = 0;
    for (int i = 0; i < Count(); ++i) {
        total += PointCount(i);
    }
    return total;
}

std::vector<TMarkBook::TOtherSet> TDataSets::OtherMarks() const {
    std::vector<TMarkBook::TOtherSet> others;
    for (int i = 0; i < Count(); ++i) {
        if (i != CurrentIndex) {
            // The pointers lead into Sets, so the result must not be used after sets are added,
            // removed or replaced.
            others.push_back({&Sets[static_cast<std::size_t>(i)].Marks, Look(i)});
        }
    }
    return others;
}

int TDataSets::ConvertAgain() {
    int changed = 0;
    for (int i = 0; i < Count(); ++i) {
        if (i == CurrentIndex) {
            continue;
        }
        TDataSetEntry& set = Sets[static_cast<std::size_t>(i)];
        for (std::size_t k = 0; k < set.Values.size() && k < set.Marks.size(); ++k) {
            const TMarkPlace& m = set.Marks[k];
            const QPointF place = m.Exact ? *m.Exact : QPointF(m.At);
            const ValuePair v = Converter.ConvertAt(place.x(), place.y());
            ValuePair& kept = set.Values[k];
            // Comparing bits makes a NaN equal to the same NaN, which != would count as a change
            // on every call.
            if (std::bit_cast<std::uint64_t>(v.X) != std::bit_cast<std::uint64_t>(kept.X) ||
                std::bit_cast<std::uint64_t>(v.Y) != std::bit_cast<std::uint64_t>(kept.Y)) {
                kept = v;
                ++changed;
            }
        }
    }
    return changed;
}

void TDataSets::Park() {
    TDataSetEntry& current = Sets[static_cast<std::size_t>(CurrentIndex)];
    current.Name = Converter.DataName;
    current.Values = Converter.Points();
    current.Marks = Marks.Points;
}

void TDataSets::Load(int Index) {
    // The set that was current must be parked or given up before this, even when Index is the
    // same, because its entry is empty.
    CurrentIndex = Index;
    TDataSetEntry& set = Sets[static_cast<std::size_t>(Index)];
    Converter.SetName(set.Name);
    Converter.SetPoints(set.Values);
    Marks.Points = set.Marks;
    // Out of date from now on; kept short.
    set.Values.clear();
    set.Marks.clear();
}

}  // namespace plotpick
