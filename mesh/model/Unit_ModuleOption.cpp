/*
 * Manages module options, each with its own set of placed meshes, and moves them to and from XML.
 * A container holds entries that pair a counted reference to a mesh manager entry with a copied
 * matrix; picking, boxes and statistics run over these entries. The registrator maps type ids to
 * option classes, whose Create function builds the options a handler owns. On loading, the handler
 * reads a type id, looks up the class and lets CreateFromXML build the mesh container, the option
 * and then its own data. Meshes are saved by UUID, so they must be in the global mesh manager
 * before a container is loaded.
 */
#include "mesh/model/Unit_ModuleOption.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_InternalIDGenerator.h"
#include "foundation/math/Unit_LineBox.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "foundation/math/Unit_Statistics.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

// ---- mesh container ----------------------------------------------------------

TModuleOptionMeshContainerEntry::TModuleOptionMeshContainerEntry(const TUUID& APartUUID,
                                                                 TQGM_MeshManagerEntry* AEntry,
                                                                 const TMMatrix& AMatrix)
    : PartUUID(APartUUID), Entry(AEntry), Matrix(TMMatrix::CreateCopy(AMatrix))
{
    // Holds the manager entry for the lifetime of this object; the destructor gives back exactly
    // this reference. The pointer must not be null, which AddEntry checks beforehand.
    Entry->AddRef();
}

TModuleOptionMeshContainerEntry::~TModuleOptionMeshContainerEntry()
{
    Entry->Release();
}

const TOutbox& TModuleOptionMeshContainerEntry::GetWorldBox() const
{
    // Computed on the first call and then reused, so picking many rays does not walk the mesh's
    // box again. Later calls look at neither the mesh nor the matrix.
    if (!HasWorldBox) {
        Entry->GetMesh()->GetBoundingBox(Matrix.get(), WorldBox);
        HasWorldBox = true;
    }
    return WorldBox;
}

namespace {

// Whether the ray's line passes through the box (slab test), the box
// widened a little so that hits on its faces are not lost to rounding.
bool RayMeetsBox(const TMRay& Ray, const TOutbox& Box)
{
    TVector3f o, d;
    o = {Ray.Origin->GetX(), Ray.Origin->GetY(), Ray.Origin->GetZ()};
    Ray.GetDirectionVector3f(d);
    const double O[3] = {o.x, o.y, o.z}, D[3] = {d.x, d.y, d.z};
    double Lo[3], Hi[3];
    for (int a = 0; a < 3; ++a) {
        // The margin is a ten-thousandth of the box's extent on that axis, with 0.0001 as the
        // least. A box 50 wide grows by 0.005 at both ends, while a flat one with extent 0 still
        // gets a thickness of 0.0002.
        const double pad = 1e-4 * std::max(1.0, std::fabs(static_cast<double>(Box.Max[a] - Box.Min[a])));
        Lo[a] = Box.Min[a] - pad;
        Hi[a] = Box.Max[a] + pad;
    }
    return LineMeetsBox(O, D, Lo, Hi);
}

} // namespace

bool TModuleOptionMeshContainer::PickNearest(const TMRay& Ray, TModuleOptionMeshContainerEntry*& Entry,
                                             int32_t& Face, TVector3f& Point) const
{
    // Preset for a miss: the caller then gets a null entry and face -1, while Point keeps whatever
    // it held.
    Entry = nullptr;
    Face = -1;
    double best = QGMMeshConstants::FarDistance;
    for (const auto& e : Entries) {
        // The cheap box test spares PickFace a mesh that the ray's line does not come near.
        if (!RayMeetsBox(Ray, e->GetWorldBox()))
            continue;
        // Starts anew for each entry, so a distance left from the previous mesh cannot pass for a
        // hit on this one.
        double t = QGMMeshConstants::FarDistance;
        TMeshNode* corner = nullptr;
        TMeshFace* f = e->GetMeshManagerEntry()->GetMesh()->PickFace(Ray, t, corner, true, &e->GetMatrix());
        // The strict comparison lets the earlier entry win a tie: with hits at 12, 7.5 and 7.5 the
        // second entry is returned.
        if (f != nullptr && t < best) {
            best = t;
            Entry = e.get();
            // An index into the mesh of the picked entry, so it has a meaning only together with
            // Entry.
            Face = f->Index;
        }
    }
    if (Entry == nullptr)
        return false;
    // PickFace was given the entry's matrix along with the unchanged ray, so the distance is
    // applied to that same ray to get the point in the container's common frame.
    Point = Ray.GetPoint(static_cast<float>(best));
    return true;
}

bool TModuleOptionMeshContainer::PickNearestSpan(const TMRay& Ray, TModuleOptionMeshContainerEntry*& Entry,
                                                 float& EntryParameter, float& ExitParameter) const
{
    Entry = nullptr;
    // Both parameters stay at the far distance when nothing is hit; EntryParameter also serves as
    // the best value so far.
    EntryParameter = ExitParameter = static_cast<float>(QGMMeshConstants::FarDistance);
    for (const auto& e : Entries) {
        if (!RayMeetsBox(Ray, e->GetWorldBox()))
            continue;
        // An affine placement keeps the ray parameters: the ray is taken
        // into the mesh's own frame instead of placing every vertex.
        const std::unique_ptr<TMMatrix> inverse = e->GetMatrix().GetInverse();
        // The local direction must keep the length the inverse gives it. With a placement scaled
        // by 2, a ray from z = -10 with direction 1 becomes one from -5 with direction 0.5, and
        // both reach z = 0 at parameter 10. A normalised direction would give 5, and parameters of
        // different entries could no longer be compared.
        const std::unique_ptr<TMRay> local = inverse->TransformRay(Ray);
        float first = 0, second = 0;
        // Entries are ranked by their first hit alone; the exit parameter is taken from the same
        // entry and never mixed with that of another.
        if (e->GetMeshManagerEntry()->GetMesh()->GetNearestHits(*local, first, second) && first < EntryParameter) {
            Entry = e.get();
            EntryParameter = first;
            ExitParameter = second;
        }
    }
    return Entry != nullptr;
}

const TUUID& TModuleOptionMeshContainerEntry::GetMeshUUID() const
{
    return Entry->GetUUID();
}

void TModuleOptionMeshContainer::AddEntry(const TUUID& PartUUID, TQGM_MeshManagerEntry* Entry, const TMMatrix& Matrix)
{
    // Checked here because the entry's constructor calls AddRef on the pointer at once.
    if (!Entry) {
        throw Exception("invalid mesh manager entry");
    }
    Entries.push_back(std::make_unique<TModuleOptionMeshContainerEntry>(PartUUID, Entry, Matrix));
}

TModuleOptionMeshContainerEntry& TModuleOptionMeshContainer::GetEntry(int32_t Index) const
{
    if (Index < 0 || Index >= GetCount()) {
        throw EListError("invalid array index");
    }
    return *Entries[static_cast<size_t>(Index)];
}

// AddEntry accepts the same mesh more than once, for instance with different matrices; the first
// one added is then found. Null when no entry uses the mesh. The container keeps ownership of the
// result.
TModuleOptionMeshContainerEntry* TModuleOptionMeshContainer::FindEntryByMeshUUID(const TUUID& MeshUUID) const
{
    for (const auto& e : Entries) {
        if (e->GetMeshUUID().IsEqual(MeshUUID)) {
            return e.get();
        }
    }
    return nullptr;
}

void TModuleOptionMeshContainer::Assign(const TModuleOptionMeshContainer& Source)
{
    if (&Source == this) {
        return;
    }
    // Copy first: the source's entries keep the meshes alive meanwhile.
    std::vector<std::unique_ptr<TModuleOptionMeshContainerEntry>> copy;
    for (const auto& e : Source.Entries) {
        copy.push_back(std::make_unique<TModuleOptionMeshContainerEntry>(e->GetPartUUID(), e->GetMeshManagerEntry(),
                                                                         e->GetMatrix()));
    }
    // The old entries release their meshes only here, when the new references are already held, so
    // a mesh used by both containers is not let go in between. An exception while copying leaves
    // the previous entries in place.
    Entries = std::move(copy);
}

// Joins the boxes of the placed meshes, computing them afresh instead of using the boxes cached
// for picking. An empty container gives a box of zeros.
void TModuleOptionMeshContainer::GetOutbox(TOutbox& Box) const
{
    Box = TOutbox{};
    bool any = false;
    for (const auto& e : Entries) {
        TOutbox b{};
        e->GetMeshManagerEntry()->GetMesh()->GetBoundingBox(&e->GetMatrix(), b);
        // The first box is taken over whole. Merging it with the zeroed box would pull the origin
        // in: a mesh from 10 to 20 would be reported as 0 to 20.
        if (!any) {
            Box = b;
            any = true;
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            Box.Min[a] = std::min(Box.Min[a], b.Min[a]);
            Box.Max[a] = std::max(Box.Max[a], b.Max[a]);
        }
    }
}

void TModuleOptionMeshContainer::AppendAllMeshes(TQGM_VirtualMesh& Target) const
{
    for (const auto& e : Entries) {
        Target.AddMesh(*e->GetMeshManagerEntry()->GetMesh(), &e->GetMatrix(), false);
    }
}

// Counts are summed per entry in 64 bits, so a mesh placed twice counts twice and large scenes do
// not overflow the 32-bit range; the edge and face counts work the same way.
int64_t TModuleOptionMeshContainer::GetNodeCount() const
{
    int64_t n = 0;
    for (const auto& e : Entries) {
        n += e->GetMeshManagerEntry()->GetMesh()->GetNodeCount();
    }
    return n;
}

int64_t TModuleOptionMeshContainer::GetEdgeCount() const
{
    int64_t n = 0;
    for (const auto& e : Entries) {
        n += e->GetMeshManagerEntry()->GetMesh()->GetEdgeCount();
    }
    return n;
}

int64_t TModuleOptionMeshContainer::GetFaceCount() const
{
    int64_t n = 0;
    for (const auto& e : Entries) {
        n += e->GetMeshManagerEntry()->GetMesh()->GetFaceCount();
    }
    return n;
}

// The meshes answer in single precision; summing in double keeps small parts from being lost
// beside a large total. The matrix is passed along so that the figures are those of the placed
// mesh.
void TModuleOptionMeshContainer::GetVolumeAndArea(double& Volume, double& Area) const
{
    Volume = 0.0;
    Area = 0.0;
    for (const auto& e : Entries) {
        float v = 0.0f, a = 0.0f;
        e->GetMeshManagerEntry()->GetMesh()->GetVolumeAndArea(v, a, &e->GetMatrix());
        Volume += v;
        Area += a;
    }
}

// Asked of the manager entry, not of the mesh as the other counts are.
int64_t TModuleOptionMeshContainer::GetShellCount() const
{
    int64_t n = 0;
    for (const auto& e : Entries) {
        n += e->GetMeshManagerEntry()->GetShellCount();
    }
    return n;
}

// An empty container counts as closed; otherwise the first open mesh settles the answer.
bool TModuleOptionMeshContainer::IsClosed() const
{
    for (const auto& e : Entries) {
        if (!e->GetMeshManagerEntry()->GetMesh()->IsClosed()) {
            return false;
        }
    }
    return true;
}

namespace {
// The record store behind a mesh of the manager: shells, borders and holes
// are answered there.
TQGM_BasicMesh* BasicMeshOf(TQGM_VirtualMesh* Mesh)
{
    // A null mesh fails both casts and ends in the exception below, so callers can use the result
    // without a check.
    if (auto* basic = dynamic_cast<TQGM_BasicMesh*>(Mesh)) {
        return basic;
    }
    if (auto* advanced = dynamic_cast<TQGM_Mesh_Advanced*>(Mesh)) {
        return advanced->GetBasicMesh();
    }
    throw Exception("unsupported mesh class");
}
} // namespace

int64_t TModuleOptionMeshContainer::GetHoleCount() const
{
    int64_t n = 0;
    for (const auto& e : Entries) {
        n += BasicMeshOf(e->GetMeshManagerEntry()->GetMesh())->GetHoleCount();
    }
    return n;
}

void TModuleOptionMeshContainer::GetBoundaryStatistics(int32_t& BoundaryEdgeCount, int32_t& BadEdgeCount,
                                                       float& BoundaryLength) const
{
    BoundaryEdgeCount = 0;
    BadEdgeCount = 0;
    // Summed in double and narrowed once at the end, so rounding does not build up from mesh to
    // mesh.
    double length = 0.0;
    for (const auto& e : Entries) {
        int32_t border = 0, bad = 0;
        float l = 0.0f;
        BasicMeshOf(e->GetMeshManagerEntry()->GetMesh())->GetBorderStatistics(border, bad, l);
        BoundaryEdgeCount += border;
        BadEdgeCount += bad;
        length += l;
    }
    BoundaryLength = static_cast<float>(length);
}

bool TModuleOptionMeshContainer::GetShellStatistics(int32_t& MajorityFaceCount, int32_t& MinorityFaceCount,
                                                    bool Recompute) const
{
    MajorityFaceCount = 0;
    MinorityFaceCount = 0;
    bool orientable = true;
    for (const auto& e : Entries) {
        int32_t major = 0, minor = 0;
        // The loop goes on after a mesh that is not orientable, because the two face counts must
        // cover the whole container. Without entries the answer is true with both counts 0.
        if (!BasicMeshOf(e->GetMeshManagerEntry()->GetMesh())->GetShellStatistics(major, minor, Recompute)) {
            orientable = false;
        }
        MajorityFaceCount += major;
        MinorityFaceCount += minor;
    }
    return orientable;
}

// Adds the values of all entries to the caller's four statistics without clearing them first, so
// values already in them remain part of the result. The node tags of the meshes are overwritten on
// the way.
void TModuleOptionMeshContainer::GetMeshStatistics(TSimpleStat& EdgesPerPoint, TSimpleStat& TrianglesPerEdge,
                                                   TSimpleStat& TriangleQuality, TSimpleStat& EdgeLength) const
{
    std::vector<int32_t> degrees;
    for (const auto& e : Entries) {
        // The figures of the advanced mesh's GetMeshStatistics without
        // building its incidence lists: a node's list holds every live edge
        // at it once per end. Node tags become the indices, as the
        // advanced mesh sets them.
        TQGM_BasicMesh* m = BasicMeshOf(e->GetMeshManagerEntry()->GetMesh());
        const int32_t nodes = m->GetNodeCount();
        // Resets the counters for this mesh while reusing the memory of the previous one.
        degrees.assign(static_cast<size_t>(nodes), 0);
        for (int32_t i = 0; i < nodes; ++i) {
            // An edge knows its nodes by pointer; the tag leads from there to the node's counter.
            // It must be set on every node before the edges are read.
            m->GetNode(i)->Tag = i;
        }
        const int32_t edges = m->GetEdgeCount();
        for (int32_t i = 0; i < edges; ++i) {
            const TMeshEdge* edge = m->GetEdge(i);
            if (!IsEdgeLive(edge)) {
                continue;
            }
            // A lone triangle has three edges and so makes six increments, giving each of its
            // three nodes a degree of 2.
            ++degrees[static_cast<size_t>(edge->Node1->Tag)];
            ++degrees[static_cast<size_t>(edge->Node2->Tag)];
            EdgeLength.AddValue(GetEdgeLength(edge));
            TrianglesPerEdge.AddValue(GetEdgeFaceCount(edge));
        }
        // Nodes without a live edge are included, with the value 0.
        for (int32_t d : degrees) {
            EdgesPerPoint.AddValue(d);
        }
        const int32_t faces = m->GetFaceCount();
        for (int32_t i = 0; i < faces; ++i) {
            const TMeshFace* f = m->GetFace(i);
            if (IsFaceLive(f)) {
                TriangleQuality.AddValue(GetFaceQuality(f));
            }
        }
        EdgesPerPoint.Compute();
        TrianglesPerEdge.Compute();
        TriangleQuality.Compute();
        EdgeLength.Compute();
    }
}

// Writes one child per entry, in order, so repeated meshes survive. Only the ids and the placement
// are stored, not the geometry.
void TModuleOptionMeshContainer::SaveToXML(TXMLNode& Node) const
{
    for (const auto& e : Entries) {
        TXMLNode* m = Node.AddChild("mesh");
        m->SetValue("partuuid", e->GetPartUUID().GetAsString(), true);
        m->SetValue("meshuuid", e->GetMeshUUID().GetAsString(), true);
        m->SetValue("matrix", e->GetMatrix().GetAsText(), true);
    }
}

void TModuleOptionMeshContainer::LoadFromXML(const TXMLNode& Node)
{
    // Existing entries go first, so loading replaces the content. If a mesh is missing further
    // down, the exception leaves the entries read up to then.
    Clear();
    for (int32_t i = 0; i < Node.GetChildCount(); ++i) {
        const TXMLNode* m = Node.GetChild(i);
        if (m->Name != "mesh") {
            continue;
        }
        const TUUID part = TUUID::CreateFromString(m->GetValue("partuuid"));
        const TUUID mesh = TUUID::CreateFromString(m->GetValue("meshuuid"));
        TMMatrix matrix;
        matrix.SetAsText(m->GetValue("matrix"));
        // Without a mesh manager the lookup counts as not found, so a file that names any mesh
        // cannot be loaded.
        TQGM_MeshManagerEntry* entry = GlobalMeshManager ? GlobalMeshManager->FindEntryByUUID(mesh) : nullptr;
        if (!entry) {
            throw Exception("associated mesh not found: " + mesh.GetAsString());
        }
        AddEntry(part, entry, matrix);
    }
}

// ---- option ------------------------------------------------------------------

TModuleOption::TModuleOption(const TModuleOptionClass& AClass, const TModuleOptionMeshContainer& Container,
                             TModuleOptionHandler* AOwner)
    : Class(AClass), Id(TInternalIDGenerator::NextID()), UUID(TUUID::CreateNew()), Owner(AOwner)
{
    // The option gets entries of its own with their own references, so the caller may change or
    // destroy its container afterwards.
    MeshContainer.Assign(Container);
}

// The order matters: the meshes must be ready before Create, which receives them; the stored UUID
// can replace the new one only once the option exists; the option's own data comes last, when its
// identity and meshes are in place.
std::unique_ptr<TModuleOption> TModuleOption::CreateFromXML(const TModuleOptionClass& AClass, const TXMLNode& Node,
                                                            TModuleOptionHandler* AOwner,
                                                            const TModuleOptionMeshContainer* Fallback,
                                                            TObject* Context)
{
    TModuleOptionMeshContainer container;
    // A stored container wins over the fallback even if it lists no meshes.
    if (const TXMLNode* c = Node.FindChild("meshcontainer", false)) {
        container.LoadFromXML(*c);
    } else if (Fallback) {
        container.Assign(*Fallback);
    }
    if (!AClass.Create) {
        throw Exception("invalid module option class");
    }
    std::unique_ptr<TModuleOption> option = AClass.Create(container, AOwner);
    if (!option) {
        throw Exception("invalid module option class");
    }
    // Without a stored UUID the option keeps the one made by its constructor. The numeric id is
    // not restored; it comes from the generator on each construction.
    if (const TXMLNode* u = Node.FindChild("uuid", false)) {
        option->UUID.SetAsString(u->Value);
    }
    option->LoadFromXML(Node, Context);
    return option;
}

void TModuleOption::SaveToXML(TXMLNode& Node, TObject* /*Context*/) const
{
    // The type id is not written here: the handler puts it on the same node, since it needs the id
    // to choose a class before an option exists.
    Node.SetValue("uuid", UUID.GetAsString(), true);
    MeshContainer.SaveToXML(*Node.GetOrAddChild("meshcontainer"));
}

// Empty because CreateFromXML has already read the UUID and the mesh container.
void TModuleOption::LoadFromXML(const TXMLNode& /*Node*/, TObject* /*Context*/) {}

// ---- registrator ---------------------------------------------------------------

void TModuleOptionRegistrator::RegisterOptionClass(const TModuleOptionClass& AClass)
{
    if (!AClass.Create) {
        throw Exception("invalid module option class");
    }
    // Type ids must be unique, since options are matched to their class by this id in files and in
    // FindOptionOfClass.
    if (FindOptionClass(AClass.TypeID)) {
        throw Exception("analyzer class already registered!");
    }
    // Stored on the heap one by one, so pointers handed out by FindOptionClass stay valid when
    // later registrations enlarge the vector.
    Classes.push_back(std::make_unique<TModuleOptionClass>(AClass));
}

const TModuleOptionClass* TModuleOptionRegistrator::FindOptionClass(int32_t TypeID) const
{
    for (const auto& c : Classes) {
        if (c->TypeID == TypeID) {
            return c.get();
        }
    }
    return nullptr;
}

TModuleOptionRegistrator& GlobalModuleOptionRegistrator()
{
    // Built on the first call, so static initialisers in other units can register classes whatever
    // order they run in.
    static TModuleOptionRegistrator registrator;
    return registrator;
}

// ---- handler -------------------------------------------------------------------

TModuleOption* TModuleOptionHandler::GetOption(int32_t Index) const
{
    if (Index < 0 || Index >= GetOptionCount()) {
        throw EListError("invalid array index");
    }
    return Options[static_cast<size_t>(Index)].get();
}

// The handler owns the option; the returned pointer is good until the option is removed or the
// handler goes.
TModuleOption* TModuleOptionHandler::AddOption(const TModuleOptionClass& AClass,
                                               const TModuleOptionMeshContainer& Container)
{
    if (!AClass.AllowsMultipleInstances) {
        // For a class limited to one instance the existing option is returned unchanged, and
        // Container is ignored.
        if (TModuleOption* existing = FindOptionOfClass(AClass)) {
            return existing;
        }
    }
    if (!AClass.Create) {
        throw Exception("invalid module option class");
    }
    std::unique_ptr<TModuleOption> option = AClass.Create(Container, this);
    if (!option) {
        throw Exception("invalid module option class");
    }
    Options.push_back(std::move(option));
    return Options.back().get();
}

// Compares addresses only, so a null or foreign pointer just gives false. On success the option is
// destroyed and the caller's pointer must not be used again.
bool TModuleOptionHandler::RemoveOption(TModuleOption* Option)
{
    auto it = std::find_if(Options.begin(), Options.end(), [&](const auto& o) { return o.get() == Option; });
    if (it == Options.end()) {
        return false;
    }
    Options.erase(it);
    return true;
}

TModuleOption* TModuleOptionHandler::FindOptionOfClass(const TModuleOptionClass& AClass) const
{
    for (const auto& o : Options) {
        if (o->GetOptionType() == AClass.TypeID) {
            return o.get();
        }
    }
    return nullptr;
}

TModuleOption* TModuleOptionHandler::FindOptionById(int32_t Id) const
{
    // Id 0 stands for no option and is answered without a search.
    if (Id == 0) {
        return nullptr;
    }
    for (const auto& o : Options) {
        if (o->GetId() == Id) {
            return o.get();
        }
    }
    return nullptr;
}

TModuleOption* TModuleOptionHandler::FindOptionByUUID(const TUUID& AUUID) const
{
    for (const auto& o : Options) {
        if (o->GetUUID().IsEqual(AUUID)) {
            return o.get();
        }
    }
    return nullptr;
}

void TModuleOptionHandler::SaveToXML(TXMLNode& Node, TObject* Context) const
{
    Node.SetValue("uuid", UUID.GetAsString(), true);
    // An empty view state is left out, and loading then leaves the handler's current one
    // untouched.
    if (!ViewPortStatus.Empty) {
        ViewPortStatus.SaveToXML(*Node.GetOrAddChild("viewportstatus"));
    }
    for (const auto& o : Options) {
        // A new child for each option keeps their order and allows several of one type.
        TXMLNode* n = Node.AddChild("option");
        n->SetIntValue("typeid", o->GetOptionType());
        o->SaveToXML(*n, Context);
    }
}

// Options are appended to those the handler already has, and the single-instance rule of AddOption
// is not applied here. A missing UUID leaves the current one.
void TModuleOptionHandler::LoadFromXML(const TXMLNode& Node, TObject* Context,
                                       const TModuleOptionMeshContainer* Container)
{
    if (const TXMLNode* u = Node.FindChild("uuid", false)) {
        UUID.SetAsString(u->Value);
    }
    if (const TXMLNode* v = Node.FindChild("viewportstatus", false)) {
        ViewPortStatus.LoadFromXML(*v);
    }
    for (int32_t i = 0; i < Node.GetChildCount(); ++i) {
        const TXMLNode* n = Node.GetChild(i);
        if (n->Name != "option") {
            continue;
        }
        const TModuleOptionClass* cls = GlobalModuleOptionRegistrator().FindOptionClass(n->GetIntValue("typeid"));
        if (!cls) {
            continue; // written by a module this program does not have
        }
        // Container is the fallback for options stored without meshes of their own. An exception
        // raised here leaves the options loaded before it in the handler.
        Options.push_back(TModuleOption::CreateFromXML(*cls, *n, this, Container, Context));
    }
}

// LoadFromXML above does not make this call itself, so it is a separate step for the caller once
// the options are in the handler.
void TModuleOptionHandler::ResolveMessungIDs()
{
    for (const auto& o : Options) {
        if (o->GetOptionType() == MODULEOPTION_TYPE_PRUEFUNG) {
            o->ResolveMessungIDs();
        }
    }
}
