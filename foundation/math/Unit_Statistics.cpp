/*
 * Gathers running sums from which mean and deviation are derived without keeping the values.
 * AddValue leaves Mean and StdDev untouched, so Compute must run before they are read.
 */
#include "foundation/math/Unit_Statistics.h"

#include <cmath>

#include "foundation/math/Unit_XmlNode.h"

void TSimpleStat::Clear()
{
    *this = TSimpleStat();
}

void TSimpleStat::AddValue(double X)
{
    // The first value replaces the initial zeros, which would otherwise pass for real extremes.
    if (Max < X || Count == 0) {
        Max = X;
    }
    if (Min > X || Count == 0) {
        Min = X;
    }
    ++Count;
    Sum += X;
    SumSquared += X * X;
}

void TSimpleStat::Compute()
{
    if (Count <= 0) {
        Clear();
        return;
    }
    double n = Count;
    // Mean square minus squared mean: for 1, 2, 3 it is (14 - 36 / 3) / 3 = 0.667, a deviation of
    // about 0.816.
    double variance = (SumSquared - Sum * Sum / n) / n;
    // Rounding can leave the variance slightly below zero.
    StdDev = variance >= 0.0 ? std::sqrt(variance) : 0.0;
    Mean = Sum / n;
}

void TSimpleStat::SaveToXML(TXMLNode& Node) const
{
    Node.SetIntValue("count", Count);
    Node.SetFloatValue("min", Min);
    Node.SetFloatValue("max", Max);
    Node.SetFloatValue("sum", Sum);
    Node.SetFloatValue("sumsquared", SumSquared);
}

void TSimpleStat::LoadFromXML(const TXMLNode& Node)
{
    Count = Node.GetIntValue("count");
    Min = Node.GetFloatValue("min");
    Max = Node.GetFloatValue("max");
    Sum = Node.GetFloatValue("sum");
    SumSquared = Node.GetFloatValue("sumsquared");
    Compute();
}
