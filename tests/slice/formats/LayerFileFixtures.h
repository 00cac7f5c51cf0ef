/*
 * Builds whole CLF and SLM files in memory from plain lists of layers and returns their bytes.
 * Both writers work through one TLFFormatWriter on one memory stream, note the stream position at
 * which each layer begins, and put those positions into a table after the layers, so the layers
 * have to be written first. SLM also gets the table's own position patched back into its header
 * and then a checksum near its end, in that order. A defect value and the other options bend
 * single spots of this path and leave the rest as it is.
 */
#pragma once
// CLF and SLM files written with the layer-file writer from their entry
// ids, for the reader tests, the fuzz seeds and the benchmark. A defect
// switch puts exactly one fault into the file.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "slice/formats/Unit_LFFormat.h"

namespace lffixture {

using TPoints = std::vector<std::pair<float, float>>;

// ---- CLF --------------------------------------------------------------------------

struct TCLFPolygon {
    int Format = 0; // 0 closed, 1 open, 2 hatches
    TPoints Points;
};
struct TCLFLayer {
    float Z = 0;
    std::vector<TCLFPolygon> Polygons;
};

// WriteCLF checks a value where the entry concerned is written. Faults of layers strike the first
// layer, those of polygons its first polygon, so with no layers they change nothing; faults of
// model entries repeat in every model, and BoxEntry touches the header's box but no model's.
enum class ECLFDefect {
    None,
    HeaderFirstId,
    Identifier,
    Version,
    VersionEntry,
    LayerNumberEntry,
    LayerNumberHuge,
    BoxEntry,
    ModelIdEntry,
    ModelNamePastModel,
    ThicknessEntry,
    ModelWithoutId,
    ZLevelEntry,
    SeekEntry,
    LayerSection,
    PointCountEntry,
    DuplicatePoints,
    PointSectionLength,
    PointSectionPastLayer,
    PolygonType,
    PolygonFormat,
    PolygonCount,
    TooManyPoints,
    NoEndEntry,
    NoLayerCount,
    PointsBeforeCount,
};

struct TCLFOptions {
    ECLFDefect Defect = ECLFDefect::None;
    // Layers declared in the header (the layer list's size when negative).
    int64_t DeclaredLayers = -1;
    // Each pair becomes one model entry; an empty list gives a single model 1 whose box starts at
    // -1.
    std::vector<std::pair<int32_t, float>> ModelBoxMinX; // model id, min x of its box
};

// Only the first of the six floats varies. They make 24 bytes, and Extra appends zeros behind them
// inside the entry, so Extra = 1 gives 28.
inline void WriteBox(TLFFormatWriter& w, int32_t Id, float MinX, int Extra = 0)
{
    TLFEntryHeader h;
    w.BeginEntry(Id, h);
    const float v[6] = {MinX, -2, 0, 10, 20, 3};
    for (float f : v) {
        w.WriteRaw32(f);
    }
    for (int i = 0; i < Extra; ++i) {
        w.WriteRaw32(0.0f);
    }
    w.EndEntry(h);
}

// The extra zero byte lies inside the entry, so the number ends one byte before the entry does.
// The entry header is local, which lets callers use this while entries of their own are open.
inline void WriteNumberEntry(TLFFormatWriter& w, int32_t Id, uint64_t v, bool ExtraByte = false)
{
    TLFEntryHeader h;
    w.BeginEntry(Id, h);
    w.WriteNumber(v);
    if (ExtraByte) {
        w.WriteByteNumber(0);
    }
    w.EndEntry(h);
}

inline std::vector<uint8_t> WriteCLF(const std::vector<TCLFLayer>& Layers, const TCLFOptions& O = {})
{
    using D = ECLFDefect;
    const D d = O.Defect;
    TMemoryStream s;
    TLFFormatWriter w(&s);
    TLFEntryHeader h, e;

    w.BeginEntry(0, h);
    if (d == D::HeaderFirstId) {
        w.WriteStringEntry(5, "Arcam Layer File");
    } else {
        w.WriteStringEntry(0, d == D::Identifier ? "Arcam Layer Fil" : "Arcam Layer File");
    }
    w.BeginEntry(1, e);
    w.WriteNumber(d == D::Version ? 2 : 1);
    w.WriteNumber(7);
    if (d == D::VersionEntry) {
        w.WriteNumber(0);
    }
    w.EndEntry(e);
    if (d != D::NoLayerCount) {
        // LayerNumberHuge wins over DeclaredLayers, which wins over the list's size. The header
        // can thus disagree with the layers written: DeclaredLayers = 5 with two layers still
        // writes 5.
        const uint64_t n = d == D::LayerNumberHuge ? 0x7FFFFFFFu
                           : O.DeclaredLayers >= 0 ? static_cast<uint64_t>(O.DeclaredLayers)
                                                   : Layers.size();
        WriteNumberEntry(w, 2, n, d == D::LayerNumberEntry);
    }
    WriteBox(w, 3, -1.0f, d == D::BoxEntry ? 1 : 0);
    std::vector<std::pair<int32_t, float>> models = O.ModelBoxMinX;
    if (models.empty()) {
        models.push_back({1, -1.0f});
    }
    for (const auto& [id, minx] : models) {
        TLFEntryHeader m;
        w.BeginEntry(4, m);
        if (d != D::ModelWithoutId) {
            WriteNumberEntry(w, 0, static_cast<uint64_t>(id), d == D::ModelIdEntry);
        }
        w.BeginEntry(1, e);
        w.WriteWideStringBytes("Model " + std::to_string(id));
        w.EndEntry(e);
        WriteBox(w, 2, minx);
        w.BeginEntry(3, e);
        w.WriteRaw32(0.05f);
        if (d == D::ThicknessEntry) {
            w.WriteRaw32(0.05f);
        }
        w.EndEntry(e);
        w.BeginEntry(5, e); // passed over
        w.WriteNumber(3);
        w.EndEntry(e);
        w.BeginEntry(6, e);
        w.WriteWideStringBytes("extra");
        w.EndEntry(e);
        if (d == D::ModelNamePastModel) {
            // A name whose length reaches beyond the model entry.
            w.WriteByteNumber(1);
            w.WriteNumber(200);
            w.WriteWideStringBytes("x");
        }
        w.EndEntry(m);
    }
    WriteNumberEntry(w, 9, 1234); // an unknown header entry, passed over
    w.EndEntry(h);

    std::vector<int64_t> seeks;
    for (size_t li = 0; li < Layers.size(); ++li) {
        // Taken before BeginEntry, so it points at the start of the layer's entry and not at its
        // content; the descriptions further down use it by index.
        seeks.push_back(s.GetPosition());
        const bool first = li == 0;
        TLFEntryHeader l;
        w.BeginEntry(first && d == D::LayerSection ? 4 : 2, l);
        int64_t points = 0;
        for (const TCLFPolygon& p : Layers[li].Polygons) {
            points += static_cast<int64_t>(p.Points.size());
        }
        // All polygons of the layer share this one section, their points in list order. The
        // polygon entries carry counts but no offsets, so they have to follow the same order for a
        // reader to cut the section up.
        auto writePoints = [&](int64_t lengthExtra) {
            TLFEntryHeader ps;
            // The length is written by hand and claims 16 bytes more than the points take: for 5
            // points 56 instead of 40. No entry is opened here, so the matching EndEntry is left
            // out too.
            if (first && d == D::PointSectionPastLayer) {
                w.WriteByteNumber(3);
                w.WriteNumber(static_cast<uint64_t>(points * 8 + 16)); // 16 bytes beyond the layer
            } else {
                w.BeginEntry(3, ps);
            }
            for (const TCLFPolygon& p : Layers[li].Polygons) {
                for (const auto& [x, y] : p.Points) {
                    w.WriteRaw32(x);
                    w.WriteRaw32(y);
                }
            }
            for (int64_t i = 0; i < lengthExtra; ++i) {
                w.WriteByteNumber(0);
            }
            if (!(first && d == D::PointSectionPastLayer)) {
                w.EndEntry(ps);
            }
        };
        if (first && d == D::PointsBeforeCount) {
            writePoints(0);
        }
        WriteNumberEntry(w, 1, static_cast<uint64_t>(points),
                         first && d == D::PointCountEntry);
        if (!(first && d == D::PointsBeforeCount)) {
            // PointSectionLength adds 8 zero bytes, the size of one point: 5 counted points then
            // have 48 bytes instead of 40.
            writePoints(first && d == D::PointSectionLength ? 8 : 0);
        }
        if (first && d == D::DuplicatePoints) {
            writePoints(0);
        }
        TLFEntryHeader g;
        w.BeginEntry(2, g);
        for (size_t pi = 0; pi < Layers[li].Polygons.size(); ++pi) {
            const TCLFPolygon& p = Layers[li].Polygons[pi];
            const bool firstPoly = first && pi == 0;
            TLFEntryHeader pe;
            w.BeginEntry(2, pe);
            WriteNumberEntry(w, 0, 4, firstPoly && d == D::PolygonType);
            WriteNumberEntry(w, 1, static_cast<uint64_t>(p.Format), firstPoly && d == D::PolygonFormat);
            // A first polygon of 5 points claims 1005 under TooManyPoints, while the layer's count
            // and point section keep the true number.
            WriteNumberEntry(w, 3, p.Points.size() + (firstPoly && d == D::TooManyPoints ? 1000 : 0),
                             firstPoly && d == D::PolygonCount);
            w.EndEntry(pe);
        }
        w.EndEntry(g);
        w.EndEntry(l);
    }

    // The descriptions pair each height with the position kept in seeks, in layer order. The layer
    // sections hold no height of their own, so a reader gets Z from here alone.
    w.BeginEntry(1, h);
    WriteNumberEntry(w, 7, 0); // not a description
    for (size_t li = 0; li < Layers.size(); ++li) {
        TLFEntryHeader desc;
        w.BeginEntry(0, desc);
        w.BeginEntry(0, e);
        w.WriteRaw32(Layers[li].Z);
        if (li == 0 && d == D::ZLevelEntry) {
            w.WriteRaw32(0.0f);
        }
        w.EndEntry(e);
        WriteNumberEntry(w, 1, static_cast<uint64_t>(seeks[li]), li == 0 && d == D::SeekEntry);
        w.EndEntry(desc);
    }
    w.EndEntry(h);
    if (d != D::NoEndEntry) {
        WriteNumberEntry(w, 3, 0);
    }
    return s.Data();
}

// The CRC-32 of IEEE 802.3 bit by bit (reflected 0xEDB88320, all-ones start
// and final XOR): written apart from zlib, so the reader's checksum is
// checked against a second implementation.
inline uint32_t Crc32(const std::vector<uint8_t>& Bytes)
{
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : Bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) {
            // 0 - 1 in unsigned arithmetic is all ones and 0 - 0 is zero, so the polynomial is
            // applied just when the bit shifted out was 1: c = 3 becomes 1 ^ 0xEDB88320 =
            // 0xEDB88321.
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
    }
    // With no bytes the result is 0, as start value and final XOR cancel.
    return c ^ 0xFFFFFFFFu;
}

// ---- SLM --------------------------------------------------------------------------

struct TSLMLayer {
    int64_t Height = 0; // in z units
    std::vector<TPoints> Polygons;
    std::vector<TPoints> Hatches;        // pairs of points
    std::vector<TPoints> PointSequences;
    bool Described = true;
};

// The three coordinate faults strike every item of their kind in layer DefectLayer, and do nothing
// if that layer or kind is absent. LayerZEntry and LayerSeekEntry strike the first description;
// the others belong to the header or to the checksum entry.
enum class ESLMDefect {
    None,
    HeaderFirstId,
    Identifier,
    Version,
    VersionEntry,
    ZUnitEntry,
    ZUnitZero,
    SeekTableEntry,
    NoSeekTablePosition,
    ModelIdEntry,
    ModelNamePastModel,
    TopSliceEntry,
    TopSliceHuge,
    BuildStyleIdEntry,
    LaserFocusEntry,
    LaserPowerEntry,
    LaserSpeedEntry,
    PointDistanceEntry,
    ExposureTimeEntry,
    ExtraValueEntry,
    LayerZEntry,
    LayerSeekEntry,
    PolygonCoordinates,
    HatchCoordinates,
    PointSequenceCoordinates,
    CrcSection,
    NoChecksum,
};

struct TSLMOptions {
    ESLMDefect Defect = ESLMDefect::None;
    int64_t ZUnit = 1000;
    // False leaves the entry out, and ZUnitZero and ZUnitEntry then have no effect; WriteTopSlice
    // does the same to the two TopSlice faults.
    bool WriteZUnit = true;
    int64_t TopSlice = -1; // the layer list's size when negative
    bool WriteTopSlice = true;
    std::string Identifier = "SLM-Layerfile";
    // Defect in layer DefectLayer only (polygon/hatch/point coordinates).
    size_t DefectLayer = 0;
    std::vector<uint8_t> Trailer; // bytes after the checksum entry
};

inline std::vector<uint8_t> WriteSLM(const std::vector<TSLMLayer>& Layers, const TSLMOptions& O = {})
{
    using D = ESLMDefect;
    const D d = O.Defect;
    TMemoryStream s;
    TLFFormatWriter w(&s);
    TLFEntryHeader h, e;
    int64_t seekTablePlaceholder = -1;

    w.BeginEntry(1, h);
    w.WriteStringEntry(d == D::HeaderFirstId ? 3 : 2, d == D::Identifier ? "SLM_Layerfile" : O.Identifier);
    w.BeginEntry(3, e);
    w.WriteNumber(d == D::Version ? 2 : 1);
    w.WriteNumber(4);
    if (d == D::VersionEntry) {
        w.WriteNumber(0);
    }
    w.EndEntry(e);
    if (d != D::NoSeekTablePosition) {
        w.BeginEntry(4, e);
        seekTablePlaceholder = s.GetPosition();
        // Zero holds the place until the table's position is known. The patch uses
        // WriteQWordNumber too, so that it covers these bytes and shifts nothing behind them.
        w.WriteQWordNumber(0);
        if (d == D::SeekTableEntry) {
            w.WriteByteNumber(0);
        }
        w.EndEntry(e);
    }
    if (O.WriteZUnit) {
        WriteNumberEntry(w, 25, d == D::ZUnitZero ? 0 : static_cast<uint64_t>(O.ZUnit), d == D::ZUnitEntry);
    }
    TLFEntryHeader m;
    w.BeginEntry(5, m);
    WriteNumberEntry(w, 6, 17, d == D::ModelIdEntry);
    w.BeginEntry(7, e);
    w.WriteStringBytes("part");
    w.EndEntry(e);
    if (O.WriteTopSlice) {
        const uint64_t top = d == D::TopSliceHuge ? 0x7FFFFFFFu
                             : O.TopSlice >= 0   ? static_cast<uint64_t>(O.TopSlice)
                                                 : Layers.size();
        WriteNumberEntry(w, 22, top, d == D::TopSliceEntry);
    }
    TLFEntryHeader b;
    w.BeginEntry(13, b);
    WriteNumberEntry(w, 14, 3, d == D::BuildStyleIdEntry);
    const std::pair<int32_t, D> singles[] = {{15, D::LaserSpeedEntry}, {16, D::LaserPowerEntry}, {17, D::LaserFocusEntry}};
    // The three values differ, 100, 150 and 200 for the ids 15, 16 and 17, so a reader that swaps
    // two of them gives itself away.
    float value = 100.0f;
    for (const auto& [id, defect] : singles) {
        w.BeginEntry(id, e);
        w.WriteRaw32(value);
        if (d == defect) {
            w.WriteRaw32(value);
        }
        w.EndEntry(e);
        value += 50.0f;
    }
    WriteNumberEntry(w, 25, 60, d == D::PointDistanceEntry);
    WriteNumberEntry(w, 26, 80, d == D::ExposureTimeEntry);
    w.BeginEntry(34, e);
    w.WriteRaw32(int32_t(-5));
    if (d == D::ExtraValueEntry) {
        w.WriteByteNumber(0);
    }
    w.EndEntry(e);
    w.EndEntry(b);
    if (d == D::ModelNamePastModel) {
        w.WriteByteNumber(7);
        w.WriteNumber(300);
        w.WriteStringBytes("x");
    }
    w.EndEntry(m);
    w.EndEntry(h);

    std::vector<int64_t> seeks;
    for (size_t li = 0; li < Layers.size(); ++li) {
        const TSLMLayer& L = Layers[li];
        const bool bad = li == O.DefectLayer;
        seeks.push_back(s.GetPosition());
        TLFEntryHeader l;
        w.BeginEntry(10, l);
        // Writes each item as an entry of its own: first entry 18 with the numbers 1 and 2, then
        // the coordinates under coordId. The fault adds one float, so 2 points take 20 bytes
        // instead of 16, which is no whole number of points. An empty list writes nothing.
        auto section = [&](int32_t id, int32_t coordId, const std::vector<TPoints>& items, bool defect) {
            for (const TPoints& pts : items) {
                TLFEntryHeader p, c;
                w.BeginEntry(id, p);
                w.BeginEntry(18, e);
                w.WriteNumber(1);
                w.WriteNumber(2);
                w.EndEntry(e);
                w.BeginEntry(coordId, c);
                for (const auto& [x, y] : pts) {
                    w.WriteRaw32(x);
                    w.WriteRaw32(y);
                }
                if (defect && bad) {
                    w.WriteRaw32(0.0f);
                }
                w.EndEntry(c);
                w.EndEntry(p);
            }
        };
        section(11, 19, L.Polygons, d == D::PolygonCoordinates);
        section(12, 20, L.Hatches, d == D::HatchCoordinates);
        section(28, 29, L.PointSequences, d == D::PointSequenceCoordinates);
        WriteNumberEntry(w, 40, 1); // an unknown layer entry, passed over
        w.EndEntry(l);
    }

    const int64_t seekTable = s.GetPosition();
    w.BeginEntry(8, h);
    for (size_t li = 0; li < Layers.size(); ++li) {
        if (li == 0) {
            WriteNumberEntry(w, 30, 0); // not a description, passed over
        }
        TLFEntryHeader desc;
        w.BeginEntry(9, desc);
        // Seek position 0: a description that is dropped but counted.
        WriteNumberEntry(w, 23, Layers[li].Described ? static_cast<uint64_t>(seeks[li]) : 0,
                         li == 0 && d == D::LayerSeekEntry);
        WriteNumberEntry(w, 24, static_cast<uint64_t>(Layers[li].Height), li == 0 && d == D::LayerZEntry);
        w.EndEntry(desc);
    }
    w.EndEntry(h);
    if (seekTablePlaceholder >= 0) {
        // The position returns to the end after the patch, since the next entries would otherwise
        // overwrite the header. The patch has to come before the checksum, which covers the header
        // too.
        const int64_t end = s.GetPosition();
        s.SetPosition(seekTablePlaceholder);
        w.WriteQWordNumber(static_cast<uint64_t>(seekTable));
        s.SetPosition(end);
    }
    WriteNumberEntry(w, 12, 5); // an unknown top-level entry, passed over
    if (d != D::NoChecksum) {
        // The entry is framed by hand since the checksum also covers its own id and length bytes,
        // which therefore must be in the stream before Crc32 runs.
        w.WriteByteNumber(21);
        w.WriteByteNumber(d == D::CrcSection ? 5 : 4);
        std::vector<uint8_t> prefix = s.Data();
        const uint32_t crc = Crc32(prefix);
        w.WriteRaw32(crc);
        if (d == D::CrcSection) {
            w.WriteByteNumber(0);
        }
    }
    s.WriteBuffer(O.Trailer.data(), static_cast<int64_t>(O.Trailer.size()));
    return s.Data();
}

} // namespace lffixture
