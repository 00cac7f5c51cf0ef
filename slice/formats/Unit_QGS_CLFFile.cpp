/*
 * Reads a layer file made of nested entries, each with an id and a length. Opening walks the
 * top-level entries once, taking the header from id 0 and the layer table from id 1, and passes
 * over the layer sections. A layer's geometry is parsed only when LoadLayer or IsLayerEmpty asks
 * for it, by seeking to the position in the table, so the stream must stay available. The header
 * has to come before the table, since it sets the layer count that limits the table and clears old
 * records. Layer reads share the reader's position and the FPoints buffer, so they must not
 * overlap.
 */
#include "slice/formats/Unit_QGS_CLFFile.h"

#include "foundation/containers/Unit_UniCode.h"

namespace {

// Messages that begin with "CLF Read error" are raised while opening the file, those with "CLF
// Import" while reading a layer's section.
constexpr const char* MsgHeader = "CLF Read error: Invalid file header";
constexpr const char* MsgIdentifier = "CLF Read error: Invalid file identifier";
constexpr const char* MsgVersion = "CLF Read error: unknown file version";
constexpr const char* MsgVersionEntry = "CLF Read error: invalid file version entry";
constexpr const char* MsgLayerNumber = "CLF Read error: invalid layer number entry";
constexpr const char* MsgBox = "CLF Read error: invalid bounding box entry";
constexpr const char* MsgModelId = "CLF Read error: invalid model id entry";
constexpr const char* MsgThickness = "CLF Read error: invalid layer thickness entry";
constexpr const char* MsgModelMissing = "CLF Read error: missing model information";
constexpr const char* MsgZLevel = "CLF Read error: invalid layer z level";
constexpr const char* MsgSeek = "CLF Read error: invalid layer seek position";
constexpr const char* MsgLayer = "CLF Import - Invalid layer section!";
constexpr const char* MsgPointCount = "CLF Import - Invalid layer point count!";
constexpr const char* MsgDuplicate = "CLF Import - Duplicate point section!";
constexpr const char* MsgPoints = "CLF Import - Invalid point section!";
constexpr const char* MsgPolyType = "CLF Import - Invalid layer polygon type!";
constexpr const char* MsgPolyFormat = "CLF Import - Invalid layer polygon format!";
constexpr const char* MsgPolyCount = "CLF Import - Invalid layer polygon pointcount!";
constexpr const char* MsgTooMany = "CLF Import - too many points!";

// A value entry must end exactly where its value did: more bytes mean
// content the format does not know, fewer that the value ran into what
// follows.
void CheckEnd(TLFFormatReader& R, const TLFEntryHeader& E, const char* Message)
{
    if (R.GetPosition() != E.End) {
        throw Exception(Message);
    }
}

} // namespace

TQGS_CLFFile::TQGS_CLFFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
    : TQGS_SliceFile(AStream, AOwnsStream, AProgress), FReader(std::make_unique<TLFFormatReader>(AStream, false))
{
    // An entry of id 3 ends the walk. SkipEntry also runs after an entry that was read, so the
    // next header is taken from the entry's end wherever its reader stopped.
    for (;;) {
        TLFEntryHeader h;
        FReader->ReadEntryHeader(h);
        if (h.Id == 0) {
            ReadHeader(h);
        } else if (h.Id == 1) {
            ReadLayerTable(h);
        }
        FReader->SkipEntry(h);
        if (h.Id == 3) {
            break;
        }
    }
}

TQGS_CLFFile::~TQGS_CLFFile() = default;

std::unique_ptr<TQGS_CLFFile> TQGS_CLFFile::CreateFromFile(const std::string& AFileName, TProgressHandler* AProgress)
{
    auto s = std::make_unique<TUniCodeFileStream>(AFileName, fmOpenRead | fmShareDenyWrite);
    return std::make_unique<TQGS_CLFFile>(s.release(), true, AProgress);
}

// Turns an inner entry that does not fit its parent into an exception with the caller's message.
// Where the message depends on the entry's own id, the callers use ReadInnerEntryHeader directly.
void TQGS_CLFFile::ReadInner(const TLFEntryHeader& Parent, TLFEntryHeader& Inner, const char* Message)
{
    if (!FReader->ReadInnerEntryHeader(Parent, Inner)) {
        throw Exception(Message);
    }
}

// Six floats, minimum corner first, so the entry must hold exactly 24 bytes. Box is assigned only
// after that check and keeps its old value when the entry is refused.
void TQGS_CLFFile::ReadBox(const TLFEntryHeader& Entry, TOutbox& Box)
{
    float v[6];
    FReader->ReadBytes(v, sizeof v);
    CheckEnd(*FReader, Entry, MsgBox);
    Box = TOutbox{{v[0], v[1], v[2], 0}, {v[3], v[4], v[5], 0}};
}

// The first inner entry must be the identifier; the others may come in any order. The layer count
// is held in a local and stored only after all entries are read.
void TQGS_CLFFile::ReadHeader(const TLFEntryHeader& Header)
{
    TLFEntryHeader e;
    ReadInner(Header, e, MsgHeader);
    if (e.Id != 0) {
        throw Exception(MsgHeader);
    }
    if (FReader->ReadString(e.Length) != "Arcam Layer File" || FReader->GetPosition() != e.End) {
        throw Exception(MsgIdentifier);
    }
    int64_t count = 0;
    while (FReader->IsInsideEntry(Header)) {
        const char* overrun = MsgHeader;
        // The result is tested only after the message is chosen, because the id of an entry that
        // does not fit still decides which error is raised.
        const bool fits = FReader->ReadInnerEntryHeader(Header, e);
        switch (e.Id) {
        case 1: overrun = MsgVersionEntry; break;
        case 2: overrun = MsgLayerNumber; break;
        case 3: overrun = MsgBox; break;
        case 4: overrun = MsgModelId; break;
        default: break;
        }
        if (!fits) {
            throw Exception(overrun);
        }
        switch (e.Id) {
        case 1: {
            const uint64_t major = FReader->ReadNumber();
            const uint64_t minor = FReader->ReadNumber();
            CheckEnd(*FReader, e, MsgVersionEntry);
            // Only major version 1 is accepted. Any minor version passes and is kept as its low 32
            // bits.
            if (major != 1) {
                throw Exception(MsgVersion);
            }
            MajorVersion = 1;
            MinorVersion = static_cast<int32_t>(static_cast<uint32_t>(minor));
            break;
        }
        case 2: {
            const uint64_t n = FReader->ReadNumber();
            CheckEnd(*FReader, e, MsgLayerNumber);
            // No layer takes less than a byte: a count beyond the file's
            // size is a damaged entry, not a reason to allocate.
            if (n > static_cast<uint64_t>(FReader->GetSize()) || n > static_cast<uint64_t>(INT32_MAX)) {
                throw Exception(MsgLayerNumber);
            }
            count = static_cast<int64_t>(n);
            break;
        }
        case 3:
            ReadBox(e, FBox);
            break;
        case 4:
            ReadModel(e);
            break;
        default:
            FReader->SkipEntry(e);
            break;
        }
    }
    // A missing or zero count still gives one layer. FLayers starts empty and may stay shorter
    // than FLayerCount, so lookups go through Described.
    FLayerCount = static_cast<int32_t>(count < 1 ? 1 : count);
    FLayers.clear();
}

// Entries may come in any order and a repeated one overwrites the earlier value. The model joins
// FModels only at the end, so a damaged one is not left there half read.
void TQGS_CLFFile::ReadModel(const TLFEntryHeader& Header)
{
    auto m = std::make_unique<TQGS_CLFFileModel>();
    while (FReader->IsInsideEntry(Header)) {
        TLFEntryHeader e;
        const bool fits = FReader->ReadInnerEntryHeader(Header, e);
        const char* own = e.Id == 2 ? MsgBox : e.Id == 3 ? MsgThickness : MsgModelId;
        if (!fits) {
            throw Exception(own);
        }
        switch (e.Id) {
        case 0:
            m->Id = static_cast<int32_t>(static_cast<uint32_t>(FReader->ReadNumber()));
            CheckEnd(*FReader, e, MsgModelId);
            break;
        case 1:
            m->Name = FReader->ReadWideString(e.Length);
            CheckEnd(*FReader, e, MsgModelId);
            break;
        case 2:
            ReadBox(e, m->Box);
            break;
        case 3:
            m->LayerThickness = FReader->ReadSingle();
            CheckEnd(*FReader, e, MsgThickness);
            break;
        case 6:
            m->ExtraText = FReader->ReadWideString(e.Length);
            CheckEnd(*FReader, e, MsgModelId);
            break;
        default:
            FReader->SkipEntry(e);
            break;
        }
    }
    // The id was cut to 32 bits and made signed, so a stored 0xFFFFFFFF arrives here as -1 and is
    // refused as well.
    if (m->Id < 0) {
        throw Exception(MsgModelMissing);
    }
    FModels.push_back(std::move(m));
}

// A layer's index is the running number of its id 0 entry; entries with other ids do not advance
// it. Seek positions 500, 0 and 900 fill records 0 and 2, while record 1 stays without a position
// and counts as not described. Descriptions beyond the header's layer count are still parsed, so
// damage in them raises, but they are not stored.
void TQGS_CLFFile::ReadLayerTable(const TLFEntryHeader& Header)
{
    int64_t index = 0;
    while (FReader->IsInsideEntry(Header)) {
        TLFEntryHeader d;
        ReadInner(Header, d, MsgSeek);
        if (d.Id != 0) {
            FReader->SkipEntry(d);
            continue;
        }
        float z = 0.0f;
        uint64_t seek = 0;
        while (FReader->IsInsideEntry(d)) {
            TLFEntryHeader e;
            ReadInner(d, e, MsgSeek);
            if (e.Id == 0) {
                z = FReader->ReadSingle();
                CheckEnd(*FReader, e, MsgZLevel);
            } else if (e.Id == 1) {
                seek = FReader->ReadNumber();
                CheckEnd(*FReader, e, MsgSeek);
            } else {
                FReader->SkipEntry(e);
            }
        }
        if (seek != 0 && index < FLayerCount) {
            // Descriptions come in layer order, so the table grows by one
            // at most per description read.
            if (static_cast<int64_t>(FLayers.size()) <= index) {
                FLayers.resize(static_cast<size_t>(index) + 1);
            }
            TLayerRecord& r = FLayers[static_cast<size_t>(index)];
            r.Z = z;
            // A value above the signed range is capped, as a plain cast would turn it negative.
            r.SeekPosition = seek > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(seek);
            // -1 means not yet examined; IsLayerEmpty replaces it with 0 or 1.
            r.Empty = -1;
        }
        ++index;
    }
}

// Null stands for three cases: an index outside the layer count, an index behind the end of the
// shorter table, and a record whose seek position is 0. The pointer leads into FLayers, which does
// not grow once the file is open.
const TQGS_CLFFile::TLayerRecord* TQGS_CLFFile::Described(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= FLayerCount || static_cast<size_t>(AIndex) >= FLayers.size()) {
        return nullptr;
    }
    const TLayerRecord& r = FLayers[static_cast<size_t>(AIndex)];
    return r.SeekPosition != 0 ? &r : nullptr;
}

float TQGS_CLFFile::GetLayerZ(int32_t AIndex)
{
    const TLayerRecord* r = Described(AIndex);
    return r ? r->Z : 0.0f;
}

// Measured between layers 1 and 2, so the distance from layer 0 has no influence: heights 0.05,
// 0.15 and 0.25 give 0.1. With fewer than three layers 0.1 is assumed. A layer without description
// enters the difference with height 0.
float TQGS_CLFFile::GetLayerThickness()
{
    if (FLayerCount > 2) {
        return GetLayerZ(2) - GetLayerZ(1);
    }
    return 0.1f;
}

// The file object keeps ownership of the model.
const TQGS_CLFFileModel* TQGS_CLFFile::GetModel(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= GetModelCount()) {
        throw EListError("invalid array index");
    }
    return FModels[static_cast<size_t>(AIndex)].get();
}

// An index outside the layer count leaves the slice unchanged without an error. Damage found
// inside the layer raises, and contours added before that point stay in the slice.
void TQGS_CLFFile::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool /*ACollectInfo*/,
                             const TQGS_Position* APosition, TQGS_CalculationState* /*AState*/)
{
    if (AIndex < 0 || AIndex >= FLayerCount) {
        return;
    }
    ReadLayer(AIndex, &ASlice, APosition);
}

// Runs the same parse as LoadLayer but without a slice, and remembers the answer, so a layer is
// examined once at most. It moves the reader and overwrites FPoints.
bool TQGS_CLFFile::IsLayerEmpty(int32_t AIndex)
{
    if (Described(AIndex) == nullptr) {
        return true;
    }
    TLayerRecord& r = FLayers[static_cast<size_t>(AIndex)];
    if (r.Empty < 0) {
        bool adds = true;
        try {
            adds = ReadLayer(AIndex, nullptr, nullptr);
        } catch (const Exception&) {
            // A layer that cannot be read counts as not empty, so it is not passed over as blank
            // and LoadLayer can raise the real error.
            adds = true;
        }
        r.Empty = adds ? 0 : 1;
    }
    return r.Empty == 1;
}

// Answers whether the layer holds geometry; with a null ASlice nothing is added and only the
// answer counts. Two passes are made because the polygons carry point counts but no coordinates,
// and the point section may stand behind them.
bool TQGS_CLFFile::ReadLayer(int32_t AIndex, TQGS_Slice* ASlice, const TQGS_Position* APosition)
{
    const TLayerRecord* rec = Described(AIndex);
    // A layer without description is looked for at position 0, and unless an entry of id 2 stands
    // there the read ends in MsgLayer.
    FReader->SetPosition(rec ? rec->SeekPosition : 0);
    TLFEntryHeader h;
    FReader->ReadEntryHeader(h);
    if (h.Id != 2) {
        throw Exception(MsgLayer);
    }

    // First pass: the point count and the point section.
    int64_t pointCount = 0;
    bool havePoints = false;
    while (FReader->IsInsideEntry(h)) {
        TLFEntryHeader e;
        if (!FReader->ReadInnerEntryHeader(h, e)) {
            throw Exception(e.Id == 1 ? MsgPointCount : e.Id == 3 ? MsgPoints : MsgLayer);
        }
        if (e.Id == 1) {
            const uint64_t n = FReader->ReadNumber();
            CheckEnd(*FReader, e, MsgPointCount);
            // Capped so that the later casts of point counts to int32_t keep their value.
            pointCount = n > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int64_t>(n);
        } else if (e.Id == 3 && havePoints) {
            // Only a section that was really read makes a second one a duplicate. One that comes
            // before the point count finds pointCount at 0 and is skipped.
            throw Exception(MsgDuplicate);
        } else if (e.Id == 3 && pointCount > 0) {
            // A point is two 4-byte coordinates, so 100 points need exactly 800 bytes.
            if (e.Length != pointCount * 8) {
                throw Exception(MsgPoints);
            }
            // The section lies within the file, so this is bounded by its size.
            FPoints.resize(static_cast<size_t>(pointCount));
            FReader->ReadBytes(FPoints.data(), e.Length);
            havePoints = true;
        } else {
            FReader->SkipEntry(e);
        }
    }
    if (!havePoints) {
        return false;
    }

    // Second pass: the polygons use the points in order.
    bool adds = false;
    int64_t used = 0;
    // The header is read again to put the reader back on the layer's first inner entry.
    FReader->SetPosition(h.Start);
    FReader->ReadEntryHeader(h);
    while (FReader->IsInsideEntry(h)) {
        TLFEntryHeader g;
        ReadInner(h, g, MsgLayer);
        // Polygons lie two levels down: entries of id 2 in the layer are groups, and entries of id
        // 2 in a group are the polygons. Other ids on either level are skipped.
        if (g.Id != 2) {
            FReader->SkipEntry(g);
            continue;
        }
        while (FReader->IsInsideEntry(g)) {
            TLFEntryHeader p;
            ReadInner(g, p, MsgLayer);
            if (p.Id != 2) {
                FReader->SkipEntry(p);
                continue;
            }
            // A polygon without a format entry is treated as format 0, and one without a count as
            // empty.
            uint64_t format = 0;
            uint64_t count = 0;
            while (FReader->IsInsideEntry(p)) {
                TLFEntryHeader q;
                const bool fits = FReader->ReadInnerEntryHeader(p, q);
                const char* own = q.Id == 0 ? MsgPolyType : q.Id == 1 ? MsgPolyFormat : q.Id == 3 ? MsgPolyCount : MsgLayer;
                if (!fits) {
                    throw Exception(own);
                }
                // The value of id 0 is read and its length checked, but it has no effect on the
                // geometry.
                if (q.Id == 0 || q.Id == 1 || q.Id == 3) {
                    const uint64_t v = FReader->ReadNumber();
                    CheckEnd(*FReader, q, own);
                    if (q.Id == 1) {
                        format = v;
                    } else if (q.Id == 3) {
                        count = v;
                    }
                } else {
                    FReader->SkipEntry(q);
                }
            }
            if (count == 0) {
                continue;
            }
            // The count stays within what earlier polygons left over: with 10 points and 8 used, a
            // count of 3 raises. As used never passes pointCount, the difference cannot be
            // negative and the cast to unsigned is exact.
            if (count > static_cast<uint64_t>(pointCount - used)) {
                throw Exception(MsgTooMany);
            }
            const TQGS_SlicePoint* pts = FPoints.data() + used;
            const int32_t n = static_cast<int32_t>(count);
            if (format == 0 || format == 1) {
                adds = true;
                if (ASlice) {
                    PQGS_SliceContour c = ASlice->AddContour();
                    ASlice->AddContourPoints(c, APosition, pts, n);
                    // Format 0 is a closed contour whose last point is not stored, so the first
                    // one is added again. Format 1 is taken as it stands.
                    if (format == 0) {
                        ASlice->AddContourPoint(c, APosition, pts[0].x, pts[0].y);
                    }
                }
            } else if (format == 2 && n >= 2) {
                adds = true;
                if (ASlice) {
                    // Points are taken in pairs, each a separate hatch line. With 5 points the
                    // lines are 0-1 and 2-3, and point 4 is left out.
                    for (int32_t i = 0; i + 1 < n; i += 2) {
                        ASlice->AddHatch(APosition, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
                    }
                }
            }
            // The points are used up even when the format is unknown or a hatch has a single
            // point; otherwise the following polygons would start at the wrong point.
            used += static_cast<int64_t>(count);
        }
    }
    return adds;
}
