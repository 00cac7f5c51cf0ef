#pragma once
// A running statistic of a stream of values: count, minimum, maximum, sum
// and sum of squares, with mean and (population) standard deviation derived
// by Compute. The XML form holds the five gathered fields only.

#include <cstdint>

class TXMLNode;

class TSimpleStat {
public:
    TSimpleStat() = default;

    void Clear();
    void AddValue(double X);
    // Derives Mean and StdDev; a statistic without values is cleared.
    void Compute();
    // Children "count", "min", "max", "sum", "sumsquared", each overwritten
    // when present.
    void SaveToXML(TXMLNode& Node) const;
    // Reads the five children (a missing or unreadable one raises the tree's
    // error, keeping the fields read before it), then Compute.
    void LoadFromXML(const TXMLNode& Node);

    int32_t Count = 0;
    double Min = 0.0;
    double Max = 0.0;
    double Sum = 0.0;
    double SumSquared = 0.0;
    double Mean = 0.0;
    double StdDev = 0.0;
};
