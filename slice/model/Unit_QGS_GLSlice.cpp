/*
 * Turns a slice layer into flat vertex arrays, draws them through the GL function table, and
 * answers picking, analysis and offset queries on the contours. The TQGS_GLSlice constructor
 * copies the chosen contours into one array with a first/count range for each, and the drawing
 * methods read only these copies. A contour list wraps each range in a TGLContour, which holds no
 * points of its own and reaches them through its owner's slice, so a slice must be assigned and
 * stay alive while its contours are used. Offset previews are written as new contours into a
 * separate target slice. The slice position class stands apart, keeping placement, colour and box
 * and building a raster from either form of a layer.
 */
#include "slice/model/Unit_QGS_GLSlice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_XmlNode.h"
#include "render/Unit_OpenGL.h"
#include "slice/model/Unit_QGS_BooleanGraph.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceRaster.h"

namespace {

// Passed to the source slice's own closed test when a display object is built. The drawing code
// and the contour list decide again from the copied end points, with their own limit.
constexpr float ClosedTolerance = 5e-5f;

// Draw and DrawPoints ask this first and return without touching any GL state when one of these
// four entry points is missing from the table.
bool ArraysReady()
{
    return GL.glEnableClientState != nullptr && GL.glDisableClientState != nullptr &&
           GL.glVertexPointer != nullptr && GL.glDrawArrays != nullptr;
}

// Leaves the vertex array as the only one of these arrays enabled. A colour or normal array left
// on by other drawing would be read along with the vertices, past its end if it is shorter. The
// stride of 12 is three 4-byte floats, so TVector3f must stay tightly packed.
void BeginVertexArray(const void* Data)
{
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    GL.glDisableClientState(GL_NORMAL_ARRAY);
    GL.glDisableClientState(GL_COLOR_ARRAY);
    GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL.glDisableClientState(GL_EDGE_FLAG_ARRAY);
    GL.glDisableClientState(GL_INDEX_ARRAY);
    GL.glVertexPointer(3, GL_FLOAT, 12, Data);
}

// Widens to double before subtracting, so the difference is not rounded to float. Leaves z out,
// and returns the square, so limits compared with it are squared lengths too.
double SquaredXY(const TVector3f& A, const TVector3f& B)
{
    const double dx = static_cast<double>(A.x) - B.x;
    const double dy = static_cast<double>(A.y) - B.y;
    return dx * dx + dy * dy;
}

double Distance(const TVector3f& A, const TVector3f& B) { return std::sqrt(SquaredXY(A, B)); }

// One blank-terminated token from the front of Rest (a blank goes onto the
// end first, so the last token needs none).
double TakeToken(std::string& Rest)
{
    // For "1 2" the first call returns 1 and leaves "2 ", and the second returns 2 and leaves a
    // single blank. Two blanks in a row inside the text would produce an empty token, so numbers
    // must be separated by exactly one.
    Rest += ' ';
    const size_t p = Rest.find(' ');
    const double v = StrToFloat(std::string_view(Rest).substr(0, p));
    Rest.erase(0, p + 1);
    return v;
}

// The crossing of the lines through A1-A2 and B1-B2; false when parallel.
bool LineCrossing(const TVector3f& A1, const TVector3f& A2, const TVector3f& B1, const TVector3f& B2, TVector3f& Out)
{
    const double rx = static_cast<double>(A2.x) - A1.x, ry = static_cast<double>(A2.y) - A1.y;
    const double sx = static_cast<double>(B2.x) - B1.x, sy = static_cast<double>(B2.y) - B1.y;
    // The cross product of the two directions: both lengths times the sine of the angle between
    // them. It is not normalised, so very short edges can fall under the limit as well as parallel
    // ones.
    const double d = rx * sy - ry * sx;
    if (std::fabs(d) < 1e-12) {
        return false;
    }
    // Position of the crossing along A1-A2, where 0 is A1 and 1 is A2. Values outside that span
    // are wanted, since moved edges often meet only on their extensions.
    const double t = ((static_cast<double>(B1.x) - A1.x) * sy - (static_cast<double>(B1.y) - A1.y) * sx) / d;
    Out = {static_cast<float>(A1.x + t * rx), static_cast<float>(A1.y + t * ry), 0.0f};
    return std::isfinite(Out.x) && std::isfinite(Out.y);
}

} // namespace

uint8_t GlobalSliceContentFlags() { return QGS_SLICECONTENT_ALL; }

double QGS_PointSegmentDistance(double X, double Y, double AX, double AY, double BX, double BY, double MinLength)
{
    const double dx = BX - AX;
    const double dy = BY - AY;
    const double len2 = dx * dx + dy * dy;
    if (len2 < MinLength * MinLength) {
        return std::hypot(X - AX, Y - AY);
    }
    // The projection of the point onto the line, as a fraction of the segment. For A (0, 0) and B
    // (10, 0), the point (3, 4) gives 0.3 and distance 4, while (13, 4) gives 1.3 and the distance
    // to B, 5. MinLength must be above zero to keep a zero-length segment from reaching this
    // division.
    const double t = ((X - AX) * dx + (Y - AY) * dy) / len2;
    if (t <= 0.0) {
        return std::hypot(X - AX, Y - AY);
    }
    if (t >= 1.0) {
        return std::hypot(X - BX, Y - BY);
    }
    return std::fabs((X - AX) * dy - (Y - AY) * dx) / std::sqrt(len2);
}

// ---- TQGS_GLSlicePos ----

TQGS_GLSlicePos::TQGS_GLSlicePos() = default;
// Defined here, where the raster class is complete; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TQGS_GLSlicePos::~TQGS_GLSlicePos() = default;

void TQGS_GLSlicePos::Assign(const TQGS_GLSlicePos& Other)
{
    Position.Assign(Other.Position);
    Color = Other.Color;
    Outbox = Other.Outbox;
}

void TQGS_GLSlicePos::FreeRaster() { Raster.reset(); }

void TQGS_GLSlicePos::BuildRaster(const TOutbox& Box, const TQGS_GLSlice& Slice, float CellSize)
{
    // The old raster goes before the new one is allocated, so the two never take up memory
    // together, and a failed construction leaves no raster rather than an outdated one.
    FreeRaster();
    Raster = std::make_unique<TQGS_SliceRaster>(Box, CellSize, 1000);
    Raster->AddGLSlice(Slice, &Position);
}

void TQGS_GLSlicePos::BuildRasterFromSlice(const TOutbox& Box, const TQGS_Slice& Slice, float CellSize)
{
    FreeRaster();
    Raster = std::make_unique<TQGS_SliceRaster>(Box, CellSize, 1000);
    Raster->AddSlice(Slice, &Position);
}

void TQGS_GLSlicePos::LoadFromXML(const TXMLNode& Node)
{
    // Fields are overwritten as they are read, so an exception on a later value leaves the earlier
    // ones already changed.
    Color = Node.GetIntValue("color");
    if (const TXMLNode* p = Node.FindChild("qgs_position", false)) {
        Position.LoadFromString(p->Value);
    }
    if (const TXMLNode* b = Node.FindChild("outbox", false)) {
        std::string rest = b->Value;
        Outbox.Min.x = static_cast<float>(TakeToken(rest));
        Outbox.Min.y = static_cast<float>(TakeToken(rest));
        Outbox.Min.z = static_cast<float>(TakeToken(rest));
        Outbox.Max.x = static_cast<float>(TakeToken(rest));
        Outbox.Max.y = static_cast<float>(TakeToken(rest));
        Outbox.Max.z = static_cast<float>(TakeToken(rest));
        // The text holds no fourth singles; no box operation reads them.
        Outbox.Min.w = 0.0f;
        Outbox.Max.w = 0.0f;
    }
}

void TQGS_GLSlicePos::SaveToXML(TXMLNode& Node) const
{
    Node.SetIntValue("color", Color);
    Node.SetChildValue("qgs_position", Position.SaveToString());
    std::string box;
    // The order and the single blank after each number are what LoadFromXML expects when it takes
    // the six tokens from the front.
    for (float v : {Outbox.Min.x, Outbox.Min.y, Outbox.Min.z, Outbox.Max.x, Outbox.Max.y, Outbox.Max.z}) {
        box += Format("%e ", v);
    }
    Node.SetChildValue("outbox", box);
}

// ---- TQGS_GLSlice ----

TQGS_GLSlice::TQGS_GLSlice(int32_t ALayerIndex, const TQGS_Slice& Source, uint8_t Flags) : LayerIndex(ALayerIndex)
{
    // Works in two passes: the first classifies the contours and adds up the sizes, the second
    // copies the points into arrays reserved to exactly that size.
    const int32_t contours = Source.GetContourCount();
    std::vector<uint8_t> included(static_cast<size_t>(contours), 0);
    int64_t vertices = 0;
    int32_t ranges = 0;
    for (int32_t c = 0; c < contours; ++c) {
        const TQGS_SliceContour* contour = Source.GetContour(c);
        const bool closed = Source.IsContourClosed(contour, ClosedTolerance);
        if (closed) {
            // Both counters cover the whole layer, including contours the flags leave out, so
            // their sum can exceed RangeCount.
            ++ClosedCount;
        } else {
            ++OpenCount;
        }
        if ((closed && (Flags & QGS_SLICECONTENT_CLOSED) != 0) || (!closed && (Flags & QGS_SLICECONTENT_OPEN) != 0)) {
            included[static_cast<size_t>(c)] = 1;
            vertices += contour->PointCount;
            ++ranges;
        }
    }
    if (vertices > 0) {
        // Filled in one pass, without zeroing the array first.
        Vertices.reserve(static_cast<size_t>(vertices));
        Ranges.reserve(static_cast<size_t>(ranges));
        int32_t next = 0;
        for (int32_t c = 0; c < contours; ++c) {
            if (included[static_cast<size_t>(c)] == 0) {
                continue;
            }
            const TQGS_SliceContour* contour = Source.GetContour(c);
            // The range starts where the previous contour's points ended. Included contours of 5
            // and 3 points give the ranges {0, 5} and {5, 3}.
            Ranges.push_back({next, contour->PointCount});
            // The points of a contour are consecutive in the store's blocks:
            // copy each block's run through one pointer.
            int32_t i = 0;
            while (i < contour->PointCount) {
                const TQGS_SlicePoint* p = Source.GetContourPoint(contour, i);
                // Points left in the current block from this one on. If a block held 100 points
                // and the store index were 250, this would be 50, and the pointer p must not be
                // read beyond those. The next round fetches a new pointer.
                const int32_t inBlock = TQGS_Slice::PointsPerBlock - (contour->FirstIndex + i) % TQGS_Slice::PointsPerBlock;
                const int32_t n = std::min(inBlock, contour->PointCount - i);
                for (int32_t k = 0; k < n; ++k) {
                    Vertices.push_back({p[k].x, p[k].y, 0.0f});
                }
                i += n;
            }
            next += contour->PointCount;
        }
        VertexCount = next;
        RangeCount = static_cast<int32_t>(Ranges.size());
    } else {
        // Included contours without points still count as ranges.
        for (int32_t c = 0; c < contours; ++c) {
            if (included[static_cast<size_t>(c)] != 0) {
                Ranges.push_back({0, 0});
            }
        }
        RangeCount = static_cast<int32_t>(Ranges.size());
    }
    if ((Flags & QGS_SLICECONTENT_HATCHES) != 0 && Source.GetHatchCount() > 0) {
        HatchCount = Source.GetHatchCount();
        // Hatch h fills entries 2h and 2h + 1, the pairing GL_LINES needs.
        Hatches.resize(static_cast<size_t>(HatchCount) * 2);
        for (int32_t h = 0; h < HatchCount; ++h) {
            const TQGS_SliceHatch* s = Source.GetHatch(h);
            Hatches[static_cast<size_t>(2 * h)] = {s->X1, s->Y1, 0.0f};
            Hatches[static_cast<size_t>(2 * h + 1)] = {s->X2, s->Y2, 0.0f};
        }
    }
}

void TQGS_GLSlice::Draw(bool WithEndPoints) const
{
    if (!ArraysReady()) {
        return;
    }
    BeginVertexArray(Vertices.data());
    if (WithEndPoints) {
        DrawRangesOneByOne(WithEndPoints);
    } else {
        DrawRangesAsLines();
    }
    if (HatchCount > 0) {
        // Only the pointer moves to the hatch array; the vertex array is still enabled from the
        // contours.
        GL.glVertexPointer(3, GL_FLOAT, 12, Hatches.data());
        GL.glDrawArrays(GL_LINES, 0, HatchCount * 2);
    }
    GL.glDisableClientState(GL_VERTEX_ARRAY);
}

void TQGS_GLSlice::DrawRangesOneByOne(bool WithEndPoints) const
{
    for (const TQGS_GLSliceRange& r : Ranges) {
        // The range indexes Vertices directly, so the vertex pointer must still be the one Draw
        // has set.
        GL.glDrawArrays(GL_LINE_STRIP, r.First, r.Count);
        if (r.Count <= 0) {
            continue;
        }
        const int32_t last = r.First + r.Count - 1;
        // The limit applies to the squared distance, so ends up to about 0.007 apart count as
        // joined. AssignGLSlice uses the same limit, which keeps the red ends in step with the
        // contours listed as open.
        if (SquaredXY(Vertices[static_cast<size_t>(r.First)], Vertices[static_cast<size_t>(last)]) > 5e-5) {
            DrawOpenEnds(r.First, last);
        }
        if (WithEndPoints) {
            GL.glPointSize(5.0f);
            GL.glDrawArrays(GL_POINTS, r.First, 1);
            GL.glDrawArrays(GL_POINTS, last, 1);
        }
    }
}

// First and Last index the array the vertex pointer is set to, which must be Vertices. The saved
// attribute group brings back the caller's colour for the lines that follow; the point size is not
// in that group and stays at 5.
void TQGS_GLSlice::DrawOpenEnds(int32_t First, int32_t Last)
{
    GL.glPushAttrib(GL_CURRENT_BIT);
    GL.glColor3f(1.0f, 0.0f, 0.0f);
    GL.glPointSize(5.0f);
    GL.glDrawArrays(GL_POINTS, First, 1);
    GL.glDrawArrays(GL_POINTS, Last, 1);
    GL.glPopAttrib();
}

// A draw call per contour costs a software renderer more than the contour's
// pixels, so the strips go out as one plain line list. Each strip segment
// keeps its own start pixel and drops its end pixel either way, so the
// pixels stay those of the strips; the red ends of an open contour still
// come right after its own lines, as before, so overlaps keep their order.
void TQGS_GLSlice::DrawRangesAsLines() const
{
    // Kept between calls so its capacity is reused; each thread has its own, so drawing on two
    // threads does not share the buffer.
    static thread_local std::vector<TVector3f> lines;
    size_t done = 0;
    // Sends only the entries added since the last flush. The pointer is set anew each time because
    // push_back may have moved the buffer, and is then put back to Vertices, which DrawOpenEnds
    // indexes.
    auto flush = [&]() {
        if (lines.size() > done) {
            GL.glVertexPointer(3, GL_FLOAT, 12, lines.data());
            GL.glDrawArrays(GL_LINES, static_cast<GLint>(done), static_cast<GLsizei>(lines.size() - done));
            GL.glVertexPointer(3, GL_FLOAT, 12, Vertices.data());
            done = lines.size();
        }
    };
    lines.clear();
    for (const TQGS_GLSliceRange& r : Ranges) {
        if (r.Count <= 0) {
            continue;
        }
        // A strip of 4 vertices becomes 3 segments and 6 entries, with the inner vertices stored
        // twice. A single vertex adds nothing.
        for (int32_t k = r.First; k + 1 < r.First + r.Count; ++k) {
            lines.push_back(Vertices[static_cast<size_t>(k)]);
            lines.push_back(Vertices[static_cast<size_t>(k + 1)]);
        }
        const int32_t last = r.First + r.Count - 1;
        if (SquaredXY(Vertices[static_cast<size_t>(r.First)], Vertices[static_cast<size_t>(last)]) > 5e-5) {
            flush();
            DrawOpenEnds(r.First, last);
        }
    }
    flush();
}

void TQGS_GLSlice::DrawPoints() const
{
    if (!ArraysReady()) {
        return;
    }
    BeginVertexArray(Vertices.data());
    GL.glPointSize(5.0f);
    for (const TQGS_GLSliceRange& r : Ranges) {
        GL.glDrawArrays(GL_POINTS, r.First, r.Count);
    }
    if (HatchCount > 0) {
        GL.glVertexPointer(3, GL_FLOAT, 12, Hatches.data());
        GL.glDrawArrays(GL_POINTS, 0, HatchCount * 2);
    }
    GL.glDisableClientState(GL_VERTEX_ARRAY);
}

// The pointer leads into Vertices, so following vertices can be read from it, as IsNear does, as
// long as the array is not changed.
const TVector3f* TQGS_GLSlice::GetVertexPointer(int32_t Index) const
{
    if (Index < 0 || Index >= VertexCount) {
        throw Exception("invalid point index");
    }
    return &Vertices[static_cast<size_t>(Index)];
}

void TQGS_GLSlice::GetVertex(int32_t Index, TVector3f& Out) const { Out = *GetVertexPointer(Index); }

// ---- TGLContour ----

TGLContour::TGLContour(TQGS_GLSliceContourList* AOwner, int32_t AFirstVertex, int32_t AVertexCount, int32_t AKind)
    : Owner(AOwner), FirstVertex(AFirstVertex), VertexCount(AVertexCount), Kind(AKind)
{
}

TGLContour::~TGLContour() = default;

TVector3f TGLContour::Vertex(int32_t I) const
{
    const int32_t n = VertexCount;
    // The second modulo handles negative indices: with 4 vertices, -1 becomes 3 and 4 becomes 0.
    // The contour must have at least one vertex.
    const int32_t k = ((I % n) + n) % n;
    return *Owner->Slice->GetVertexPointer(FirstVertex + k);
}

// Checks the vertex index once and then reads the span directly. The modulo on the second end
// supplies the closing edge, which a closed contour needs because its repeated last point is not
// in the span; open contours are tested against that edge too.
bool TGLContour::IsNear(float Tolerance, float X, float Y) const
{
    if (VertexCount <= 0) {
        return false;
    }
    const TVector3f* v = Owner->Slice->GetVertexPointer(FirstVertex);
    if (std::hypot(static_cast<double>(X) - v[0].x, static_cast<double>(Y) - v[0].y) <= Tolerance) {
        return true;
    }
    for (int32_t i = 0; i < VertexCount; ++i) {
        const TVector3f& a = v[i];
        const TVector3f& b = v[(i + 1) % VertexCount];
        if (QGS_PointSegmentDistance(X, Y, a.x, a.y, b.x, b.y, 5e-5) < Tolerance) {
            return true;
        }
    }
    return false;
}

void TGLContour::SetCurrentVertex(int32_t I)
{
    if (I < 0 || I >= VertexCount) {
        throw Exception("invalid vertex index!");
    }
    const TVector3f c = Vertex(I);
    const bool closed = Kind == KindClosed;
    PrevVertex = -1;
    NextVertex = -1;
    // Looks at each other vertex at most once, skipping those that coincide with the current one,
    // so a doubled point does not yield a direction of zero length. An open contour stops at its
    // ends and leaves that neighbour at -1.
    for (int32_t k = 1; k < VertexCount; ++k) {
        const int32_t j = I + k;
        if (!closed && j >= VertexCount) {
            break;
        }
        if (Distance(Vertex(j), c) > 5e-5) {
            NextVertex = j % VertexCount;
            break;
        }
    }
    for (int32_t k = 1; k < VertexCount; ++k) {
        const int32_t j = I - k;
        if (!closed && j < 0) {
            break;
        }
        if (Distance(Vertex(j), c) > 5e-5) {
            // Going back from vertex 0 of 4, j is -1 and becomes 3.
            PrevVertex = ((j % VertexCount) + VertexCount) % VertexCount;
            break;
        }
    }
    // Reached when the contour has one vertex or all of them coincide. CurrentVertex keeps its old
    // value, but both neighbours have already been reset.
    if (PrevVertex < 0 && NextVertex < 0) {
        throw Exception("invalid vertex index!");
    }
    CurrentVertex = I;
    // Both neighbours were accepted only beyond 5e-5, so the division is never by a length near
    // zero. A missing neighbour gets a zero direction instead.
    const auto unit = [&c](const TVector3f& P) {
        const double d = Distance(P, c);
        return TVector3f{static_cast<float>((P.x - c.x) / d), static_cast<float>((P.y - c.y) / d), 0.0f};
    };
    DirNext = NextVertex >= 0 ? unit(Vertex(NextVertex)) : TVector3f{0, 0, 0};
    DirPrev = PrevVertex >= 0 ? unit(Vertex(PrevVertex)) : TVector3f{0, 0, 0};
    NormalNext = {-DirNext.y, DirNext.x, 0.0f};
}

// Resets the area and orientation first, so a contour without vertices or with no usable corner
// reports orientation 0. It also moves the current vertex to the lowest one, replacing an earlier
// choice by the caller.
void TGLContour::Analyse()
{
    Area = 0.0;
    Orientation = 0;
    if (VertexCount <= 0) {
        return;
    }
    int32_t lowest = 0;
    for (int32_t i = 0; i < VertexCount; ++i) {
        const TVector3f v = Vertex(i);
        if (i == 0 || v.x < MinX) {
            MinX = v.x;
            MinXVertex = i;
        }
        if (i == 0 || v.x > MaxX) {
            MaxX = v.x;
            MaxXVertex = i;
        }
        if (i == 0 || v.y < MinY) {
            MinY = v.y;
            MinYVertex = i;
        }
        if (i == 0 || v.y > MaxY) {
            MaxY = v.y;
            MaxYVertex = i;
        }
        const TVector3f l = Vertex(lowest);
        if (v.y < l.y || (v.y == l.y && v.x < l.x)) {
            lowest = i;
        }
        // Vertex wraps round, so the last step adds the closing edge, and an open contour gets the
        // area it would enclose if its ends were joined.
        const TVector3f w = Vertex(i + 1);
        Area += static_cast<double>(v.x) * w.y - static_cast<double>(w.x) * v.y;
    }
    Area *= 0.5;
    // The turn at the lowest-leftmost vertex decides, since that corner is
    // convex whatever the rest of the contour does.
    try {
        SetCurrentVertex(lowest);
    } catch (const Exception&) {
        // All vertices coincide; the orientation stays at 0.
        return;
    }
    // The lowest vertex is an end of an open contour, so there is no corner to judge.
    if (PrevVertex < 0 || NextVertex < 0) {
        return;
    }
    // For the square (0, 0), (1, 0), (1, 1), (0, 1) the lowest vertex is (0, 0), with next
    // direction (1, 0) and previous direction (0, 1). The cross product is 1, so the contour runs
    // counter-clockwise.
    const double cross = static_cast<double>(DirNext.x) * DirPrev.y - static_cast<double>(DirNext.y) * DirPrev.x;
    Orientation = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
}

bool TGLContour::OffsetEdge(int32_t I, float Distance_, TVector3f& A, TVector3f& B) const
{
    const TVector3f p = Vertex(I);
    const TVector3f q = Vertex(I + 1);
    const double len = Distance(p, q);
    if (len < 5e-5) {
        return false;
    }
    // The unit direction turned left by 90 degrees, times the distance. The edge (0, 0) to (10, 0)
    // moved by 1 lies at y = 1; a negative distance moves it to y = -1.
    const double nx = -(q.y - p.y) / len * Distance_;
    const double ny = (q.x - p.x) / len * Distance_;
    A = {static_cast<float>(p.x + nx), static_cast<float>(p.y + ny), 0.0f};
    B = {static_cast<float>(q.x + nx), static_cast<float>(q.y + ny), 0.0f};
    return true;
}

void TGLContour::AddEdgeOffsetPreview(float Distance_, TQGS_Slice& Target)
{
    // The contour is added before any edge is examined, so the target gains an empty one when
    // every edge is too short.
    PQGS_SliceContour c = Target.AddContour();
    const int32_t edges = Kind == KindClosed ? VertexCount : VertexCount - 1;
    bool any = false;
    TVector3f first{};
    for (int32_t i = 0; i < edges; ++i) {
        TVector3f a, b;
        if (!OffsetEdge(i, Distance_, a, b)) {
            continue;
        }
        // Remembers the start of the first edge that could be moved, which need not be edge 0, to
        // close the outline with it.
        if (!any) {
            first = a;
            any = true;
        }
        Target.AddContourPoint(c, nullptr, a.x, a.y);
        Target.AddContourPoint(c, nullptr, b.x, b.y);
    }
    if (any) {
        Target.AddContourPoint(c, nullptr, first.x, first.y);
    }
}

void TGLContour::AddVertexOffsetPreview(float Distance_, TQGS_Slice& Target)
{
    PQGS_SliceContour c = Target.AddContour();
    for (int32_t i = 0; i < VertexCount; ++i) {
        // Supplies the neighbours and directions used below, and leaves the last vertex current.
        // Throws when all vertices coincide, by which time the target already has the new contour.
        SetCurrentVertex(i);
        // The bisector of the corner between the incoming and outgoing edge,
        // on the left of the direction of travel.
        TVector3f inDir = PrevVertex >= 0 ? TVector3f{-DirPrev.x, -DirPrev.y, 0} : DirNext;
        TVector3f outDir = NextVertex >= 0 ? DirNext : inDir;
        // The sum of the two left normals. Travelling (1, 0) and then (0, 1) gives (-1, 1),
        // normalised to about (-0.71, 0.71). The vertex moves by the distance itself, so at this
        // corner a distance of 1 puts it only about 0.71 from each edge line.
        double bx = -(inDir.y + outDir.y);
        double by = inDir.x + outDir.x;
        const double bl = std::hypot(bx, by);
        const TVector3f p = Vertex(i);
        // The path turns straight back, so the two normals cancel out and the incoming edge's
        // normal is used alone.
        if (bl < 1e-9) {
            bx = -inDir.y;
            by = inDir.x;
        } else {
            bx /= bl;
            by /= bl;
        }
        Target.AddContourPoint(c, nullptr, static_cast<float>(p.x + bx * Distance_),
                               static_cast<float>(p.y + by * Distance_));
    }
}

// Collects all points before adding a contour, so a failure while computing them leaves the target
// unchanged. Whatever went wrong reaches the caller as the one message.
void TGLContour::AddJoinedOffsetPreview(float Distance_, TQGS_Slice& Target)
{
    try {
        std::vector<std::pair<TVector3f, TVector3f>> edges;
        const int32_t count = Kind == KindClosed ? VertexCount : VertexCount - 1;
        for (int32_t i = 0; i < count; ++i) {
            TVector3f a, b;
            if (OffsetEdge(i, Distance_, a, b)) {
                edges.emplace_back(a, b);
            }
        }
        if (edges.empty()) {
            throw Exception("no edge");
        }
        std::vector<TVector3f> pts;
        const size_t n = edges.size();
        const bool closed = Kind == KindClosed;
        for (size_t i = 0; i < n; ++i) {
            if (!closed && i == 0) {
                pts.push_back(edges[0].first);
                continue;
            }
            // For i = 0 on a closed contour this is the last edge. On a counter-clockwise square
            // with its corner at (0, 0), a distance of 1 moves the two edges there to x = 1 and y
            // = 1, which cross at (1, 1). Parallel neighbours have no crossing, so the start of
            // the later edge is taken.
            const auto& prev = edges[(i + n - 1) % n];
            TVector3f x;
            pts.push_back(LineCrossing(prev.first, prev.second, edges[i].first, edges[i].second, x) ? x
                                                                                                     : edges[i].first);
        }
        if (closed) {
            pts.push_back(pts.front());
        } else {
            pts.push_back(edges.back().second);
        }
        PQGS_SliceContour c = Target.AddContour();
        for (const TVector3f& p : pts) {
            Target.AddContourPoint(c, nullptr, p.x, p.y);
        }
    } catch (const std::exception&) {
        throw Exception("invalid offset!");
    }
}

// ---- TQGS_GLSliceContourList ----

TQGS_GLSliceContourList::~TQGS_GLSliceContourList() { Clear(); }

// The contours go first because they read their vertices through Slice. Both fields are reset so
// that a second call, such as the destructor's, does not free the slice again.
void TQGS_GLSliceContourList::Clear()
{
    Contours.clear();
    if (OwnsSlice) {
        delete Slice;
    }
    Slice = nullptr;
    OwnsSlice = false;
}

void TQGS_GLSliceContourList::AssignGLSlice(const TQGS_GLSlice* ASlice, bool AOwnsSlice)
{
    if (ASlice == nullptr) {
        return;
    }
    // Assigning the slice already held must not go through Clear, which would delete an owned
    // slice that is about to be used again. Only the contours are rebuilt, and the ownership flag
    // takes the new value.
    if (ASlice != Slice) {
        Clear();
    } else {
        Contours.clear();
    }
    Slice = ASlice;
    OwnsSlice = AOwnsSlice;
    Contours.reserve(static_cast<size_t>(ASlice->RangeCount));
    for (int32_t r = 0; r < ASlice->RangeCount; ++r) {
        const TQGS_GLSliceRange range = ASlice->GetRange(r);
        bool closed = false;
        if (range.Count > 0) {
            closed = SquaredXY(ASlice->Vertices[static_cast<size_t>(range.First)],
                               ASlice->Vertices[static_cast<size_t>(range.First + range.Count - 1)]) <= 5e-5;
        }
        // A closed contour drops its last point because it repeats the first: a square stored as 5
        // points gets 4 vertices. A range of a single point equals itself, so it becomes a closed
        // contour with no vertices.
        Contours.push_back(std::make_unique<TGLContour>(this, range.First, closed ? range.Count - 1 : range.Count,
                                                        closed ? TGLContour::KindClosed : TGLContour::KindOpen));
    }
}

// The list becomes the owner of the new display object and frees it in Clear, so the source slice
// is not needed after this call.
void TQGS_GLSliceContourList::AssignSlice(const TQGS_Slice& ASlice)
{
    auto* s = new TQGS_GLSlice(-1, ASlice, GlobalSliceContentFlags());
    AssignGLSlice(s, true);
}

// List order decides, not distance: the first contour within tolerance is returned even if a later
// one is closer. The pointer belongs to the list and is valid until the contours are cleared or
// assigned again.
TGLContour* TQGS_GLSliceContourList::FindContourAt(float Tolerance, float X, float Y) const
{
    const float tol = Tolerance < 5e-5f ? 5e-5f : Tolerance;
    for (const auto& c : Contours) {
        if (c->IsNear(tol, X, Y)) {
            return c.get();
        }
    }
    return nullptr;
}

void TQGS_GLSliceContourList::AddEdgeOffsetPreviews(float Distance_, TQGS_Slice& Target)
{
    for (const auto& c : Contours) {
        c->AddEdgeOffsetPreview(Distance_, Target);
    }
}

void TQGS_GLSliceContourList::AddVertexOffsetPreviews(float Distance_, TQGS_Slice& Target)
{
    for (const auto& c : Contours) {
        c->AddVertexOffsetPreview(Distance_, Target);
    }
}

// An exception from one contour ends the loop; previews already added for earlier contours stay in
// the target.
void TQGS_GLSliceContourList::AddJoinedOffsetPreviews(float Distance_, TQGS_Slice& Target)
{
    for (const auto& c : Contours) {
        c->AddJoinedOffsetPreview(Distance_, Target);
    }
}

int32_t TQGS_GLSliceContourList::CountSelfCrossings(float Resolution) const
{
    int32_t total = 0;
    for (const auto& c : Contours) {
        if (c->VertexCount < 3) {
            continue;
        }
        // A new graph for each contour, so crossings between two different contours are not
        // counted.
        TBooleanGraph graph;
        // Points off the 32-bit grid are held at its edge.
        const auto grid = [Resolution](float V) {
            // With a Resolution of 0.5, the coordinate 1.3 becomes 2.6 and rounds to 3. A quotient
            // that is not finite becomes 0, and the clamp keeps the rest inside the int32 range,
            // because converting a larger double would be undefined.
            const double g = std::nearbyint(static_cast<double>(V) / Resolution);
            return static_cast<int32_t>(std::clamp(std::isfinite(g) ? g : 0.0, -2.0e9, 2.0e9));
        };
        // An open contour has no edge from its last vertex back to the first.
        const int32_t n = c->Kind == TGLContour::KindClosed ? c->VertexCount : c->VertexCount - 1;
        for (int32_t i = 0; i < n; ++i) {
            const TVector3f a = c->Vertex(i);
            const TVector3f b = c->Vertex(i + 1);
            const TIntPoint p{grid(a.x), grid(a.y)};
            const TIntPoint q{grid(b.x), grid(b.y)};
            // Edges shorter than the grid can shrink to one point after rounding; they are left
            // out.
            if (p.x != q.x || p.y != q.y) {
                graph.AddSegment(p, q, bgkContour, false, false);
            }
        }
        total += graph.CalculateIntersections(true);
    }
    return total;
}
