/*
 * Streams the facets of each mesh to binary or ASCII STL without gathering them. SaveToSTL feeds a
 * TFacetSink, which corrects the orientation under a mirroring matrix and passes the records on,
 * either to the TSTLWriter or to a TAsciiFacetSink that formats them as text. BeginExport creates
 * the target for both writers, so AddMesh and EndExport raise an exception without it.
 */
#include "mesh/formats/Unit_QGM_MeshWriter_STL.h"

#include <cstring>
#include <utility>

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
        // Works on a copy because the caller's records are const; a negative Count gives an empty
        // buffer.
        FBuffer.assign(Records, Records + (Count > 0 ? Count : 0));
        // The records are packed: their members are moved as bytes.
        for (TSTLFacetRecord& R : FBuffer) {
            // Twelve floats: the normal in 0..2, then the corners in 3..5, 6..8 and 9..11. Bytes
            // of the record beyond these are left as they were.
            float F[12];
            std::memcpy(F, &R, sizeof F);
            for (int k = 0; k < 3; ++k) {
                F[k] = -F[k];
                // Exchanges the second and third corner, so A, B, C becomes A, C, B: the winding
                // turns round while the first corner stays.
                std::swap(F[6 + k], F[9 + k]);
            }
            std::memcpy(&R, F, sizeof F);
        }
        FTarget.AddFacets(FBuffer.data(), static_cast<int32_t>(FBuffer.size()));
    }

private:
    // Held by reference: the target must outlive the sink.
    ISTLFacetWriter& FTarget;
    bool FMirror;
    std::vector<TSTLFacetRecord> FBuffer;
};

TProgressCallback PercentTo(TProgressHandler* Progress)
{
    if (Progress == nullptr)
        return TProgressCallback();
    // Keeps the bare pointer, so the callback must not be used after the handler is gone. The text
    // argument is dropped to leave the caption alone.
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
            float F[12];
            std::memcpy(F, &Records[i], sizeof F);
            FText.Add("  facet normal ").AddVector(F[0], F[1], F[2]).Add("\n    outer loop\n");
            // Corner k starts at float 3 * k, so k = 2 reads F[6], F[7] and F[8].
            for (int k = 1; k <= 3; ++k)
                FText.Add("      vertex ").AddVector(F[3 * k], F[3 * k + 1], F[3 * k + 2]).Add('\n');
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
    // The blank belongs to the name, so an empty name gives a bare "solid" line without a trailing
    // blank.
    return N.empty() ? std::string() : " " + N;
}

void TQGM_MeshWriter_ASCIISTL::BeginExport()
{
    // The base method is not called: it would create the binary writer on the same stream. FSTL
    // therefore stays null here, and AddMesh and EndExport are overridden as well.
    FText = std::make_unique<TQGM_MeshWriterText>(*Stream);
    FText->Add("solid").Add(SolidName()).Add('\n');
}

void TQGM_MeshWriter_ASCIISTL::AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress)
{
    if (FText == nullptr)
        throw Exception("export not begun");
    TAsciiFacetSink Text(*FText);
    // Facets pass through the mirror correction first and are turned into text after it.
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
