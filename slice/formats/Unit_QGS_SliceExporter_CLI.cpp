#include "slice/formats/Unit_QGS_SliceExporter_CLI.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_SliceFile.h"

namespace {

constexpr int32_t MaxCoordinate = 65530;
constexpr int32_t MaxHeight = 65535;
constexpr int32_t PointsPerWrite = 32768;
constexpr double Pi = 3.14159265358979323846;

double DirectionAngle(double DX, double DY)
{
    const double len = std::sqrt(DX * DX + DY * DY);
    const double a = std::acos(std::clamp(DX / len, -1.0, 1.0));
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
        throw Exception(GetText("EXCEPTION_SLICECOMMANDER_PART_TOO_BIG"));
    }
    const int64_t r = PascalRound(v);
    if (r < 0 || r > AMax) {
        throw Exception(GetText("EXCEPTION_SLICECOMMANDER_PART_TOO_BIG"));
    }
    return static_cast<uint16_t>(r);
}

int32_t TQGS_SliceExporter_CLI::GetContourDirection(const TQGS_Slice& ASlice, const TQGS_SliceContour* AContour)
{
    if (!ASlice.IsContourClosed(AContour, 0.00005f)) {
        return 2;
    }
    const int32_t n = AContour->PointCount;
    auto P = [&](int32_t I) { return *ASlice.GetContourPoint(AContour, I); };
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int32_t i = 1; i < n; ++i) {
        const TQGS_SlicePoint p = P(i);
        if (p.x < P(minX).x) minX = i;
        if (p.x > P(maxX).x) maxX = i;
        if (p.y < P(minY).y) minY = i;
        if (p.y > P(maxY).y) maxY = i;
    }
    std::vector<int32_t> idx = {minX, maxX, minY, maxY};
    std::sort(idx.begin(), idx.end());
    idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
    if (idx.size() >= 3) {
        const TQGS_SlicePoint a = P(idx[0]), b = P(idx[1]), c = P(idx[2]);
        const double first = DirectionAngle(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
        const double second = DirectionAngle(static_cast<double>(c.x) - b.x, static_cast<double>(c.y) - b.y);
        return Wrapped(second - first) > 0 ? 1 : 0;
    }
    double sum = 0.0;
    bool havePrevious = false;
    double previous = 0.0;
    for (int32_t j = 1; j < n; ++j) {
        const TQGS_SlicePoint a = P(j - 1), b = P(j);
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

void TQGS_SliceExporter_CLI::ExportLayer(TQGS_SliceFile& ASliceFile, int32_t ALayerIndex, float AZ)
{
    TBufferedStreamWriter& out = Writer();
    TQGS_Slice slice;
    ASliceFile.LoadLayer(ALayerIndex, slice, true, nullptr, nullptr);
    // The short start command holds 16 bits; a wrapped height would put
    // the layer elsewhere.
    const uint16_t z = ToUnits(AZ, MaxHeight);
    const uint16_t start[2] = {CLI_CMD_LAYER_SHORT, z};
    out.WriteBuffer(start, 4);
    const int32_t hatches = slice.GetHatchCount();
    for (int32_t first = 0; first < hatches; first += HatchesPerBlock) {
        const int32_t n = std::min(HatchesPerBlock, hatches - first);
        const uint16_t head[3] = {CLI_CMD_HATCHES_SHORT, 1, static_cast<uint16_t>(n)};
        out.WriteBuffer(head, 6);
        for (int32_t j = 0; j < n; ++j) {
            const TQGS_SliceHatch& h = *slice.GetHatch(first + j);
            const uint16_t p[4] = {ToUnits(h.X1, MaxCoordinate), ToUnits(h.Y1, MaxCoordinate),
                                   ToUnits(h.X2, MaxCoordinate), ToUnits(h.Y2, MaxCoordinate)};
            out.WriteBuffer(p, 4);
            out.WriteBuffer(p + 2, 4);
        }
    }
    std::vector<uint16_t> buffer;
    for (int32_t c = 0; c < slice.GetContourCount(); ++c) {
        const TQGS_SliceContour* contour = slice.GetContour(c);
        const int32_t n = contour->PointCount;
        if (n > MaxContourPoints) {
            throw Exception("CLI only supports polylines of a complexity up to 65000 points!");
        }
        if (n == 0) {
            continue;
        }
        const uint16_t head[4] = {CLI_CMD_POLYLINE_SHORT, 1, static_cast<uint16_t>(GetContourDirection(slice, contour)),
                                  static_cast<uint16_t>(n)};
        out.WriteBuffer(head, 8);
        buffer.clear();
        for (int32_t j = 0; j < n; ++j) {
            const TQGS_SlicePoint& p = *slice.GetContourPoint(contour, j);
            buffer.push_back(ToUnits(p.x, MaxCoordinate));
            buffer.push_back(ToUnits(p.y, MaxCoordinate));
            if (static_cast<int32_t>(buffer.size()) == PointsPerWrite * 2) {
                out.WriteBuffer(buffer.data(), static_cast<int64_t>(buffer.size()) * 2);
                buffer.clear();
            }
        }
        out.WriteBuffer(buffer.data(), static_cast<int64_t>(buffer.size()) * 2);
    }
}

void TQGS_SliceExporter_CLI::FinishExport(TProgressHandler* /*AProgress*/)
{
    if (FWriter) {
        FWriter->Flush();
        FWriter.reset();
    }
}
