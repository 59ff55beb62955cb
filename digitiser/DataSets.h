#pragma once
// The data sets of the capture window. The user works on one set at a time,
// the current one: its name and values are those of the converter and its
// points' marks those of the mark book, so that every edit of the window
// (clicks, moves, deletions, curve extraction) works on it unchanged. The
// other sets wait here with their names, values and marks until the user
// switches to one of them. Each set keeps the colour it was given when it
// was made for as long as it lives, so that deleting a set recolours none of
// the others.

#include "Convert.h"
#include "Marks.h"

#include <string>
#include <vector>

namespace plotpick {

struct TDataSetEntry {
    std::string Name;
    std::vector<ValuePair> Values;
    std::vector<TMarkPlace> Marks;  // one per value, where its point lies on the picture
    int Colour = 0;                 // see SetLook
};

class TDataSets {
public:
    // Starts with one set: the one the converter and Marks hold.
    TDataSets(TConvert& Converter, TMarkBook& Marks);

    int Count() const { return static_cast<int>(Sets.size()); }
    int Current() const { return CurrentIndex; }
    // Every set in order, the current one as the converter and the marks
    // hold it now.
    std::vector<TDataSetEntry> All() const;
    // Every set's name and values, in order.
    std::vector<DataSet> AsDataSets() const;
    // Replaces every set (at least one); set Current goes into the converter
    // and the marks.
    void SetAll(std::vector<TDataSetEntry> NewSets, int Current);
    // One set again: the one the converter and the marks hold now, with the
    // first colour.
    void Reset();
    // Makes set Index the current one.
    void Switch(int Index);
    // A new empty set named Name, with the first colour that no other set
    // has, made the current one.
    void Add(const std::string& Name);
    // Deletes set Index, unless it is the only one; the set after it (or
    // else before it) becomes current when it was.
    void Remove(int Index);

    std::string Name(int Index) const;
    TSetLook Look(int Index) const;
    int PointCount(int Index) const;
    int TotalPoints() const;
    // The marks of the sets that are not current, to be drawn under the
    // current set's.
    std::vector<TMarkBook::TOtherSet> OtherMarks() const;
    // Converts the points of the sets that are not current again from their
    // places with the calibration in force; the number whose values changed.
    int ConvertAgain();

private:
    // Keeps the current set's points, from the converter and the marks.
    void Park();
    // Puts set Index into the converter and the marks and makes it current.
    void Load(int Index);

    TConvert& Converter;
    TMarkBook& Marks;
    // Sets[CurrentIndex] is out of date while it is current: the converter
    // and the marks hold that set.
    std::vector<TDataSetEntry> Sets;
    int CurrentIndex = 0;
};

}  // namespace plotpick
