/*
 * Holds a saved view of a scene: view matrix, zoom, markings, culling options and a list of parts
 * with their own matrices, colours and flags. XML is the form that is written and read back, while
 * the binary stream form feeds the MD5 digest. GetHash computes that digest on the first request
 * and returns the kept value afterwards. Copies are deep, so a slide and its copy share neither
 * parts nor matrices.
 */
#include "mesh/model/Unit_Slide.h"

#include <openssl/evp.h>

#include <bit>
#include <chrono>
#include <ctime>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"

namespace {

// Shifting puts the low byte first whatever the byte order of the host, so a number adds the same
// bytes to the digest everywhere: 0x12345678 goes out as 78 56 34 12.
void WriteLE32(TStream& Stream, uint32_t V)
{
    uint8_t b[4];
    for (int k = 0; k < 4; ++k) {
        b[k] = static_cast<uint8_t>(V >> (8 * k));
    }
    Stream.WriteBuffer(b, sizeof(b));
}

std::string DigestToHex(const TSlideDigest& D)
{
    std::string s;
    s.reserve(32);
    for (uint8_t v : D) {
        // The width of 2 keeps the leading zero, so 5 becomes "05". Without it HexToDigest would
        // pair the digits wrongly.
        s += IntToHex(v, 2);
    }
    return s;
}

// Hexadecimal digits into the 16 bytes, two per byte, every other character
// skipped; digits beyond the 32nd are ignored, missing ones stay zero.
void HexToDigest(const std::string& Text, TSlideDigest& D)
{
    D = {};
    size_t nibble = 0;
    for (char ch : Text) {
        int v = -1;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        if (v < 0) {
            continue;
        }
        if (nibble >= 2 * D.size()) {
            break;
        }
        // nibble counts digits, not characters, so separators don't shift the pairs. The first
        // digit of a pair fills the high half: "3F" gives 3 << 4 = 48, then 48 | 15 = 63.
        if (nibble % 2 == 0) {
            D[nibble / 2] = static_cast<uint8_t>(v << 4);
        } else {
            D[nibble / 2] = static_cast<uint8_t>(D[nibble / 2] | v);
        }
        ++nibble;
    }
}

// A required number: missing raises "Value <name> not found", a text that is
// no number the conversion error (a damaged slide is refused, not read as 0).
double RequiredFloat(const TXMLNode& Node, const std::string& Name)
{
    // The result is dropped. The call is there to raise on a missing value, which the default of
    // 0.0 would otherwise hide.
    Node.GetValue(Name);
    return Node.GetFloatValueDef(Name, 0.0);
}

void MD5(const uint8_t* Data, size_t Size, TSlideDigest& Digest)
{
    unsigned int len = 0;
    // The length check makes sure that the whole array was filled. A library set up to refuse MD5
    // ends here in the exception too.
    if (EVP_Digest(Data, Size, Digest.data(), &len, EVP_md5(), nullptr) != 1 || len != Digest.size()) {
        throw Exception("MD5 digest failed");
    }
}

} // namespace

// Local time as a count of days, with the time of day as the fraction. Noon on 2 January 1970 is
// 129600 seconds, so 25569 + 1.5 = 25570.5.
double SlideNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // t holds whole seconds only, so the remainder below one second is taken from the clock value
    // and added separately.
    const double micros = static_cast<double>(
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000);
    // Unix seconds shifted to local time; day 25569 is 1970-01-01.
    const double seconds = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff) + micros / 1e6;
    return 25569.0 + seconds / 86400.0;
}

// ---------------------------------------------------------------- TSlideBauteil

TSlideBauteil::TSlideBauteil() : Matrix(TMMatrix::Create()) {}

std::unique_ptr<TSlideBauteil> TSlideBauteil::CreateFromXML(const TXMLNode& Node)
{
    auto p = std::make_unique<TSlideBauteil>();
    p->Visible = Node.GetIntValue("visible") != 0;
    p->Selected = Node.GetIntValue("selected") != 0;
    p->Color = Node.GetIntValue("color");
    p->BauteilID = Node.GetIntValue("bauteilid");
    HexToDigest(Node.GetValue("bauteilhash"), p->BauteilHash);
    p->Matrix->SetAsText(Node.GetValue("matrix"));
    return p;
}

std::unique_ptr<TSlideBauteil> TSlideBauteil::CreateCopy(const TSlideBauteil& Source)
{
    auto p = std::make_unique<TSlideBauteil>();
    p->BauteilHash = Source.BauteilHash;
    p->BauteilID = Source.BauteilID;
    // The values go into the matrix that the constructor made, so moving the copy leaves the
    // source where it is.
    p->Matrix->Assign(*Source.Matrix);
    p->Visible = Source.Visible;
    p->Selected = Source.Selected;
    p->Color = Source.Color;
    return p;
}

void TSlideBauteil::SaveToXML(TXMLNode& Node) const
{
    Node.SetIntValue("visible", Visible ? 1 : 0);
    Node.SetIntValue("selected", Selected ? 1 : 0);
    Node.SetIntValue("color", Color);
    Node.SetIntValue("bauteilid", BauteilID);
    Node.SetValue("bauteilhash", DigestToHex(BauteilHash), true);
    Node.SetValue("matrix", Matrix->GetAsText(), true);
}

// The order and widths written here decide the slide's digest; changing them gives unchanged
// slides another one. After the matrix come 16 + 4 + 1 + 1 + 4 = 26 bytes.
void TSlideBauteil::WriteToStream(TStream& Stream) const
{
    Matrix->SaveToStream(Stream);
    Stream.WriteBuffer(BauteilHash.data(), static_cast<int64_t>(BauteilHash.size()));
    WriteLE32(Stream, static_cast<uint32_t>(BauteilID));
    Stream.WriteByte(Visible ? 1 : 0);
    Stream.WriteByte(Selected ? 1 : 0);
    WriteLE32(Stream, static_cast<uint32_t>(Color));
}

// ---------------------------------------------------------------- TSlide

TSlide::TSlide()
    : MarkingNode(std::make_unique<TXMLNode>("marking")), Thumbnail(std::make_unique<TSlideThumbnail>()),
      LastChange(SlideNow()), ViewMatrix(TMMatrix::Create())
{
    ResetCullingOptions(Culling);
}

// lastchange and zoom must be present and be numbers. The marking, Culling, locked and centerpoint
// children may be missing, and the slide then keeps what its constructor set.
std::unique_ptr<TSlide> TSlide::CreateFromXML(const TXMLNode& Node, TObject* /*Context*/)
{
    auto s = std::make_unique<TSlide>();
    s->LastChange = RequiredFloat(Node, "lastchange");
    s->Zoom = static_cast<float>(RequiredFloat(Node, "zoom"));
    s->Description = Node.GetValue("description");
    s->ViewMatrix->SetAsText(Node.GetValue("viewmatrix"));
    s->ID = Node.GetIntValue("id");
    if (const TXMLNode* m = Node.FindChild("marking", false)) {
        s->MarkingNode->ClearChildren();
        s->MarkingNode->Assign(*m);
    }
    if (const TXMLNode* c = Node.FindChild("Culling", false)) {
        LoadCullingOptions(s->Culling, c);
    }
    // The child is looked for first because GetValue raises on a missing name.
    if (Node.FindChild("locked", false)) {
        s->Locked = StrToIntDef(Node.GetValue("locked"), 0) != 0;
    }
    if (Node.FindChild("centerpoint", false)) {
        TextToVector3f(Node.GetValue("centerpoint"), s->CenterPoint);
    }
    // Parts are taken in document order, which sets their index and also enters the digest.
    for (int32_t i = 0; i < Node.GetChildCount(); ++i) {
        const TXMLNode* c = Node.GetChild(i);
        if (c->Name == "bauteil") {
            s->Parts.push_back(TSlideBauteil::CreateFromXML(*c));
        }
    }
    return s;
}

// LastChange is not copied, so the copy carries the time at which it was made. Without
// CopyThumbnail it keeps the new thumbnail from the constructor.
std::unique_ptr<TSlide> TSlide::CreateCopy(const TSlide& Source, bool CopyThumbnail)
{
    auto s = std::make_unique<TSlide>();
    if (CopyThumbnail) {
        *s->Thumbnail = *Source.Thumbnail;
    }
    s->Description = Source.Description;
    for (const auto& p : Source.Parts) {
        s->Parts.push_back(TSlideBauteil::CreateCopy(*p));
    }
    s->MarkingNode = TXMLNode::CreateCopy(*Source.MarkingNode);
    s->ViewMatrix->Assign(*Source.ViewMatrix);
    s->Zoom = Source.Zoom;
    s->Locked = Source.Locked;
    s->CenterPoint = Source.CenterPoint;
    s->ID = Source.ID;
    s->Culling = Source.Culling;
    TSlideDigest d{};
    // d is thrown away: the call is made to compute and keep the copy's digest. It has to come
    // after the markings, view matrix, zoom and parts are set, as these are what it covers.
    s->GetHash(d);
    return s;
}

void TSlide::SaveToXML(TXMLNode& Node) const
{
    // The node was created with the name "marking", by which CreateFromXML finds it again.
    Node.AddChildCopy(*MarkingNode);
    Node.SetValue("description", Description, true);
    Node.SetFloatValue("lastchange", LastChange);
    Node.SetFloatValue("zoom", static_cast<double>(Zoom));
    Node.SetValue("viewmatrix", ViewMatrix->GetAsText(), true);
    Node.SetValue("centerpoint", Vector3fToText(CenterPoint), true);
    Node.SetIntValue("locked", Locked ? 1 : 0);
    Node.SetIntValue("id", ID);
    SaveCullingOptions(Culling, *Node.GetOrAddChild("Culling"));
    for (const auto& p : Parts) {
        p->SaveToXML(*Node.AddChild("bauteil"));
    }
}

// The slide keeps ownership of the part; the pointer is good until the parts are cleared or the
// slide is destroyed.
TSlideBauteil* TSlide::GetPart(int32_t Index) const
{
    if (Index < 0 || Index >= PartCount()) {
        throw EListError(Format("List index (%d) out of bounds", Index));
    }
    return Parts[static_cast<size_t>(Index)].get();
}

TSlideBauteil* TSlide::AddPart(const TSlideDigest& Hash, int32_t Id, const TMMatrix& AMatrix, int32_t AColor,
                               bool ASelected, bool AVisible)
{
    auto p = std::make_unique<TSlideBauteil>();
    p->BauteilHash = Hash;
    p->BauteilID = Id;
    p->Matrix->Assign(AMatrix);
    p->Color = AColor;
    p->Selected = ASelected;
    p->Visible = AVisible;
    Parts.push_back(std::move(p));
    // The list holds owning pointers, so the returned part stays at its address when later
    // additions make the vector grow.
    return Parts.back().get();
}

void TSlide::SetAllSelected(bool Value)
{
    for (const auto& p : Parts) {
        p->Selected = Value;
    }
}

void TSlide::ClearParts()
{
    Parts.clear();
}

void TSlide::ClearMarkings()
{
    MarkingNode->ClearChildren();
}

// Covers the markings, view matrix, zoom and parts in that order. Description, id, lock, centre
// point, culling options and time of change are left out, so slides that differ only in those have
// equal digests.
void TSlide::GetHash(TSlideDigest& ADigest)
{
    if (!DigestValid) {
        TMemoryStream s;
        std::vector<std::string> lines;
        MarkingNode->WriteToStrings(lines, 0, false);
        for (const auto& l : lines) {
            s.WriteString(l);
            // Marks the end of each line, so that "ab", "c" and "a", "bc" don't feed the same
            // bytes.
            s.WriteByte('\n');
        }
        ViewMatrix->SaveToStream(s);
        // The exact bits of the float are hashed, with no rounding through text: 1.0 is 0x3F800000
        // and goes in as 00 00 80 3F.
        WriteLE32(s, std::bit_cast<uint32_t>(Zoom));
        for (const auto& p : Parts) {
            p->WriteToStream(s);
        }
        MD5(s.Memory(), s.Data().size(), Digest);
        DigestValid = true;
    }
    ADigest = Digest;
}
