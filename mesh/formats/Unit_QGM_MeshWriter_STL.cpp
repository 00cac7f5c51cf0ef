#include "mesh/formats/Unit_QGM_MeshWriter_STL.h"

#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/formats/Unit_QGM_MeshWriterSupport.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh.h"

namespace {

// Hands facets on, with the corner order reversed and the normal turned
// round when the placement mirrors, so the facets stay oriented outward.
class TFacetSink : public ISTLFacetWriter {
public:
    TFacetSink(ISTLFacetWriter& ATarget, bool AMirror) : FTarget(ATarget), FMirror(AMirror) {}
    void AddFacets(const TSTLFacetRecord* Records, int32_t Count) override
    {
        if (!FMirror) {
            FTarget.AddFacets(Records, Count);
            return;
        }
        FBuffer.assign(Records, Records + (Count > 0 ? Count : 0));
        for (TSTLFacetRecord& R : FBuffer) {
            const TVector3f V2 = R.Vertex2;
            R.Vertex2 = R.Vertex3;
            R.Vertex3 = V2;
            TVector3f N = R.Normal;
            N.x = -N.x;
            N.y = -N.y;
            N.z = -N.z;
            R.Normal = N;
        }
        FTarget.AddFacets(FBuffer.data(), static_cast<int32_t>(FBuffer.size()));
    }

private:
    ISTLFacetWriter& FTarget;
    bool FMirror;
    std::vector<TSTLFacetRecord> FBuffer;
};

TProgressCallback PercentTo(TProgressHandler* Progress)
{
    if (Progress == nullptr)
        return TProgressCallback();
    return [Progress](int32_t Percentage, const std::string&) {
        Progress->SetProgressKeepCaption(Percentage, std::string());
    };
}

// The facets as ASCII STL text.
class TAsciiFacetSink : public ISTLFacetWriter {
public:
    explicit TAsciiFacetSink(TQGM_MeshWriterText& AText) : FText(AText) {}
    void AddFacets(const TSTLFacetRecord* Records, int32_t Count) override
    {
        for (int32_t i = 0; i < Count; ++i) {
            const TSTLFacetRecord R = Records[i];
            FText.Add("  facet normal ").AddVector(R.Normal.x, R.Normal.y, R.Normal.z).Add("\n    outer loop\n");
            for (const TVector3f& V : {R.Vertex1, R.Vertex2, R.Vertex3})
                FText.Add("      vertex ").AddVector(V.x, V.y, V.z).Add('\n');
            FText.Add("    endloop\n  endfacet\n");
        }
    }

private:
    TQGM_MeshWriterText& FText;
};

} // namespace

TQGM_MeshWriter_STL::TQGM_MeshWriter_STL(TStream* AStream, bool AOwnsStream, bool ASingleMesh,
                                         const std::string& AName)
    : TQGM_MeshWriter(AStream, AOwnsStream, ASingleMesh, AName)
{
}

TQGM_MeshWriter_STL::~TQGM_MeshWriter_STL() = default;

void TQGM_MeshWriter_STL::BeginExport() { FSTL = TSTLWriter::CreateOnStream(*Stream); }

void TQGM_MeshWriter_STL::AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress)
{
    if (FSTL == nullptr)
        throw Exception("export not begun");
    TFacetSink Sink(*FSTL, MatrixMirrors(Matrix));
    Mesh->SaveToSTL(Sink, Matrix, PercentTo(Progress));
}

void TQGM_MeshWriter_STL::EndExport(TProgressHandler* Progress)
{
    (void)Progress;
    if (FSTL == nullptr)
        throw Exception("export not begun");
    FSTL->Finish();
}

TQGM_MeshWriter_ASCIISTL::TQGM_MeshWriter_ASCIISTL(TStream* AStream, bool AOwnsStream, bool ASingleMesh,
                                                   const std::string& AName)
    : TQGM_MeshWriter_STL(AStream, AOwnsStream, ASingleMesh, AName)
{
}

TQGM_MeshWriter_ASCIISTL::~TQGM_MeshWriter_ASCIISTL() = default;

std::string TQGM_MeshWriter_ASCIISTL::SolidName() const
{
    const std::string N = SingleLineText(Name);
    return N.empty() ? std::string() : " " + N;
}

void TQGM_MeshWriter_ASCIISTL::BeginExport()
{
    FText = std::make_unique<TQGM_MeshWriterText>(*Stream);
    FText->Add("solid").Add(SolidName()).Add('\n');
}

void TQGM_MeshWriter_ASCIISTL::AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress)
{
    if (FText == nullptr)
        throw Exception("export not begun");
    TAsciiFacetSink Text(*FText);
    TFacetSink Sink(Text, MatrixMirrors(Matrix));
    Mesh->SaveToSTL(Sink, Matrix, PercentTo(Progress));
}

void TQGM_MeshWriter_ASCIISTL::EndExport(TProgressHandler* Progress)
{
    (void)Progress;
    if (FText == nullptr)
        throw Exception("export not begun");
    FText->Add("endsolid").Add(SolidName()).Add('\n');
    FText->Flush();
}
