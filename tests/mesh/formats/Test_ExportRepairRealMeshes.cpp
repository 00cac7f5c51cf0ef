// The export repair on broken meshes written by other programs: the bad
// STL files of the OpenSCAD test data and the OFF meshes of the CGAL demo
// data. Every mesh the mesh manager accepts either repairs in the single
// pipeline to a part that passes the topology test, keeps no stray node and
// in which admesh, merging corners within the same tolerance, finds no
// degenerate facet and which the export check passes with both counts 0,
// or fails with the integer mesh's message.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/formats/Unit_QGM_DegenerationChecker.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/formats/ExportCheckTestSupport.h"
#include "tests/mesh/formats/FormatsTestSupport.h"

using namespace formatstest;

namespace {

const char* const kCgalArchive = "/usr/share/doc/libcgal-dev/data.tar.gz";
const char* const kOpenScad = "/usr/share/openscad/testdata/";
// The repair, the degeneration checker and admesh all get this one value. With different
// tolerances, an edge one of them accepts could count as degenerate for another.
constexpr float kTolerance = 0.002f;
// Larger meshes take minutes under the sanitizers and show nothing new.
constexpr long long kMaxOffBytes = 3000000;

bool Exists(const std::string& Path)
{
    struct stat st{};
    return ::stat(Path.c_str(), &st) == 0;
}

TSTLFacetRecord Facet(const TVector3f& A, const TVector3f& B, const TVector3f& C)
{
    // Value initialization zeroes whatever the record holds besides the three vertices.
    TSTLFacetRecord r{};
    r.Vertex1 = A;
    r.Vertex2 = B;
    r.Vertex3 = C;
    return r;
}

// A plain OFF file: "OFF", the vertex, face and edge counts, the vertices,
// then faces as a corner count and corner indices; polygons become fans.
// Every count and index is checked against what the file holds.
bool ReadOff(const std::string& Path, std::vector<TSTLFacetRecord>& Facets, std::string& Error)
{
    std::ifstream in(Path);
    if (!in) {
        Error = "cannot open " + Path;
        return false;
    }
    // The whole file becomes one list of words with the comments cut off. Line ends are lost, so
    // only the counts in the file tell where a vertex or face stops.
    std::vector<std::string> tokens;
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string w;
        while (words >> w)
            tokens.push_back(w);
    }
    size_t pos = 0;
    auto next = [&](std::string& w) {
        if (pos >= tokens.size())
            return false;
        w = tokens[pos++];
        return true;
    };
    auto number = [&](long long& v) {
        std::string w;
        if (!next(w))
            return false;
        char* end = nullptr;
        // The whole word has to be a number: "12x" leaves end at the x and is rejected.
        v = std::strtoll(w.c_str(), &end, 10);
        return end != w.c_str() && *end == 0;
    };
    std::string w;
    if (!next(w) || w != "OFF") {
        Error = "no OFF header";
        return false;
    }
    long long nv, nf, ne;
    // The counts are compared with the words in the file before anything is allocated from them: a
    // file of 100 words cannot claim 34 vertices, which need 102. The sign tests come first
    // because the casts would turn a negative count into a huge one. The edge count is read only
    // to get past it.
    if (!number(nv) || !number(nf) || !number(ne) || nv < 0 || nf < 0 ||
        static_cast<size_t>(nv) * 3 > tokens.size() || static_cast<size_t>(nf) > tokens.size()) {
        Error = "bad counts";
        return false;
    }
    std::vector<TVector3f> p(static_cast<size_t>(nv));
    for (TVector3f& v : p)
        for (int k = 0; k < 3; ++k) {
            if (!next(w)) {
                Error = "vertices cut short";
                return false;
            }
            char* end = nullptr;
            v[k] = std::strtof(w.c_str(), &end);
            if (end == w.c_str() || *end != 0) {
                Error = "bad coordinate " + w;
                return false;
            }
        }
    for (long long f = 0; f < nf; ++f) {
        long long k;
        // Since next stops at the end of the list, pos never exceeds tokens.size() and the
        // subtraction cannot wrap. A corner count larger than the remaining words is refused
        // before the index vector is sized from it.
        if (!number(k) || k < 3 || static_cast<size_t>(k) > tokens.size() - pos) {
            Error = "bad face";
            return false;
        }
        std::vector<long long> idx(static_cast<size_t>(k));
        for (long long& i : idx)
            if (!number(i) || i < 0 || i >= nv) {
                Error = "bad corner index";
                return false;
            }
        // Colour values may follow on the line; they were read as tokens,
        // so a face line must not carry them in these files.
        for (size_t j = 1; j + 1 < idx.size(); ++j)
            Facets.push_back(Facet(p[static_cast<size_t>(idx[0])], p[static_cast<size_t>(idx[j])],
                                             p[static_cast<size_t>(idx[j + 1])]));
    }
    return true;
}

// The live faces as binary STL.
void WriteBinarySTL(TQGM_VirtualMesh& M, const std::string& Path)
{
    std::string out(80, '\0');
    // Dead faces are skipped, so GetFaceCount may be too high for the header. The live ones are
    // counted here, and the body is collected apart because the count has to stand before it.
    uint32_t count = 0;
    std::string body;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        const TMeshFace* f = M.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshNode *a, *b, *c;
        GetFaceNodes(f, a, b, c);
        // Twelve floats make 48 bytes, the first three being a zero normal; with the two attribute
        // bytes added below, each facet takes the 50 bytes that binary STL prescribes.
        const float v[12] = {0, 0, 0, a->X, a->Y, a->Z, b->X, b->Y, b->Z, c->X, c->Y, c->Z};
        body.append(reinterpret_cast<const char*>(v), sizeof v);
        body.append(2, '\0');
        ++count;
    }
    out.append(reinterpret_cast<const char*>(&count), 4);
    out += body;
    WriteFile(Path, out);
}

// Gives -1 when admesh fails or its report lacks the expected line, so a comparison with 0 fails
// rather than taking a missing answer for a good one.
int DegenerateFacetsByAdmesh(const std::string& Path)
{
    std::string text;
    char tol[32];
    std::snprintf(tol, sizeof tol, "--tolerance=%g", static_cast<double>(kTolerance));
    if (RunProgram({"admesh", "--nearby", tol, Path}, "", "", &text) != 0)
        return -1;
    const size_t at = text.find("Degenerate facets");
    const size_t colon = at == std::string::npos ? at : text.find(':', at);
    if (colon == std::string::npos)
        return -1;
    // atoi skips the blanks after the colon and stops behind the first number, so further columns
    // on that line do not matter.
    return std::atoi(text.c_str() + colon + 1);
}

// The text has to match exactly. Rewording one of these messages in the mesh code, or adding a new
// one, needs the same change here.
bool IsIntegerMeshMessage(const std::string& M)
{
    static const std::set<std::string> known = {"coordinate out of range", "invalid edge length",
                                                "topology is not sane", "face is not degenerate!",
                                                "degenerate face removal does not converge",
                                                "too many faces from long edge split"};
    return known.count(M) != 0;
}

// Either Facets or StlPath is filled; a non-empty StlPath makes the test load the file and ignore
// Facets.
struct TSource {
    std::string Name;
    std::vector<TSTLFacetRecord> Facets; // OFF meshes
    std::string StlPath;                 // STL files
};

} // namespace

TEST(ExportRepairRealMeshes, RepairedPartsCheckCleanOrFailClearly)
{
    TTempFolder dir;
    ASSERT_TRUE(dir.Valid());
    std::vector<TSource> sources;
    for (const char* rel : {"scad/misc/bad-stl-pcbvicebar.stl", "scad/misc/bad-stl-tardis.stl",
                            "scad/misc/bad-stl-wing.stl", "scad/bugs/issue1580-zero-area-triangle.stl",
                            "stl/adns2610_dev_circuit_inv.stl", "stl/empty.stl", "stl/empty2.stl",
                            "stl/invalidvertex.stl", "stl/toomanyvertices.stl", "stl/unparseable.stl"}) {
        const std::string path = std::string(kOpenScad) + rel;
        // The data sets are optional, so a missing file is passed over; the test is skipped only
        // when no source at all is left.
        if (Exists(path))
            sources.push_back({rel, {}, path});
    }
    if (Exists(kCgalArchive)) {
        std::string listing;
        ASSERT_EQ(RunProgram({"tar", "-tvzf", kCgalArchive}, "", "", &listing), 0);
        std::istringstream lines(listing);
        std::string line;
        std::vector<std::string> members;
        while (std::getline(lines, line)) {
            std::istringstream w(line);
            std::string perms, owner, size, date, time, name;
            // The verbose tar listing puts the name in the sixth column, after mode, owner, size,
            // date and time.
            w >> perms >> owner >> size >> date >> time >> name;
            // rfind with start 0 is a prefix test. The length test keeps size() - 4 from wrapping
            // on short names.
            if (name.rfind("data/meshes/", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".off" &&
                std::atoll(size.c_str()) <= kMaxOffBytes)
                members.push_back(name);
        }
        // If the listing had another layout, the filter above would match little or nothing and
        // the test would quietly cover less; this turns that into a failure.
        ASSERT_GT(members.size(), 50u);
        for (const std::string& m : members) {
            const std::string base = m.substr(m.rfind('/') + 1);
            // Stripping two components removes data/meshes/, so data/meshes/a.off lands in the
            // folder as a.off, where ReadOff looks for it. Each file is deleted after reading.
            ASSERT_EQ(RunProgram({"tar", "-xzf", kCgalArchive, "-C", dir.File(""), "--strip-components=2", m}, "", ""), 0);
            TSource s{base, {}, ""};
            std::string error;
            const bool ok = ReadOff(dir.File(base), s.Facets, error);
            ::unlink(dir.File(base).c_str());
            // A file that ReadOff rejects is left out without failing the test, because variants
            // of the format it does not handle say nothing about the repair.
            if (ok && !s.Facets.empty())
                sources.push_back(std::move(s));
        }
    }
    if (sources.empty())
        GTEST_SKIP() << "needs openscad-testing-data and libcgal-demo";

    // A source that runs through the loop raises one of repaired, failed and refused; clean counts
    // a subset of repaired.
    int repaired = 0, failed = 0, refused = 0, clean = 0;
    int64_t countsBefore = 0, countsAfter = 0;
    for (const TSource& s : sources) {
        SCOPED_TRACE(s.Name);
        // A fresh manager for each source lets the count check after a failed repair expect
        // exactly one entry.
        TQGM_MeshManager manager;
        TQGM_MeshManagerEntry* entry = nullptr;
        try {
            std::unique_ptr<TQGM_BasicMesh> basic;
            if (!s.StlPath.empty()) {
                TUniCodeFileStream f(s.StlPath, fmOpenRead | fmShareDenyWrite);
                basic = CreateBasicMeshFromSTLStream(f, TProgressCallback());
            } else {
                basic = TQGM_BasicMesh::CreateFromSTLFacets(s.Facets.data(), static_cast<int32_t>(s.Facets.size()),
                                                            1, {});
            }
            if (basic == nullptr || basic->GetFaceCount() == 0) {
                ++refused;
                continue;
            }
            entry = manager.AddMesh(std::unique_ptr<TQGM_VirtualMesh>(std::move(basic)), nullptr, true);
        } catch (const Exception&) {
            ++refused; // the mesh does not load
            continue;
        }
        TModuleOptionMeshContainer parts;
        parts.AddEntry(TUUID::CreateNew(), entry, TMMatrix());
        // Measured ahead of the repair, as the baseline for what the repair had to remove.
        TQGM_DegenerationChecker before(kTolerance);
        before.AddMesh(*entry->GetMesh(), nullptr);
        TQGM_MeshManagerEntry* result = nullptr;
        try {
            result = RepairMeshForExport(parts.GetEntry(0), kTolerance, manager);
        } catch (const Exception& e) {
            EXPECT_TRUE(IsIntegerMeshMessage(e.what())) << e.what();
            // A failed repair must leave nothing behind: the manager still holds just the entry
            // added above.
            EXPECT_EQ(manager.GetCount(), 1);
            ++failed;
            continue;
        }
        ASSERT_NE(result, nullptr);
        TQGM_VirtualMesh& m = *result->GetMesh();
        EXPECT_TRUE(m.IsTopologySane());
        EXPECT_TRUE(exportcheck::EveryNodeHasAFace(m));
        TQGM_DegenerationChecker checker(kTolerance);
        checker.AddMesh(m, nullptr);
        // Both totals grow only here, after a successful repair, so before and after cover the
        // same meshes; the defects of meshes that failed are in neither.
        countsBefore += before.GetDegenerateFaceCount() + before.GetNonManifoldEdgeCount();
        countsAfter += checker.GetDegenerateFaceCount() + checker.GetNonManifoldEdgeCount();
        EXPECT_EQ(checker.GetDegenerateFaceCount(), 0);
        EXPECT_EQ(checker.GetNonManifoldEdgeCount(), 0);
        if (checker.GetDegenerateFaceCount() + checker.GetNonManifoldEdgeCount() == 0)
            ++clean;
        // admesh gives up on parts of a few facets.
        if (m.GetFaceCount() >= 4) {
            const std::string out = dir.File("repaired.stl");
            WriteBinarySTL(m, out);
            EXPECT_EQ(DegenerateFacetsByAdmesh(out), 0);
            ::unlink(out.c_str());
        }
        ++repaired;
    }
    std::printf("meshes %zu: repaired %d (%d check clean), failed clearly %d, not loaded %d; check counts %lld -> %lld\n",
                sources.size(), repaired, clean, failed, refused, static_cast<long long>(countsBefore),
                static_cast<long long>(countsAfter));
    // The loop would also pass if every mesh were refused or had no defect to begin with. These
    // two checks demand that something was repaired and that there was something to repair.
    EXPECT_GT(repaired, 0);
    EXPECT_GT(countsBefore, 0);
    EXPECT_EQ(clean, repaired);
}
