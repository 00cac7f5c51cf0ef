/*
 * Exercises module options from registration to ray picking. TestClass puts a class into the
 * global registrator, whose Create function builds a TTestOption; a handler then makes options
 * from that class and holds them, each with a container of placed mesh entries. The registrator
 * outlives the single tests, so type numbers stay taken and tests may share one, as two do with 7.
 * The XML tests save a handler, load the tree into a new one and compare the two, relying on the
 * mesh manager still knowing the boxes.
 */
#include <gtest/gtest.h>

#include "MeshTreeTestUtil.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_ModuleOption.h"

using namespace treetest;

namespace {

// An option with one value of its own, to show that loading reaches it.
class TTestOption : public TModuleOption {
public:
    using TModuleOption::TModuleOption;
    void SaveToXML(TXMLNode& Node, TObject* Context) const override
    {
        TModuleOption::SaveToXML(Node, Context);
        Node.SetIntValue("level", Level);
    }
    // Reads only the level and does not call the base method. The round trip test also expects the
    // uuid and the meshes back, so those have to be restored outside this override. The default of
    // -1 differs from the initial 0, so a missing value can be told from an untouched one.
    void LoadFromXML(const TXMLNode& Node, TObject*) override { Level = Node.GetIntValueDef("level", -1); }
    // Counts the calls, so a test can see that the handler passed its own call on exactly once.
    void ResolveMessungIDs() override { ++Resolved; }
    int32_t Level = 0;
    int32_t Resolved = 0;
};

// Registers the class on the first call for a number and returns the same registration afterwards.
// Multiple matters only on that first call, so tests sharing a number must agree on it.
const TModuleOptionClass& TestClass(int32_t TypeID, bool Multiple)
{
    // Keeps the class objects alive between tests. Create captures a raw pointer to its class, so
    // the object must neither move nor be destroyed while options can still be made from it.
    static std::map<int32_t, std::unique_ptr<TModuleOptionClass>> classes;
    auto& c = classes[TypeID];
    if (!c) {
        c = std::make_unique<TModuleOptionClass>();
        c->TypeID = TypeID;
        c->Name = "test" + std::to_string(TypeID);
        c->AllowsMultipleInstances = Multiple;
        const TModuleOptionClass* self = c.get();
        c->Create = [self](const TModuleOptionMeshContainer& Container, TModuleOptionHandler* Owner) {
            return std::make_unique<TTestOption>(*self, Container, Owner);
        };
        GlobalModuleOptionRegistrator().RegisterOptionClass(*c);
    }
    // Looks the class up instead of returning *c, so the tests work with what the registrator
    // hands out.
    return *GlobalModuleOptionRegistrator().FindOptionClass(TypeID);
}

} // namespace

TEST(ModuleOption, RegistratorRefusesASecondClassOfANumber)
{
    const TModuleOptionClass& c = TestClass(7, true);
    // The copy is a different object with the same TypeID of 7, so the refusal has to come from
    // the number.
    TModuleOptionClass again = c;
    EXPECT_THROW(
        {
            try {
                GlobalModuleOptionRegistrator().RegisterOptionClass(again);
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "analyzer class already registered!");
                // Rethrown after the text was checked, because EXPECT_THROW must still see the
                // exception to check its type.
                throw;
            }
        },
        Exception);
    EXPECT_EQ(GlobalModuleOptionRegistrator().FindOptionClass(123456), nullptr);
}

TEST(ModuleOption, HandlerAddsFindsAndRemoves)
{
    TModuleOptionHandler h;
    TModuleOptionMeshContainer empty;
    const TModuleOptionClass& single = TestClass(11, false);
    const TModuleOptionClass& multi = TestClass(6, true);
    TModuleOption* a = h.AddOption(single, empty);
    // A class that allows one instance gives back the option already there instead of adding a
    // second.
    EXPECT_EQ(h.AddOption(single, empty), a);
    TModuleOption* b = h.AddOption(multi, empty);
    TModuleOption* c = h.AddOption(multi, empty);
    EXPECT_NE(b, c);
    EXPECT_EQ(h.GetOptionCount(), 3);
    EXPECT_EQ(a->GetOwner(), &h);
    EXPECT_EQ(h.FindOptionById(b->GetId()), b);
    EXPECT_EQ(h.FindOptionById(0), nullptr);
    EXPECT_EQ(h.FindOptionByUUID(c->GetUUID()), c);
    // Both b and c are of this class; the one added first is found.
    EXPECT_EQ(h.FindOptionOfClass(multi), b);
    EXPECT_TRUE(h.RemoveOption(b));
    // The handler no longer holds b, which gives false and not an exception.
    EXPECT_FALSE(h.RemoveOption(b));
    EXPECT_EQ(h.GetOptionCount(), 2);
    // Two options are left at 0 and 1, so 2 is the first index out of range.
    EXPECT_THROW(h.GetOption(2), EListError);
}

TEST(ModuleOption, ContainerCountsItsMeshesAndCopies)
{
    TQGM_MeshManagerEntry* e1 = AddBoxEntry({0, 0, 0}, 1);
    TQGM_MeshManagerEntry* e2 = AddBoxEntry({0, 0, 0}, 2);
    TModuleOptionMeshContainer c;
    TOutbox box{};
    c.GetOutbox(box);
    EXPECT_EQ(box.Max.x, 0.0f);
    EXPECT_TRUE(c.IsClosed());
    const TUUID part = TUUID::CreateNew();
    c.AddEntry(part, e1, *TMMatrix::CreateTranslationXYZ(10, 0, 0));
    c.AddEntry(TUUID::CreateNew(), e2, TMMatrix());
    // Adding a mesh to a container raises its use count.
    EXPECT_EQ(e1->GetUseCount(), 1);
    c.GetOutbox(box);
    // The first box now covers x 10 to 11 and the second 0 to 2, so the common box runs from 0 to
    // 11. Its height of 2 comes from the second box alone.
    EXPECT_FLOAT_EQ(box.Min.x, 0.0f);
    EXPECT_FLOAT_EQ(box.Max.x, 11.0f);
    EXPECT_FLOAT_EQ(box.Max.z, 2.0f);
    // Each box has 12 triangles, 8 nodes and 18 edges, and the container adds them up without
    // merging.
    EXPECT_EQ(c.GetFaceCount(), 24);
    EXPECT_EQ(c.GetNodeCount(), 16);
    EXPECT_EQ(c.GetEdgeCount(), 36);
    EXPECT_EQ(c.GetShellCount(), 2);
    EXPECT_TRUE(c.IsClosed());
    double v = 0, a = 0;
    c.GetVolumeAndArea(v, a);
    // 1 for the first box plus 2 * 2 * 2 = 8 for the second; moving a box does not change its
    // volume.
    EXPECT_NEAR(v, 9.0, 1e-4);
    EXPECT_EQ(c.FindEntryByMeshUUID(e2->GetUUID()), &c.GetEntry(1));
    TModuleOptionMeshContainer d;
    d.Assign(c);
    EXPECT_EQ(d.GetCount(), 2);
    EXPECT_TRUE(d.GetEntry(0).GetPartUUID().IsEqual(part));
    // The copy counts as a user of its own, so e1 is now used once by c and once by d.
    EXPECT_EQ(e1->GetUseCount(), 2);
    TQGM_BasicMesh all;
    d.AppendAllMeshes(all);
    EXPECT_EQ(all.GetFaceCount(), 24);
    EXPECT_THROW(c.GetEntry(5), EListError);
    EXPECT_THROW(c.AddEntry(part, nullptr, TMMatrix()), Exception);
}

TEST(ModuleOption, HandlerXMLRoundTrip)
{
    TQGM_MeshManagerEntry* e = AddBoxEntry({0, 0, 0}, 1);
    const TModuleOptionClass& cls = TestClass(7, true);
    TModuleOptionHandler h;
    h.GetViewPortStatus().Zoom = 77.0f;
    h.GetViewPortStatus().Empty = false;
    TModuleOptionMeshContainer c;
    const TUUID part = TUUID::CreateNew();
    c.AddEntry(part, e, *TMMatrix::CreateTranslationXYZ(1, 2, 3));
    auto* o = static_cast<TTestOption*>(h.AddOption(cls, c));
    o->Level = 42;
    TXMLNode node("moduleoptions");
    h.SaveToXML(node, nullptr);
    EXPECT_EQ(node.GetValue("uuid"), h.GetUUID().GetAsString());
    ASSERT_NE(node.FindChild("viewportstatus", false), nullptr);
    const TXMLNode* on = node.FindChild("option", true);
    EXPECT_EQ(on->GetValue("uuid"), o->GetUUID().GetAsString());
    const TXMLNode* mc = on->FindChild("meshcontainer", true);
    const TXMLNode* mesh = mc->FindChild("mesh", true);
    EXPECT_EQ(mesh->GetValue("meshuuid"), e->GetUUID().GetAsString());

    TModuleOptionHandler back;
    back.LoadFromXML(node, nullptr, nullptr);
    EXPECT_TRUE(back.GetUUID().IsEqual(h.GetUUID()));
    EXPECT_FLOAT_EQ(back.GetViewPortStatus().Zoom, 77.0f);
    EXPECT_FALSE(back.GetViewPortStatus().Empty);
    ASSERT_EQ(back.GetOptionCount(), 1);
    auto* bo = static_cast<TTestOption*>(back.GetOption(0));
    EXPECT_TRUE(bo->GetUUID().IsEqual(o->GetUUID()));
    EXPECT_EQ(bo->Level, 42);
    ASSERT_EQ(bo->GetMeshContainer().GetCount(), 1);
    // The tree holds only the uuid of the mesh, and loading finds the same entry again through it.
    EXPECT_EQ(bo->GetMeshContainer().GetEntry(0).GetMeshManagerEntry(), e);
    EXPECT_TRUE(bo->GetMeshContainer().GetEntry(0).GetPartUUID().IsEqual(part));
    // The matrix is stored as text; a distance of exactly 0 means that no digits were lost for
    // this one.
    EXPECT_EQ(bo->GetMeshContainer().GetEntry(0).GetMatrix().DistanceTo(c.GetEntry(0).GetMatrix()), 0.0f);
    back.ResolveMessungIDs();
    EXPECT_EQ(bo->Resolved, 1);
}

TEST(ModuleOption, LoadingFallsBackAndRefusesMissingMeshes)
{
    TQGM_MeshManagerEntry* e = AddBoxEntry();
    const TModuleOptionClass& cls = TestClass(9, true);
    TXMLNode node("moduleoptions");
    TXMLNode* o = node.AddChild("option");
    o->SetIntValue("typeid", 9);
    node.AddChild("option")->SetIntValue("typeid", 4242); // a module this program lacks
    TModuleOptionMeshContainer fallback;
    fallback.AddEntry(TUUID::CreateNew(), e, TMMatrix());
    TModuleOptionHandler h;
    h.LoadFromXML(node, nullptr, &fallback);
    // The option with the unknown type 4242 is left out without an exception, so only the one of
    // type 9 remains.
    ASSERT_EQ(h.GetOptionCount(), 1);
    EXPECT_EQ(h.GetOption(0)->GetOptionType(), cls.TypeID);
    // The option node has no meshcontainer child, so its one mesh comes from the fallback.
    EXPECT_EQ(h.GetOption(0)->GetMeshContainer().GetCount(), 1);

    const TUUID gone = TUUID::CreateNew();
    // Now the option has a container of its own. The fallback is passed again but must not hide
    // that the named mesh is missing.
    TXMLNode* mesh = o->AddChild("meshcontainer")->AddChild("mesh");
    mesh->SetValue("partuuid", TUUID::CreateNew().GetAsString(), true);
    mesh->SetValue("meshuuid", gone.GetAsString(), true);
    mesh->SetValue("matrix", TMMatrix().GetAsText(), true);
    TModuleOptionHandler h2;
    try {
        h2.LoadFromXML(node, nullptr, &fallback);
        ADD_FAILURE();
    } catch (const Exception& ex) {
        EXPECT_EQ(std::string(ex.what()), "associated mesh not found: " + gone.GetAsString());
    }
    TXMLNode notype("moduleoptions");
    // Unlike an unknown type, a type that is not given at all stops the loading.
    notype.AddChild("option");
    TModuleOptionHandler h3;
    try {
        h3.LoadFromXML(notype, nullptr, nullptr);
        ADD_FAILURE();
    } catch (const Exception& ex) {
        EXPECT_STREQ(ex.what(), "Value typeid not found");
    }
}

// Two unit-size boxes placed one behind the other along x, and a third
// above them: the picks find the nearer of the two the ray passes.
TEST(ModuleOption, ContainerPicksTheNearestPlacedPart)
{
    TQGM_MeshManagerEntry* box = AddBoxEntry({0, 0, 0}, 2);
    TModuleOptionMeshContainer c;
    c.AddEntry(TUUID::CreateNew(), box, *TMMatrix::CreateTranslationXYZ(10, 0, 0));
    // Nearer to the ray's origin than the first entry but added after it, so taking the first hit
    // in list order would give the wrong part.
    c.AddEntry(TUUID::CreateNew(), box, *TMMatrix::CreateTranslationXYZ(4, 0, 0));
    c.AddEntry(TUUID::CreateNew(), box, *TMMatrix::CreateTranslationXYZ(4, 0, 50));
    TOutbox b = c.GetEntry(0).GetWorldBox();
    EXPECT_FLOAT_EQ(b.Min[0], 10);
    EXPECT_FLOAT_EQ(b.Max[0], 12);

    TMRay ray;
    ray.Origin->SetFromVector3f({-5, 1, 0.5f});
    ray.Direction->SetFromVector3f({1, 0, 0});
    TModuleOptionMeshContainerEntry* hit = nullptr;
    int32_t face = -1;
    TVector3f p{};
    ASSERT_TRUE(c.PickNearest(ray, hit, face, p));
    EXPECT_EQ(hit, &c.GetEntry(1));
    EXPECT_GE(face, 0);
    EXPECT_NEAR(p.x, 4, 1e-5);
    EXPECT_NEAR(p.y, 1, 1e-5);
    float in = 0, out = 0;
    ASSERT_TRUE(c.PickNearestSpan(ray, hit, in, out));
    EXPECT_EQ(hit, &c.GetEntry(1));
    // The span is measured from the origin at x = -5 along a direction of length 1: -5 + 9 = 4 and
    // -5 + 11 = 6.
    EXPECT_NEAR(in, 9, 1e-4);  // x = 4
    EXPECT_NEAR(out, 11, 1e-4); // x = 6

    // From between the two boxes toward +x: the one behind the origin does
    // not count.
    ray.Origin->SetFromVector3f({8, 1, 0.5f});
    ASSERT_TRUE(c.PickNearest(ray, hit, face, p));
    EXPECT_EQ(hit, &c.GetEntry(0));
    EXPECT_NEAR(p.x, 10, 1e-5);

    // Past every box.
    ray.Origin->SetFromVector3f({-5, 20, 0.5f});
    EXPECT_FALSE(c.PickNearest(ray, hit, face, p));
    // The pointer still held entry 0 from the pick before, so null shows that a miss clears it.
    EXPECT_EQ(hit, nullptr);
    EXPECT_FALSE(c.PickNearestSpan(ray, hit, in, out));
    EXPECT_EQ(hit, nullptr);
}
