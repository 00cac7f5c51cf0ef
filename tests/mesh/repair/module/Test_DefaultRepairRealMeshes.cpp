// "Default repair" on broken meshes written by other programs: the CGAL
// demo meshes with holes (OFF, converted to STL by assimp) and the bad STL
// files of the OpenSCAD test data. Every run must end; the result is
// checked by two peers, admesh (which must find no hole left to fill) and
// the GTS checker (which must not call it non-manifold). The counts before
// and after are printed beside admesh's own repair of the same file
// (admesh -e -n -u -f -d -v).

#include <gtest/gtest.h>


#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_UniCode.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"
#include "mesh/repair/module/Unit_RepairAction.h"
#include "mesh/repair/module/Unit_RepairActionList.h"
#include "tests/mesh/formats/BrokenRealMeshes.h"
#include "tests/mesh/formats/FormatsTestSupport.h"
#include "tests/mesh/repair/RepairObjectTestUtil.h"

using namespace formatstest;

namespace {

// admesh's figures by their label; for the two-column facet lines the
// value is the final one.
std::map<std::string, std::string> AdmeshFigures(const std::vector<std::string>& Args)
{
    // A label that admesh does not print is simply missing here, so a later lookup with [] yields
    // an empty string. A non-zero exit leaves the whole map empty, which makes a comparison with
    // "0" fail instead of passing unnoticed.
    std::map<std::string, std::string> out;
    std::string text;
    if (RunProgram(Args, "", "", &text) != 0)
        return out;
    size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline ends at the end of the text; at then becomes size + 1 and
        // the loop stops.
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string label = line.substr(0, colon);
        // Blanks that pad the label up to the colon are cut off, so callers can look it up by its
        // bare words.
        while (!label.empty() && label.back() == ' ')
            label.pop_back();
        std::vector<std::string> words;
        size_t p = colon + 1;
        while (p < line.size()) {
            while (p < line.size() && line[p] == ' ')
                ++p;
            size_t q = p;
            while (q < line.size() && line[q] != ' ')
                ++q;
            // Trailing blanks bring p to the end of the line with q equal to it; without this test
            // an empty word would be stored.
            if (q > p)
                words.push_back(line.substr(p, q - p));
            p = q;
        }
        // "Number of facets : 10 12" stores 12, the final value. "Number of parts : 1 Volume : 8"
        // has a second figure on the same line, so "Volume" as second word means that the first
        // word is the value.
        if (!words.empty())
            out[label] = words.size() >= 2 && words[1] != "Volume" ? words[1] : words[0];
        // The first column is kept as well, 10 in the example above. A line with one value gives
        // the same figure under both keys.
        if (words.size() >= 1)
            out[label + " (original)"] = words[0];
    }
    return out;
}

// CountsOf fills this by position, so the order of the fields must match the order of its list.
struct TCounts {
    int32_t Faces, BorderEdges, Holes, Shells, Flipped;
};

TCounts CountsOf(TQGM_MeshRepairObject& R)
{
    return {R.GetFaceCount(), R.GetBadEdgeCount(), R.GetHoleCount(), R.GetShellCount(), R.GetFlippedFaceCount()};
}

} // namespace

TEST(DefaultRepairRealMeshes, ResultsPassThePeers)
{
    // The action classes have to be registered before the scripts are put together and run.
    RegisterRepairActionClasses();
    TTempFolder dir;
    ASSERT_TRUE(dir.Valid());
    const std::vector<std::pair<std::string, std::string>> files = BrokenRealMeshes(dir); // name, STL path
    // No mesh at all means the packages are not installed and skips the test; a partial set, 1 to
    // 7 files, is a failure.
    if (files.empty())
        GTEST_SKIP() << "needs libcgal-demo and openscad-testing-data";
    ASSERT_EQ(files.size(), 8u) << "some of the meshes are missing";

    std::printf("%-24s | %-33s | %-33s | admesh -e -n -u -f -d -v\n", "", "before: faces border holes shells flip",
                "after:  faces border holes shells flip");
    for (const auto& [name, path] : files) {
        SCOPED_TRACE(name);
        std::unique_ptr<TQGM_BasicMesh> basic;
        {
            // The inner block closes the stream before admesh opens the same path further down.
            TUniCodeFileStream s(path, fmOpenRead | fmShareDenyWrite);
            basic = CreateBasicMeshFromSTLStream(s, TProgressCallback());
        }
        ASSERT_NE(basic, nullptr);
        repairobjecttest::TContainer c;
        c.Add(std::move(basic));
        TQGM_MeshRepairObject object(c.Container);
        object.SetShowBadEdges(true);
        // The actions get no object passed in; they ask for the current one through this event.
        // The lambda refers to a local of this loop pass, so the event must be replaced before the
        // pass ends.
        GlobalModuleEventHandler()->RegisterEvent(
            std::make_unique<TModuleObjectEvent>(EventGetCurrentMeshRepairObject,
                                                 [&object] { return static_cast<TObject*>(&object); }),
            "meshrepair");
        TRepairActionHandler scripts;
        scripts.CreateDefaultScripts();
        // The repair changes the object in place, so these counts have to be taken first.
        const TCounts before = CountsOf(object);
        std::string error;
        // An exception is kept as text so that the event below is still reset; the check after it
        // then reports the message under the mesh's name.
        try {
            scripts.GetList(0)->Execute(nullptr);
        } catch (const std::exception& e) {
            error = e.what();
        }
        GlobalModuleEventHandler()->RegisterEvent(
            std::make_unique<TModuleObjectEvent>(EventGetCurrentMeshRepairObject, TModuleObjectEvent::TMethod()),
            "meshrepair");
        EXPECT_EQ(error, "");
        const TCounts after = CountsOf(object);
        EXPECT_TRUE(object.GetMesh()->IsTopologySane());

        // The peer works on the untouched source file. Its figures are only printed for
        // comparison, and no check depends on them.
        std::map<std::string, std::string> peer =
            AdmeshFigures({"admesh", "-e", "-n", "-u", "-f", "-d", "-v", path});
        std::printf("%-24s | %7d %6d %5d %6d %4d      | %7d %6d %5d %6d %4d      | facets %s->%s parts %s "
                    "disconnected %s->%s added %s removed %s reversed %s backwards %s\n",
                    name.c_str(), before.Faces, before.BorderEdges, before.Holes, before.Shells, before.Flipped,
                    after.Faces, after.BorderEdges, after.Holes, after.Shells, after.Flipped,
                    peer["Number of facets (original)"].c_str(), peer["Number of facets"].c_str(),
                    peer["Number of parts"].c_str(), peer["Total disconnected facets (original)"].c_str(),
                    peer["Total disconnected facets"].c_str(), peer["Facets added"].c_str(),
                    peer["Facets removed"].c_str(), peer["Facets reversed"].c_str(), peer["Backwards edges"].c_str());

        const std::string out = dir.File(name + ".out.stl");
        std::unique_ptr<TQGM_BasicMesh> result = object.CloneMesh();
        WriteLiveFacesAsBinarySTL(*result, out);
        // With -f alone admesh fills holes in our result, so "0" facets added means it found none.
        // If admesh itself fails, the value is an empty string and the check fails too.
        std::map<std::string, std::string> check = AdmeshFigures({"admesh", "-f", out});
        EXPECT_EQ(check["Facets added"], "0");
        const std::string gts = dir.File(name + ".gts");
        // The STL goes in as standard input and the GTS text comes out into the file that gtscheck
        // reads next.
        ASSERT_EQ(RunProgram({"stl2gts"}, out, gts), 0) << "stl2gts (libgts-bin)";
        std::string report;
        const int rc = RunProgram({"gtscheck", "-v"}, gts, "", &report);
        // Exit code 2 is the non-manifold verdict and fails with the report. Other codes pass as
        // long as they are not negative, which the next line checks.
        EXPECT_NE(rc, 2) << report;
        EXPECT_GE(rc, 0);
        ::unlink(gts.c_str());
        ::unlink(out.c_str());
    }
}
