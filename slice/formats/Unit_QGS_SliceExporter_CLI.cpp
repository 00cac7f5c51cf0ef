#include "slice/formats/Unit_QGS_SliceExporter_CLI.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_SliceExportCoding.h"
#include "slice/model/Unit_QGS_SliceFile.h"

namespace {

constexpr int32_t MaxCoordinate = 65530;
constexpr int32_t MaxHeight = 65535;
constexpr int32_t PointsPerWrite = 32768;
constexpr double Pi = 3.14159265358979323846;
// -0.5 itself rounds to 0 (half to even) and is taken.
const double BelowMinusHalf = std::nextafter(-0.5, -1.0);

// acos at the cosines of the axis directions, from the library itself.
const double AcosPlusOne = std::acos(1.0);
const double AcosMinusOne = std::acos(-1.0);
const double AcosPlusZero = std::acos(0.0);
const double AcosMinusZero = std::acos(-0.0);

double DirectionAngle(double DX, double DY)
{
    // Support and border contours are mostly steps along an axis, and
    // there the cosine is exact without the root and the division: where
    // the square neither overflows nor leaves the normal range, its root
    // is the absolute value, so DX over the length is +-1 when DY is 0,
    // and +-0 (DX's sign) when DX is 0. The angle is acos's own value
    // there. Differences of singles always lie within these bounds.
    const auto plain = [](double V) { return std::fabs(V) >= 1e-150 && std::fabs(V) <= 1e150; };
    double a;
    if (DY == 0.0 && plain(DX)) {
        a = DX > 0 ? AcosPlusOne : AcosMinusOne;
    } else if (DX == 0.0 && plain(DY)) {
        a = std::signbit(DX) ? AcosMinusZero : AcosPlusZero;
    } else {
        const double len = std::sqrt(DX * DX + DY * DY);
        a = std::acos(std::clamp(DX / len, -1.0, 1.0));
    }
    return DY > 0 ? a : -a;
}

// Into [-pi, pi).
double Wrapped(double D)
{
    if (D < -Pi) D += 2 * Pi;
    if (!(D < Pi)) D -= 2 * Pi;
    return D;
}

} // namespace

TQGS_SliceExporter_CLI::TQGS_SliceExporter_CLI(TStream* AStream, bool AOwnsStream, int32_t ALayerCount,
                                               float AUnits)
    : FStream(AStream), FOwnsStream(AOwnsStream), FLayerCount(ALayerCount), FUnits(AUnits)
{
    FWriter = std::make_unique<TBufferedStreamWriter>(*FStream, 65536);
    FWriter->WriteString("$$HEADERSTART\n$$BINARY\n$$UNITS/" + FloatToStrF(AUnits, ffFixed, 15, 6) +
                         "\n$$HEADEREND");
}

TQGS_SliceExporter_CLI::~TQGS_SliceExporter_CLI()
{
    FWriter.reset();
    if (FOwnsStream) {
        delete FStream;
    }
}

TBufferedStreamWriter& TQGS_SliceExporter_CLI::Writer()
{
    if (!FWriter) {
        throw Exception("CLI export already finished");
    }
    return *FWriter;
}

uint16_t TQGS_SliceExporter_CLI::ToUnits(float AValue, int32_t AMax) const
{
    const double v = static_cast<double>(AValue) / static_cast<double>(FUnits);
    if (!(v > -1.0 && v < AMax + 1.0)) {
        ThrowPartTooBig();
    }
    const int64_t r = RoundHalfEvenInRange(v);
    if (r < 0 || r > AMax) {
        ThrowPartTooBig();
    }
    return static_cast<uint16_t>(r);
}

namespace {

// The direction rule on a contour's points gathered in one array.
int32_t DirectionOfPoints(const TQGS_SlicePoint* P, int32_t N)
{
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    float loX = P[0].x, hiX = P[0].x, loY = P[0].y, hiY = P[0].y;
    for (int32_t i = 1; i < N; ++i) {
        const TQGS_SlicePoint p = P[i];
        if (p.x < loX) { minX = i; loX = p.x; }
        if (p.x > hiX) { maxX = i; hiX = p.x; }
        if (p.y < loY) { minY = i; loY = p.y; }
        if (p.y > hiY) { maxY = i; hiY = p.y; }
    }
    int32_t idx[4] = {minX, maxX, minY, maxY};
    std::sort(idx, idx + 4);
    const int32_t distinct = static_cast<int32_t>(std::unique(idx, idx + 4) - idx);
    if (distinct >= 3) {
        const TQGS_SlicePoint a = P[idx[0]], b = P[idx[1]], c = P[idx[2]];
        const double dx1 = static_cast<double>(b.x) - a.x, dy1 = static_cast<double>(b.y) - a.y;
        const double dx2 = static_cast<double>(c.x) - b.x, dy2 = static_cast<double>(c.y) - b.y;
        // The wrapped difference of the two step angles is the turn from
        // the first step to the second, so its sign is the cross product's.
        // The angles from acos are off by less than 1e-7 (most near an
        // axis, where acos is steep); a turn whose sine is above 1e-5 lies
        // that far from 0 and from pi, so the angles give the same sign,
        // and two acos per contour are saved. Sums of absolute values
        // bound the lengths from above; overflow, products below the
        // normal range and NaN fail the test and take the angles.
        const double cross = dx1 * dy2 - dy1 * dx2;
        const double bound = (std::fabs(dx1) + std::fabs(dy1)) * (std::fabs(dx2) + std::fabs(dy2));
        if (bound > 1e-280 && std::fabs(cross) > 1e-5 * bound) {
            return cross > 0 ? 1 : 0;
        }
        const double first = DirectionAngle(dx1, dy1);
        const double second = DirectionAngle(dx2, dy2);
        return Wrapped(second - first) > 0 ? 1 : 0;
    }
    double sum = 0.0;
    bool havePrevious = false;
    double previous = 0.0;
    for (int32_t j = 1; j < N; ++j) {
        const TQGS_SlicePoint a = P[j - 1], b = P[j];
        const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
        if (dx == 0.0 && dy == 0.0) {
            continue;
        }
        const double angle = DirectionAngle(dx, dy);
        if (havePrevious) {
            sum += Wrapped(angle - previous);
        }
        previous = angle;
        havePrevious = true;
    }
    return sum > 0 ? 1 : 0;
}

void GatherPoints(const TQGS_Slice& ASlice, const TQGS_SliceContour* AContour, std::vector<TQGS_SlicePoint>& AOut)
{
    AOut.clear();
    AOut.reserve(static_cast<size_t>(AContour->PointCount));
    ForEachContourRun(ASlice, AContour,
                      [&](const TQGS_SlicePoint* P, int32_t Count) { AOut.insert(AOut.end(), P, P + Count); });
}

// The contour's points as one array: in place when they lie within one
// point block (nearly always), else gathered into AStore.
const TQGS_SlicePoint* ContourPoints(const TQGS_Slice& ASlice, const TQGS_SliceContour* AContour,
                                     std::vector<TQGS_SlicePoint>& AStore)
{
    const int32_t n = AContour->PointCount;
    if (AContour->FirstIndex % TQGS_Slice::PointsPerBlock + n <= TQGS_Slice::PointsPerBlock) {
        return ASlice.GetContourPoint(AContour, 0);
    }
    GatherPoints(ASlice, AContour, AStore);
    return AStore.data();
}

// IsContourClosed on the array: the same distance, the same test.
bool ClosedWithin(const TQGS_SlicePoint* P, int32_t N, float Tolerance)
{
    const double dx = static_cast<double>(P[N - 1].x) - P[0].x;
    const double dy = static_cast<double>(P[N - 1].y) - P[0].y;
    return std::sqrt(dx * dx + dy * dy) < Tolerance;
}

} // namespace

double TQGS_SliceExporter_CLI::GetDirectionAngle(double DX, double DY)
{
    return DirectionAngle(DX, DY);
}

int32_t TQGS_SliceExporter_CLI::GetContourDirection(const TQGS_Slice& ASlice, const TQGS_SliceContour* AContour)
{
    if (!ASlice.IsContourClosed(AContour, 0.00005f)) {
        return 2;
    }
    std::vector<TQGS_SlicePoint> points;
    GatherPoints(ASlice, AContour, points);
    return DirectionOfPoints(points.data(), AContour->PointCount);
}

void TQGS_SliceExporter_CLI::ExportLayer(TQGS_SliceFile& ASliceFile, int32_t ALayerIndex, float AZ)
{
    Writer();
    TQGS_Slice slice;
    ASliceFile.LoadLayer(ALayerIndex, slice, true, nullptr, nullptr);
    ExportSlice(slice, AZ);
}

template <typename TOut>
void TQGS_SliceExporter_CLI::WriteLayer(TOut& out, const TQGS_Slice& ASlice, float AZ, std::vector<uint16_t>& ABuffer,
                                        std::vector<TQGS_SlicePoint>& APoints) const
{
    // The short start command holds 16 bits; a wrapped height would put
    // the layer elsewhere.
    const uint16_t z = ToUnits(AZ, MaxHeight);
    const uint16_t start[2] = {CLI_CMD_LAYER_SHORT, z};
    out.WriteBuffer(start, 4);
    const int32_t hatches = ASlice.GetHatchCount();
    for (int32_t first = 0; first < hatches; first += HatchesPerBlock) {
        const int32_t n = std::min(HatchesPerBlock, hatches - first);
        const uint16_t head[3] = {CLI_CMD_HATCHES_SHORT, 1, static_cast<uint16_t>(n)};
        out.WriteBuffer(head, 6);
        for (int32_t j = 0; j < n; ++j) {
            const TQGS_SliceHatch& h = *ASlice.GetHatch(first + j);
            const uint16_t p[4] = {ToUnits(h.X1, MaxCoordinate), ToUnits(h.Y1, MaxCoordinate),
                                   ToUnits(h.X2, MaxCoordinate), ToUnits(h.Y2, MaxCoordinate)};
            out.WriteBuffer(p, 4);
            out.WriteBuffer(p + 2, 4);
        }
    }
    for (int32_t c = 0; c < ASlice.GetContourCount(); ++c) {
        const TQGS_SliceContour* contour = ASlice.GetContour(c);
        const int32_t n = contour->PointCount;
        if (n > MaxContourPoints) {
            throw Exception("CLI only supports polylines of a complexity up to 65000 points!");
        }
        if (n == 0) {
            continue;
        }
        const TQGS_SlicePoint* points = ContourPoints(ASlice, contour, APoints);
        const int32_t direction = ClosedWithin(points, n, 0.00005f) ? DirectionOfPoints(points, n) : 2;
        const uint16_t head[4] = {CLI_CMD_POLYLINE_SHORT, 1, static_cast<uint16_t>(direction),
                                  static_cast<uint16_t>(n)};
        out.WriteBuffer(head, 8);
        // Grown only, never refilled with zeros for a shorter contour.
        const size_t need = static_cast<size_t>(std::min(n, PointsPerWrite)) * 2;
        if (ABuffer.size() < need) {
            ABuffer.resize(need);
        }
        for (int32_t first = 0; first < n; first += PointsPerWrite) {
            const int32_t k = std::min(PointsPerWrite, n - first);
            uint16_t* q = ABuffer.data();
            // The values ToUnits takes: those rounding into 0 .. maximum
            // (an even maximum keeps its half).
            TPointRounder rounder(static_cast<double>(FUnits), BelowMinusHalf, MaxCoordinate + 0.5);
            for (int32_t j = 0; j < k; ++j, q += 2)
                rounder.Round(points[first + j], q);
            if (!rounder.Ok()) {
                ThrowPartTooBig();
            }
            out.WriteBuffer(ABuffer.data(), static_cast<int64_t>(k) * 4);
        }
    }
}

void TQGS_SliceExporter_CLI::ExportSlice(const TQGS_Slice& ASlice, float AZ)
{
    WriteLayer(Writer(), ASlice, AZ, FBuffer, FPoints);
}

size_t TQGS_SliceExporter_CLI::EncodeSlice(const TQGS_Slice& ASlice, float AZ, std::vector<char>& ABuffer) const
{
    // Scratch of each encoding thread, kept from layer to layer.
    thread_local std::vector<uint16_t> buffer;
    thread_local std::vector<TQGS_SlicePoint> points;
    TEncodedLayerBytes out(ABuffer);
    WriteLayer(out, ASlice, AZ, buffer, points);
    return out.Used();
}

void TQGS_SliceExporter_CLI::ExportEncoded(const char* ABytes, size_t ALength, float /*AZ*/)
{
    Writer().WriteBuffer(ABytes, static_cast<int64_t>(ALength));
}

void TQGS_SliceExporter_CLI::FinishExport(TProgressHandler* /*AProgress*/)
{
    if (FWriter) {
        FWriter->Flush();
        FWriter.reset();
    }
}
