/*
 * Writes AMF as running text, so no mesh is kept between calls. BeginExport opens the text, over a
 * ZIP member stream if Compression is set and otherwise straight over the output stream, and
 * writes the document's head. AddMesh appends one complete object per call, and EndExport closes
 * the root element, flushes the text and then finishes the ZIP. AddMesh and EndExport raise an
 * exception if BeginExport has not created FText.
 */
#include "mesh/formats/Unit_QGM_MeshWriter_AMF.h"

#include "foundation/containers/Unit_Format.h"
#include "mesh/formats/Unit_QGM_MeshWriterSupport.h"
#include "mesh/formats/Unit_QGM_MeshWriterZip.h"
#include "mesh/model/Unit_QGM_Mesh.h"

namespace {

void AddColor(TQGM_MeshWriterText& T, uint32_t C)
{
    T.Add("<color><r>")
        .AddFloat(ColorFraction(ColorRed(C)))
        .Add("</r><g>")
        .AddFloat(ColorFraction(ColorGreen(C)))
        .Add("</g><b>")
        .AddFloat(ColorFraction(ColorBlue(C)))
        .Add("</b></color>");
}

} // namespace

TQGM_MeshWriter_AMF::TQGM_MeshWriter_AMF(TStream* AStream, bool AOwnsStream, bool ASingleMesh,
                                         const std::string& AName)
    : TQGM_MeshWriter(AStream, AOwnsStream, ASingleMesh, AName)
{
}

TQGM_MeshWriter_AMF::~TQGM_MeshWriter_AMF()
{
    // The text goes before the member stream it may write into.
    FText.reset();
    FZip.reset();
}

std::string TQGM_MeshWriter_AMF::MemberName() const
{
    if (Name.empty())
        return "model.amf";
    const std::string Lower = LowerCaseASCII(Name);
    // The ending is compared in lower case but the name is kept as given: "Part.AMF" stays, "part"
    // becomes "part.amf". The length test keeps size - 4 from wrapping on shorter names.
    if (Lower.size() >= 4 && Lower.compare(Lower.size() - 4, 4, ".amf") == 0)
        return Name;
    std::string Member = Name;
    Member.append(".amf");
    return Member;
}

void TQGM_MeshWriter_AMF::BeginExport()
{
    FObjectCount = 0;
    FText.reset();
    FZip.reset();
    if (Compression)
        FZip = std::make_unique<TQGM_ZipMemberStream>(*Stream, MemberName());
    // Both branches are brought to TStream& so that the text writer need not know whether it feeds
    // the ZIP member or the output itself.
    FText = std::make_unique<TQGM_MeshWriterText>(FZip != nullptr ? static_cast<TStream&>(*FZip) : *Stream);
    FText->Add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<amf unit=\"millimeter\" version=\"1.1\">\n");
    FText->Add(" <metadata type=\"name\">").Add(XMLEscape(Name)).Add("</metadata>\n");
}

void TQGM_MeshWriter_AMF::AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress)
{
    if (FText == nullptr)
        throw Exception("export not begun");
    TQGM_MeshWriterText& T = *FText;
    const TQGM_MeshWriterChannels C = TQGM_MeshWriterChannels::Of(*Mesh);
    const TQGM_MeshWriterPlacement Place(Matrix);
    TQGM_MeshWriterVertexTable Table;
    // Splits nodes by corner colour, so the one colour written per vertex below is right for every
    // corner that uses it.
    Table.Build(*Mesh, C, TQGM_MeshWriterSplit{false, true, false}, Place);
    TQGM_MeshWriterProgress Steps(Progress, static_cast<int64_t>(Table.VertexCount()) + Table.FaceCount());
    int64_t Done = 0;

    ++FObjectCount;
    std::string ObjectName = Name;
    // The first object carries the plain name and later ones a number: "part", "part_2", "part_3".
    if (FObjectCount > 1)
        ObjectName.append("_").append(IntToStr(FObjectCount));
    T.Add(" <object id=\"").AddInt(FObjectCount).Add("\">\n");
    T.Add("  <metadata type=\"name\">").Add(XMLEscape(ObjectName)).Add("</metadata>\n");
    T.Add("  <mesh>\n   <vertices>\n");
    for (const TQGM_MeshWriterVertexTable::TVertex& V : Table.Vertices) {
        float X = V.Node->X, Y = V.Node->Y, Z = V.Node->Z;
        Place.Point(X, Y, Z);
        T.Add("    <vertex><coordinates><x>")
            .AddFloat(X)
            .Add("</x><y>")
            .AddFloat(Y)
            .Add("</y><z>")
            .AddFloat(Z)
            .Add("</z></coordinates>");
        if (C.CornerColors != nullptr)
            AddColor(T, CornerColor(C.CornerColors, V.Face, V.Corner));
        T.Add("</vertex>\n");
        // Reports once every 65536 elements; Done runs on through the triangles, and the last call
        // below reports the full total.
        if ((++Done & 0xFFFF) == 0)
            Steps.Step(Done);
    }
    T.Add("   </vertices>\n   <volume>\n");
    for (int32_t f = 0; f < Table.FaceCount(); ++f) {
        const int32_t* V = Table.FaceVertices(f);
        T.Add("    <triangle>");
        if (C.FaceColors != nullptr)
            AddColor(T, FaceColor(C.FaceColors, Table.Faces[static_cast<size_t>(f)]->Index));
        // Vertex numbers start at 0 in each object and follow the order of the vertex list above,
        // so no offset is carried from one object to the next.
        T.Add("<v1>").AddInt(V[0]).Add("</v1><v2>").AddInt(V[1]).Add("</v2><v3>").AddInt(V[2]).Add(
            "</v3></triangle>\n");
        if ((++Done & 0xFFFF) == 0)
            Steps.Step(Done);
    }
    T.Add("   </volume>\n  </mesh>\n </object>\n");
    Steps.Step(static_cast<int64_t>(Table.VertexCount()) + Table.FaceCount());
}

void TQGM_MeshWriter_AMF::EndExport(TProgressHandler* Progress)
{
    (void)Progress;
    if (FText == nullptr)
        throw Exception("export not begun");
    FText->Add("</amf>\n");
    // The buffered text must reach the member stream before Finish closes it, or the end of the
    // document would be missing from the archive.
    FText->Flush();
    if (FZip != nullptr)
        FZip->Finish();
}
