/*
 * Builds slides in memory and checks their XML form, their MD5 digest, their copies and their
 * effect on a mesh scene. FullSlide supplies the common input, SlideElement and RoundTrip turn it
 * into an element or a reloaded slide, and the tests compare the result with the source or with
 * bytes put together by hand. A slide keeps its digest after the first GetHash, so edits that
 * should show in the digest come before that call. The scene tests apply slides to trees whose
 * meshes sit in manager entries, and finish with a project load that combines a part list with a
 * saved view.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <bit>
#include <cmath>
#include <ctime>
#include <functional>

#include "MeshTreeTestUtil.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_Slide.h"

using namespace treetest;

namespace {

// Returns the message so that a test can compare it with one EXPECT_EQ. The fixed text at the end
// makes a call that wrongly succeeds fail that comparison. Exceptions not derived from
// std::exception pass through.
std::string ExceptionText(const std::function<void()>& F)
{
    try {
        F();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

// Fills the bytes after Head with 0xA0 plus their index, so a byte written to the wrong place
// shows. {0x01, 0xFE} gives 01 FE A2 A3 up to AF. Head must not be longer than the digest, as the
// index is not checked.
TSlideDigest DigestOf(std::initializer_list<uint8_t> Head)
{
    TSlideDigest d{};
    size_t i = 0;
    for (uint8_t v : Head) d[i++] = v;
    for (; i < d.size(); ++i) d[i] = static_cast<uint8_t>(0xA0 + i);
    return d;
}

// Combines a translation with a rotation about a tilted axis, which gives fractions that a lossy
// text form would round. Different seeds give different matrices, so mixed-up view and part
// matrices are noticed.
std::unique_ptr<TMMatrix> SomeMatrix(float Seed)
{
    auto m = TMMatrix::CreateTranslationXYZ(1.5f * Seed, -2.25f, 3.0f + Seed);
    m->Multiply(*TMMatrix::CreateRotation(TMVector(0.3f, 0.0f, 1.0f), 0.7f * Seed));
    return m;
}

// Compares the values exactly, without tolerance. The checks are EXPECT, so one mismatch does not
// hide those on the later axes, and the axis number is added to the message.
void ExpectCullingEqual(const TQGM_CullingOptions& A, const TQGM_CullingOptions& B)
{
    EXPECT_EQ(A.OnlySelected, B.OnlySelected);
    for (int32_t a = 0; a < 3; ++a) {
        const TQGM_CullingAxis& x = GetCullingAxis(A, a);
        const TQGM_CullingAxis& y = GetCullingAxis(B, a);
        EXPECT_EQ(x.UpperHalf, y.UpperHalf) << "axis " << a;
        EXPECT_EQ(x.LowerHalf, y.LowerHalf) << "axis " << a;
        EXPECT_EQ(x.ShowSlices, y.ShowSlices) << "axis " << a;
        EXPECT_EQ(x.Value, y.Value) << "axis " << a;
    }
}

// A slide with every field away from its default.
std::unique_ptr<TSlide> FullSlide()
{
    auto s = std::make_unique<TSlide>();
    TXMLNode* dist = s->MarkingNode->AddChild("distance");
    dist->SetIntValue("id", 3);
    // The label holds markup characters and quotes, so the text survives a round trip only if
    // writer and reader agree on escaping.
    dist->SetValue("label", "a < b & \"c\"", true);
    s->MarkingNode->AddChild("angle")->Value = "45";
    s->Description = "Lid <front> & back";
    // The fraction .625 is five eighths and exact in binary, so the tests can compare the reloaded
    // time with EXPECT_EQ.
    s->LastChange = 46012.625;
    s->ViewMatrix = SomeMatrix(2.0f);
    // A float can need nine significant digits to come back unchanged from text. This value and
    // the tiny z of the centre point show up a writer that uses fewer digits or a fixed number of
    // decimals.
    s->Zoom = 1.2345678f;
    s->Locked = true;
    s->CenterPoint = {1.5f, -2.0f, 3.0e-7f};
    s->ID = 42;
    s->Culling.X.UpperHalf = false;
    s->Culling.Y.ShowSlices = true;
    s->Culling.Z.Value = 12.375f;
    s->Culling.OnlySelected = 1;
    // AddPart takes selected before visible, while the element and the digest write visible first.
    // This part is therefore selected but hidden and the next one visible but not selected, so
    // swapped flags would be found.
    s->AddPart(DigestOf({0x01, 0xFE}), 7, *SomeMatrix(1.0f), 0x00123456, true, false);
    s->AddPart(DigestOf({0xC3}), -5, *SomeMatrix(-1.0f), 0x00FFFFFF, false, true);
    return s;
}

// The slide written, put through the XML text form and read back.
std::unique_ptr<TSlide> RoundTrip(const TSlide& S)
{
    TXMLFile out;
    out.Root->Name = "slide";
    S.SaveToXML(*out.Root);
    TMemoryStream m;
    out.SaveToStream(m, true);
    // Reading starts at the current position, so the stream goes back to the first byte written.
    m.SetPosition(0);
    TXMLFile in(m, static_cast<int32_t>(m.GetSize()), false);
    // The parsed file dies when this function returns, so the new slide has to hold its own copy
    // of what it read, markings included.
    return TSlide::CreateFromXML(*in.Root, nullptr);
}

std::vector<std::string> ChildNames(const TXMLNode& N)
{
    std::vector<std::string> names;
    for (const auto& c : N.Children) names.push_back(c->Name);
    return names;
}

// Joins the lines without separators. Two node trees are compared through this text, which avoids
// a recursive comparison of names, values and children.
std::string CompactLines(const TXMLNode& N)
{
    std::vector<std::string> lines;
    N.WriteToStrings(lines, 0, false);
    std::string s;
    for (const auto& l : lines) s += l;
    return s;
}

std::unique_ptr<TXMLNode> SlideElement(const TSlide& S)
{
    auto n = std::make_unique<TXMLNode>("slide");
    S.SaveToXML(*n);
    return n;
}

// Removes direct children and takes out every one with the name, so "bauteil" would drop both
// parts of a full slide. A name that is not there leaves the node as it was.
void RemoveChild(TXMLNode& N, const std::string& Name)
{
    std::erase_if(N.Children, [&](const auto& c) { return c->Name == Name; });
}

// The digest input assembled byte by byte, without the slide's own writers.
void PutLE32(std::string& B, uint32_t V)
{
    // Shifting puts the lowest byte first whatever the byte order of the machine: 0x01020304
    // becomes 04 03 02 01.
    for (int k = 0; k < 4; ++k) B += static_cast<char>((V >> (8 * k)) & 0xFF);
}

// Appends 16 float bit patterns row by row, 64 bytes in total. Using the bits rather than text
// keeps the expected input exact.
void PutMatrixRows(std::string& B, const TMMatrix& M)
{
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c) PutLE32(B, std::bit_cast<uint32_t>(M.GetField(r, c)));
}

TSlideDigest Md5(const std::string& Bytes)
{
    TSlideDigest d{};
    unsigned int len = 0;
    // EVP_Digest returns 1 on success and writes 16 bytes for MD5, which is what the digest array
    // must have room for.
    EXPECT_EQ(EVP_Digest(Bytes.data(), Bytes.size(), d.data(), &len, EVP_md5(), nullptr), 1);
    EXPECT_EQ(len, 16u);
    return d;
}

} // namespace

TEST(Slide, StartsEmptyAtIdentityNow)
{
    std::tm local{};
    const std::time_t t = std::time(nullptr);
    localtime_r(&t, &local);
    // The slide time counts days, with the time of day as the fraction. At t = 0 and no zone
    // offset the formula gives 25569, the day number of the Unix epoch. Adding tm_gmtoff before
    // the division makes it local wall-clock time.
    const double expected = 25569.0 + static_cast<double>(t + local.tm_gmtoff) / 86400.0;

    TSlide s;
    EXPECT_EQ(s.MarkingNode->Name, "marking");
    EXPECT_EQ(s.MarkingNode->GetChildCount(), 0);
    EXPECT_EQ(s.Thumbnail->Width, 100);
    EXPECT_EQ(s.Thumbnail->Height, 75);
    // Four entries for each pixel, 30000 together, exist from the start, so tests can write to
    // Pixels without allocating.
    EXPECT_EQ(s.Thumbnail->Pixels.size(), 100u * 75u * 4u);
    EXPECT_EQ(s.PartCount(), 0);
    // A distance of exactly 0 serves as the equality test for matrices throughout these tests.
    EXPECT_EQ(s.ViewMatrix->DistanceTo(*TMMatrix::Create()), 0.0f);
    // Five seconds of tolerance, expressed in days, cover the time that passes between the two
    // clock readings.
    EXPECT_NEAR(s.LastChange, expected, 5.0 / 86400.0);
    TQGM_CullingOptions reset{};
    ResetCullingOptions(reset);
    ExpectCullingEqual(s.Culling, reset);
    TSlideBauteil b;
    EXPECT_EQ(b.Matrix->DistanceTo(*TMMatrix::Create()), 0.0f);
    EXPECT_EQ(b.BauteilHash, TSlideDigest{});
    EXPECT_EQ(b.BauteilID, 0);
    EXPECT_FALSE(b.Visible || b.Selected);
    EXPECT_EQ(b.Color, 0);
    EXPECT_EQ(ExceptionText([&] { s.GetPart(0); }), "List index (0) out of bounds");
}

TEST(Slide, XMLRoundTripKeepsEveryField)
{
    auto s = FullSlide();
    auto l = RoundTrip(*s);
    EXPECT_EQ(CompactLines(*l->MarkingNode), CompactLines(*s->MarkingNode));
    EXPECT_EQ(l->Description, s->Description);
    EXPECT_EQ(l->LastChange, s->LastChange);
    EXPECT_EQ(l->Zoom, s->Zoom);
    EXPECT_EQ(l->ViewMatrix->DistanceTo(*s->ViewMatrix), 0.0f);
    EXPECT_TRUE(l->Locked);
    EXPECT_EQ(l->CenterPoint.x, s->CenterPoint.x);
    EXPECT_EQ(l->CenterPoint.y, s->CenterPoint.y);
    EXPECT_EQ(l->CenterPoint.z, s->CenterPoint.z);
    EXPECT_EQ(l->ID, 42);
    ExpectCullingEqual(l->Culling, s->Culling);
    // ASSERT rather than EXPECT, because the loop below would ask for parts that are not there and
    // throw.
    ASSERT_EQ(l->PartCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        const TSlideBauteil* a = s->GetPart(i);
        const TSlideBauteil* b = l->GetPart(i);
        EXPECT_EQ(b->BauteilHash, a->BauteilHash) << i;
        EXPECT_EQ(b->BauteilID, a->BauteilID) << i;
        EXPECT_EQ(b->Matrix->DistanceTo(*a->Matrix), 0.0f) << i;
        EXPECT_EQ(b->Visible, a->Visible) << i;
        EXPECT_EQ(b->Selected, a->Selected) << i;
        EXPECT_EQ(b->Color, a->Color) << i;
    }
    TSlideDigest d1{}, d2{};
    // Both slides compute their digest here for the first time, so equality means that the XML
    // form keeps the digest input bit for bit.
    s->GetHash(d1);
    l->GetHash(d2);
    EXPECT_EQ(d1, d2);
}

TEST(Slide, WritesTheElementInItsOrder)
{
    auto s = FullSlide();
    auto n = SlideElement(*s);
    EXPECT_EQ(ChildNames(*n), (std::vector<std::string>{"marking", "description", "lastchange", "zoom", "viewmatrix",
                                                         "centerpoint", "locked", "id", "Culling", "bauteil",
                                                         "bauteil"}));
    // Nine children, 0 to 8, come before the parts, so the first part is child 9 and the second
    // child 10. Other tests rely on the same positions.
    const TXMLNode* b = n->GetChild(9);
    EXPECT_EQ(ChildNames(*b), (std::vector<std::string>{"visible", "selected", "color", "bauteilid", "bauteilhash",
                                                         "matrix"}));
    // The two given bytes come first, then the filler from index 2 on, A2 to AF, as upper-case hex
    // without separators.
    EXPECT_EQ(b->GetValue("bauteilhash"), "01FEA2A3A4A5A6A7A8A9AAABACADAEAF");
    EXPECT_EQ(b->GetValue("visible"), "0");
    EXPECT_EQ(b->GetValue("selected"), "1");
    EXPECT_EQ(b->GetIntValue("color"), 0x00123456);
    EXPECT_EQ(b->GetValue("matrix"), s->GetPart(0)->Matrix->GetAsText());
    EXPECT_EQ(n->GetValue("centerpoint"), Vector3fToText(s->CenterPoint));
    EXPECT_EQ(n->GetValue("viewmatrix"), s->ViewMatrix->GetAsText());
    EXPECT_EQ(n->GetValue("locked"), "1");
    EXPECT_EQ(n->FindChild("Culling", true)->GetIntValue("OnlySelected"), 1);
}

TEST(Slide, OptionalChildrenLoadWithTheirDefaults)
{
    // The temporary slide is gone after this statement. The element can still be used because it
    // holds its own text.
    auto n = SlideElement(*FullSlide());
    RemoveChild(*n, "centerpoint");
    RemoveChild(*n, "locked");
    RemoveChild(*n, "Culling");
    RemoveChild(*n, "marking");
    auto s = TSlide::CreateFromXML(*n);
    EXPECT_EQ(s->CenterPoint.x, 0.0f);
    EXPECT_EQ(s->CenterPoint.y, 0.0f);
    EXPECT_EQ(s->CenterPoint.z, 0.0f);
    EXPECT_FALSE(s->Locked);
    TQGM_CullingOptions reset{};
    ResetCullingOptions(reset);
    ExpectCullingEqual(s->Culling, reset);
    // without markings the slide loads with an empty markings element
    EXPECT_EQ(s->MarkingNode->Name, "marking");
    EXPECT_EQ(s->MarkingNode->GetChildCount(), 0);
    EXPECT_EQ(s->PartCount(), 2);

    // "locked" is true for any integer but 0 and false for text that is no integer
    const std::vector<std::pair<std::string, bool>> locked = {{"0", false}, {"1", true}, {"-3", true}, {"yes", false}};
    for (const auto& [text, expected] : locked) {
        // The child was removed above, so the first pass creates it and the later passes replace
        // its text. Unlike a damaged zoom, text that is no integer does not make the load fail
        // here.
        n->SetValue("locked", text, true);
        EXPECT_EQ(TSlide::CreateFromXML(*n)->Locked, expected) << text;
    }
}

TEST(Slide, MarkingsAreCopiedDeeplyWithNameAndValue)
{
    auto n = SlideElement(*FullSlide());
    TXMLNode* m = n->FindChild("marking", true);
    m->Value = "v";
    auto s = TSlide::CreateFromXML(*n);
    // Changing the source after the load is what reveals sharing: a shallow copy would show 99
    // below instead of 3.
    m->GetChild(0)->SetIntValue("id", 99); // the element read is not shared
    EXPECT_EQ(s->MarkingNode->Value, "v");
    EXPECT_EQ(s->MarkingNode->GetChild(0)->GetIntValue("id"), 3);
    ASSERT_EQ(s->MarkingNode->GetChildCount(), 2);
    // Clearing takes away the children but leaves the element with its name, so markings can be
    // added again at once.
    s->ClearMarkings();
    EXPECT_EQ(s->MarkingNode->GetChildCount(), 0);
    EXPECT_EQ(s->MarkingNode->Name, "marking");
}

TEST(Slide, MissingRequiredChildFails)
{
    for (const std::string name : {"lastchange", "zoom", "description", "viewmatrix", "id"}) {
        // A new element for each name, so that exactly one child is missing and the message can
        // name it.
        auto n = SlideElement(*FullSlide());
        RemoveChild(*n, name);
        EXPECT_EQ(ExceptionText([&] { TSlide::CreateFromXML(*n); }), "Value " + name + " not found");
    }
    for (const std::string name : {"visible", "selected", "color", "bauteilid", "bauteilhash", "matrix"}) {
        auto n = SlideElement(*FullSlide());
        // Damaging the second part shows that one bad part makes the whole slide fail, even when
        // the part before it was read without trouble.
        RemoveChild(*n->GetChild(10), name); // the second part
        EXPECT_EQ(ExceptionText([&] { TSlide::CreateFromXML(*n); }), "Value " + name + " not found");
        EXPECT_EQ(ExceptionText([&] { TSlideBauteil::CreateFromXML(*n->GetChild(10)); }),
                  "Value " + name + " not found");
    }
    // a damaged number is refused rather than read as 0
    auto n = SlideElement(*FullSlide());
    // A comma is not accepted as the decimal separator. The zoom is present, so the failure is a
    // conversion error and not the "not found" message.
    n->SetValue("zoom", "1,5", true);
    EXPECT_THROW(TSlide::CreateFromXML(*n), EConvertError);
}

TEST(Slide, HashTextSkipsOtherCharacters)
{
    TXMLNode n("bauteil");
    // A default part supplies the other required children, leaving the hash text as the one thing
    // that changes between the cases.
    TSlideBauteil().SaveToXML(n);
    // Hex digits of either case are paired in order and other characters are passed over. "{01-23
    // 45:67}" has eight digits, which fill four bytes and leave the other twelve at 0. The text
    // with 34 digits fills all 16 bytes and its last pair, FF, is ignored.
    const std::vector<std::pair<std::string, TSlideDigest>> cases = {
        {"0123456789abcdefFEDCBA9876543210",
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}},
        {"{01-23 45:67}", {0x01, 0x23, 0x45, 0x67}},
        {"0123456789ABCDEF0123456789ABCDEFFF",
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        n.SetValue("bauteilhash", text, true);
        EXPECT_EQ(TSlideBauteil::CreateFromXML(n)->BauteilHash, expected) << text;
    }
}

TEST(Slide, DigestIsMD5OfTheViewBytes)
{
    TSlide s;
    s.MarkingNode->AddChild("distance")->SetValue("label", "x&y", true);
    auto vm = TMMatrix::Create();
    // Field (1,2) gets 6.5 and field (2,1) gets 9.5, so writing columns instead of rows would
    // change the digest.
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c) vm->SetField(r, c, static_cast<float>(r * 4 + c) + 0.5f); // no symmetry
    s.ViewMatrix->Assign(*vm);
    s.Zoom = 3.25f;
    auto pm = TMMatrix::Create();
    pm->SetField(0, 3, 7.0f);
    pm->SetField(2, 1, -1.0f);
    s.AddPart(DigestOf({0x10, 0x20}), 0x01020304, *pm, 0x00C0B0A0, true, false);

    // The markings enter the digest as XML text with escaped characters, no indentation and a
    // newline after each line. A change in how nodes are written as text would therefore change
    // the digests of slides with markings.
    std::string bytes = "<marking>\n<distance>\n<label>x&amp;y</label>\n</distance>\n</marking>\n";
    PutMatrixRows(bytes, *vm);
    PutLE32(bytes, std::bit_cast<uint32_t>(3.25f));
    PutMatrixRows(bytes, *pm);
    for (uint8_t v : DigestOf({0x10, 0x20})) bytes += static_cast<char>(v);
    PutLE32(bytes, 0x01020304);
    // Appended as a char, because a string literal holding a zero byte would end there and add
    // nothing.
    bytes += '\x00'; // visible
    bytes += '\x01'; // selected
    PutLE32(bytes, 0x00C0B0A0);
    // Guards the hand-made input: 67 bytes of marking text, 64 for the view matrix, 4 for the zoom
    // and 90 for the part. The part is made of 64 matrix bytes, 16 hash bytes, 4 for the id, 2
    // flags and 4 for the colour.
    ASSERT_EQ(bytes.size(), 67u + 64u + 4u + 90u);

    TSlideDigest d{};
    s.GetHash(d);
    EXPECT_EQ(d, Md5(bytes));
    TMemoryStream part;
    s.GetPart(0)->WriteToStream(part);
    // The part writes the same 90 bytes to a stream that it contributes to the digest, and they
    // come last in the input.
    EXPECT_EQ(part.DataString(), bytes.substr(bytes.size() - 90));
}

TEST(Slide, DigestCoversOnlyTheViewContent)
{
    auto a = FullSlide();
    TSlideDigest da{};
    a->GetHash(da);
    // what does not enter the digest
    const std::vector<std::function<void(TSlide&)>> same = {
        [](TSlide& s) { s.Description = "another text"; },
        [](TSlide& s) { s.LastChange = 1.0; },
        [](TSlide& s) { s.Locked = false; },
        [](TSlide& s) { s.CenterPoint = {9, 9, 9}; },
        [](TSlide& s) { s.ID = 1; },
        [](TSlide& s) { s.Culling.OnlySelected = 0; },
        [](TSlide& s) { s.Thumbnail->Pixels[0] = 255; },
    };
    // what does
    const std::vector<std::function<void(TSlide&)>> differ = {
        [](TSlide& s) { s.Zoom = 2.0f; },
        [](TSlide& s) { s.ViewMatrix->SetField(3, 0, 0.5f); },
        [](TSlide& s) { s.MarkingNode->AddChild("note"); },
        [](TSlide& s) { s.GetPart(1)->Color = 1; },
        [](TSlide& s) { s.GetPart(0)->Visible = true; },
        [](TSlide& s) { s.GetPart(0)->BauteilID = 8; },
        [](TSlide& s) { s.GetPart(1)->BauteilHash[15] ^= 1; },
        [](TSlide& s) { s.ClearParts(); },
    };
    // Indexes 0 to 6 run the changes in the first list and 7 to 14 those in the second. Index 7
    // becomes entry 0 of differ after the subtraction.
    for (size_t k = 0; k < same.size() + differ.size(); ++k) {
        auto b = RoundTrip(*FullSlide()); // a slide object that has not computed its digest yet
        if (k < same.size()) same[k](*b);
        else differ[k - same.size()](*b);
        TSlideDigest db{};
        b->GetHash(db);
        EXPECT_EQ(db == da, k < same.size()) << "change " << k;
    }
}

TEST(Slide, DigestIsKeptWhileACopyComputesAfresh)
{
    auto s = FullSlide();
    TSlideDigest before{};
    s->GetHash(before);
    // The change has to come between the two GetHash calls: it alters the digest input, yet the
    // second call returns the digest kept from the first.
    s->GetPart(0)->Color = 0x000000FF;
    TSlideDigest again{};
    s->GetHash(again);
    EXPECT_EQ(again, before);
    // The copy takes the changed colour but not the kept digest. Taking a copy is thus a way to
    // get a digest that matches an edited slide.
    auto c = TSlide::CreateCopy(*s, false);
    TSlideDigest copied{};
    c->GetHash(copied);
    EXPECT_NE(copied, before);
    TSlideDigest fresh{};
    RoundTrip(*s)->GetHash(fresh);
    EXPECT_EQ(copied, fresh);
}

TEST(Slide, CopyTakesTheViewPartsAndMarkings)
{
    auto s = FullSlide();
    // An old time and one marked pixel let the loop tell what was copied from what was made new.
    s->LastChange = 1000.0;
    s->Thumbnail->Pixels[5] = 77;
    for (bool withThumbnail : {false, true}) {
        auto c = TSlide::CreateCopy(*s, withThumbnail);
        // Without the thumbnail the copy still has a blank one of the same size, so code that uses
        // the pixels needs no special case.
        EXPECT_EQ(c->Thumbnail->Pixels[5], withThumbnail ? 77 : 0);
        EXPECT_EQ(c->Thumbnail->Pixels.size(), s->Thumbnail->Pixels.size());
        EXPECT_GT(c->LastChange, 40000.0); // now, not the source's time
        EXPECT_EQ(c->Description, s->Description);
        EXPECT_EQ(c->Zoom, s->Zoom);
        EXPECT_EQ(c->ViewMatrix->DistanceTo(*s->ViewMatrix), 0.0f);
        EXPECT_TRUE(c->Locked);
        EXPECT_EQ(c->CenterPoint.x, s->CenterPoint.x);
        EXPECT_EQ(c->ID, s->ID);
        ExpectCullingEqual(c->Culling, s->Culling);
        EXPECT_EQ(CompactLines(*c->MarkingNode), CompactLines(*s->MarkingNode));
        ASSERT_EQ(c->PartCount(), 2);
        // Different addresses with equal contents show a deep copy, for the part as well as for
        // its matrix.
        EXPECT_NE(c->GetPart(0), s->GetPart(0));
        EXPECT_NE(c->GetPart(0)->Matrix.get(), s->GetPart(0)->Matrix.get());
        EXPECT_EQ(c->GetPart(0)->Matrix->DistanceTo(*s->GetPart(0)->Matrix), 0.0f);
        EXPECT_EQ(c->GetPart(1)->BauteilID, -5);
    }
    // the copies own their parts and markings
    auto c = TSlide::CreateCopy(*s, false);
    // Part 0 starts selected and hidden. Flipping both flags in the source after copying would
    // show in the copy if the two shared the part.
    s->GetPart(0)->Selected = false;
    s->GetPart(0)->Visible = true;
    s->MarkingNode->ClearChildren();
    EXPECT_TRUE(c->GetPart(0)->Selected);
    EXPECT_FALSE(c->GetPart(0)->Visible);
    EXPECT_EQ(c->MarkingNode->GetChildCount(), 2);
    auto b = TSlideBauteil::CreateCopy(*c->GetPart(1));
    c->GetPart(1)->Selected = true;
    c->GetPart(1)->Visible = false;
    EXPECT_FALSE(b->Selected);
    EXPECT_TRUE(b->Visible);
}

TEST(Slide, PartStatesAreAddedSelectedAndCleared)
{
    TSlide s;
    auto m = SomeMatrix(1.0f);
    TSlideBauteil* p = s.AddPart(DigestOf({1}), 3, *m, 0x0000FF00, false, true);
    m->SetIdentity(); // the part keeps its own copy
    // The matrix passed in is the identity by now, so a part that referred to it would have
    // distance 0.
    EXPECT_GT(p->Matrix->DistanceTo(*m), 0.1f);
    s.AddPart(DigestOf({2}), 4, *m, 0, true, false);
    EXPECT_EQ(s.PartCount(), 2);
    EXPECT_EQ(s.GetPart(1)->BauteilID, 4);
    s.SetAllSelected(true);
    EXPECT_TRUE(s.GetPart(0)->Selected && s.GetPart(1)->Selected);
    s.SetAllSelected(false);
    EXPECT_FALSE(s.GetPart(0)->Selected || s.GetPart(1)->Selected);
    // Two parts have the indexes 0 and 1, so this is the first index out of range.
    EXPECT_EQ(ExceptionText([&] { s.GetPart(2); }), "List index (2) out of bounds");
    s.ClearParts();
    EXPECT_EQ(s.PartCount(), 0);
}

// ---------------------------------------------------------------- applying a slide to a scene

namespace {

// Two boxes, both selected, with B moved away from its own place. A slide that names only A then
// has something to undo on B. Saving and clearing the mark at the end of the constructor lets a
// test see whether ApplySlide modifies the tree.
struct TTwoPartScene {
    TQGM_MeshTree Tree;
    TQGM_MeshManagerEntry* EA = AddBoxEntry({0, 0, 0}, 1.0f);
    TQGM_MeshManagerEntry* EB = AddBoxEntry({5, 0, 0}, 2.0f);
    TQGM_MeshTreeMesh* A = nullptr;
    TQGM_MeshTreeMesh* B = nullptr;
    TTwoPartScene()
    {
        A = Tree.GetRoot()->AddMesh(EA, "A", 0x111111, true, nullptr, nullptr);
        B = Tree.GetRoot()->AddMesh(EB, "B", 0x222222, true, nullptr, nullptr);
        A->ProjectId = 1;
        B->ProjectId = 2;
        A->SetSelected(true);
        B->SetSelected(true);
        // Puts B at a matrix other than the identity, so the reset of parts that a slide does not
        // name can be observed.
        B->Translate(10, 0, 0);
        B->UpdateAreaAndVolume();
        TXMLNode saved("tree");
        Tree.SaveToXML(saved, nullptr);
        Tree.ClearModified();
    }
};

// Gives the box of the mesh itself, without a placement matrix. A part at the identity should have
// this same box in the scene.
TOutbox OwnBox(TQGM_MeshTreeMesh* P)
{
    TOutbox b{};
    P->GetMesh()->GetBoundingBox(nullptr, b);
    return b;
}

} // namespace

TEST(SlideOnScene, NamedPartsTakeTheirStateAndTheOthersAreHidden)
{
    TTwoPartScene sc;
    // Parts are found by digest, so two equal meshes would make the expectations below ambiguous.
    ASSERT_NE(sc.EA->GetHash(), sc.EB->GetHash());
    TSlide s;
    auto placement = TMMatrix::CreateTranslationXYZ(0, 3, 0);
    // The scaling acts on the points first and the translation second. The unit cube's y range 0
    // to 1 becomes 0 to 2 and then 3 to 5, whereas the other order would give 6 to 8.
    placement->Multiply(*TMMatrix::CreateScaling(2.0f, 2.0f, 2.0f));
    s.AddPart(sc.EA->GetHash(), 1, *placement, 0x00ABCDEF, true, true);
    s.ViewMatrix = SomeMatrix(3.0f);
    s.Zoom = 250.0f;
    s.CenterPoint = {1, 2, 3};
    s.Culling.X.ShowSlices = true;
    s.Culling.X.Value = 0.5f;
    s.Culling.Z.UpperHalf = false;

    sc.Tree.ApplySlide(nullptr); // nothing
    EXPECT_TRUE(sc.B->Visible && sc.B->Selected);
    EXPECT_FALSE(sc.Tree.IsModified());

    sc.Tree.ApplySlide(&s);
    EXPECT_TRUE(sc.A->Visible);
    EXPECT_TRUE(sc.A->Selected);
    EXPECT_EQ(sc.A->GetColor(), 0x00ABCDEFu);
    EXPECT_EQ(sc.A->Matrix->DistanceTo(*placement), 0.0f);
    TOutbox placed{};
    placed.Min = {0, 3, 0, 0};
    placed.Max = {2, 5, 2, 0};
    ExpectBoxNear(sc.A->BoundingBox, placed);
    // The unit cube's volume grows by 2 * 2 * 2.
    EXPECT_NEAR(sc.A->Volume, 8.0f, 1e-4f); // the slide's scaling shows in the volume
    EXPECT_FALSE(sc.B->Visible);
    EXPECT_FALSE(sc.B->Selected);
    EXPECT_EQ(sc.B->GetColor(), 0x222222u);
    // A part not named by the slide loses its own placement but keeps its colour.
    EXPECT_EQ(sc.B->Matrix->DistanceTo(*TMMatrix::Create()), 0.0f);
    ExpectBoxNear(sc.B->BoundingBox, OwnBox(sc.B)); // not left at the old place
    EXPECT_EQ(sc.Tree.ViewportMatrix->DistanceTo(*s.ViewMatrix), 0.0f);
    EXPECT_EQ(sc.Tree.ViewportSize, 250.0f);
    EXPECT_EQ(sc.Tree.ViewportCentre.x, 1.0f);
    EXPECT_EQ(sc.Tree.ViewportCentre.y, 2.0f);
    EXPECT_EQ(sc.Tree.ViewportCentre.z, 3.0f);
    ExpectCullingEqual(sc.Tree.GetCullingOptions(), s.Culling);
    EXPECT_NE(sc.A->Sections, nullptr); // the culling options reached the parts
    EXPECT_TRUE(sc.Tree.IsModified());
    EXPECT_EQ(s.PartCount(), 1); // the slide is only read

    // applied again over the saved state, only the tree's own mark tells
    TXMLNode saved("tree");
    // Saving the state the slide produced means that applying it again changes no values, which
    // leaves the mark set by ApplySlide as the only difference.
    sc.Tree.SaveToXML(saved, nullptr);
    sc.Tree.ClearModified();
    ASSERT_FALSE(sc.Tree.IsModified());
    sc.Tree.ApplySlide(&s);
    EXPECT_TRUE(sc.Tree.IsModified());
}

TEST(SlideOnScene, AnIdOfAnotherDigestFallsBackToTheDigest)
{
    // item key -> which part takes the state (nullptr: none)
    TTwoPartScene sc;
    struct TCase {
        // Null stands for a made-up digest that belongs to neither part.
        int32_t Id;
        TQGM_MeshManagerEntry* Digest;
        TQGM_MeshTreeMesh* Expected;
    };
    const std::vector<TCase> cases = {
        {2, sc.EA, sc.A},      // B's id, A's digest: found by the digest
        {1, sc.EA, sc.A},      // both match
        {99, sc.EB, sc.B},     // unknown id: by the digest
        {1, nullptr, nullptr}, // A's id with a digest no part has: nothing
    };
    // The cases share one scene. ApplySlide sets the state of both parts, so nothing from an
    // earlier case carries over to the next.
    for (size_t k = 0; k < cases.size(); ++k) {
        TSlide s;
        const TSlideDigest d = cases[k].Digest ? cases[k].Digest->GetHash() : DigestOf({0xEE});
        s.AddPart(d, cases[k].Id, *TMMatrix::CreateTranslationXYZ(0, 0, 4), 0x00345678, false, true);
        sc.Tree.ApplySlide(&s);
        for (TQGM_MeshTreeMesh* p : {sc.A, sc.B}) {
            EXPECT_EQ(p->Visible, p == cases[k].Expected) << "case " << k << " part " << p->Name;
            // Field (2,3) holds the z translation: 4 for the part that was found, 0 for one put
            // back to the identity.
            EXPECT_EQ(p->Matrix->GetField(2, 3), p == cases[k].Expected ? 4.0f : 0.0f) << "case " << k;
        }
    }
}

TEST(SlideOnScene, OlderProjectLoadsPartsAndSavedView)
{
    TQGM_MeshTreeHandler h;
    const TUUID u = TUUID::CreateNew();
    h.GetTree(&u); // dropped by the load
    TQGM_MeshManagerEntry* e1 = AddBoxEntry({0, 0, 0}, 1.0f);
    TQGM_MeshManagerEntry* e2 = AddBoxEntry({3, 0, 0}, 1.5f);
    e1->AddRef(); // the project's own uses: the meshes outlive the scenes
    e2->AddRef();
    TXMLNode list("parts");
    TXMLNode* p1 = list.AddChild("part");
    p1->SetValue("hash", DigestHex(e1->GetHash()), true);
    p1->SetValue("name", "Housing", true);
    p1->SetIntValue("id", 7);
    p1->GetOrAddChild("moduleoptions")->SetValue("uuid", "0102030405060708090A0B0C0D0E0F10", true);
    TXMLNode* p2 = list.AddChild("part");
    p2->SetValue("hash", DigestHex(e2->GetHash()), true);
    p2->SetValue("name", "Cover", true);
    p2->SetIntValue("id", 8);

    TSlide view;
    // The view names Cover alone, so Housing should come out hidden even though both are in the
    // part list.
    view.AddPart(e2->GetHash(), 8, *TMMatrix::CreateTranslationXYZ(0, 0, 2), 0x00FF0000, true, true);
    view.Zoom = 80.0f;
    view.CenterPoint = {4, 5, 6};
    TXMLNode saved("savedview");
    view.SaveToXML(saved);

    h.LoadFromProjectXML(list, saved, nullptr);
    ASSERT_EQ(h.GetTreeCount(), 1);
    TQGM_MeshTree* t = h.GetCurrentTree();
    ASSERT_NE(t, nullptr);
    // The remaining tree has the default UUID and not u, so it is the one made by the load.
    EXPECT_TRUE(t->AssociatedUUID.IsEqual(TUUID()));
    ASSERT_EQ(t->GetMeshCount(), 2);
    TQGM_MeshTreeMesh* housing = t->GetMesh(0);
    TQGM_MeshTreeMesh* cover = t->GetMesh(1);
    EXPECT_EQ(housing->Name, "Housing");
    EXPECT_EQ(housing->ProjectId, 7);
    EXPECT_FALSE(housing->Visible); // the view does not show it
    EXPECT_EQ(housing->GetModuleOptions().GetUUID().GetAsString(), "0102030405060708090A0B0C0D0E0F10");
    EXPECT_TRUE(cover->Visible);
    EXPECT_TRUE(cover->Selected);
    EXPECT_EQ(cover->GetColor(), 0x00FF0000u);
    EXPECT_EQ(cover->Matrix->GetField(2, 3), 2.0f);
    EXPECT_EQ(t->ViewportSize, 80.0f);
    EXPECT_EQ(t->ViewportCentre.z, 6.0f);

    // a saved view without its zoom fails after the parts were read; the
    // module options are then not read
    RemoveChild(saved, "zoom");
    EXPECT_EQ(ExceptionText([&] { h.LoadFromProjectXML(list, saved, nullptr); }), "Value zoom not found");
    ASSERT_EQ(h.GetTreeCount(), 1);
    EXPECT_EQ(h.GetCurrentTree()->GetMeshCount(), 2);
    // The part is in its loaded state and visible, because the view that would have hidden it was
    // not applied. Parts are fetched from the tree again here, as the load has rebuilt it and the
    // earlier pointers must not be used.
    EXPECT_TRUE(h.GetCurrentTree()->GetMesh(0)->Visible);
    EXPECT_FALSE(h.GetCurrentTree()->GetMesh(0)->HasModuleOptions());

    // module options that fail to load take their part with them
    saved.ClearChildren();
    // Writing the view again brings the zoom back, so this load gets past the view and reaches the
    // module options.
    view.SaveToXML(saved);
    p1->FindChild("moduleoptions", true)->AddChild("option"); // no "typeid"
    EXPECT_EQ(ExceptionText([&] { h.LoadFromProjectXML(list, saved, nullptr); }), "Value typeid not found");
    // The error still reaches the caller, but the tree stays usable with the part whose options
    // did not fail.
    ASSERT_EQ(h.GetCurrentTree()->GetMeshCount(), 1);
    EXPECT_EQ(h.GetCurrentTree()->GetMesh(0)->Name, "Cover");
    // The scenes let go of the meshes first. The two Release calls then give back the references
    // taken with AddRef above, after which e1 and e2 must not be used.
    h.Clear();
    e1->Release();
    e2->Release();
}
