/*
 * Exports 200 layers of two placed slice files in five formats, each along two paths, and compares
 * the bytes. A shared factory per format builds the writer for both: once on a memory stream fed
 * by a plain loop, once inside a safe exporter driven by the export thread. The preparation, the
 * start height and the thickness are common to both paths, so a difference in the bytes points to
 * the threaded path. While the thread runs, the test itself has to serve the dispatcher until the
 * finish callback has come.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/containers/Unit_SafeFileWriter.h"
#include "slice/formats/Unit_QGS_SLCFile.h"
#include "slice/formats/Unit_QGS_SSLFile.h"
#include "slice/formats/Unit_QGS_SliceExporter_CLI.h"
#include "slice/model/Unit_CalculationThread_NewSliceExport.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_LayerMap.h"
#include "slice/model/Unit_QGS_SLIFile.h"
#include "slice/model/Unit_QGS_SafeSliceExporter.h"
#include "slice/model/Unit_QGS_SliceFile_ExportPreparation.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_USFFile.h"
#include "tests/slice/model/SliceFormatTestUtil.h"

namespace {

using TMake = std::function<std::unique_ptr<TQGS_SliceExporter>(TStream*)>;

// The writers are told this count when they are made, the loop hands over as many layers, and the
// thickness is the height of the box divided by it.
constexpr int32_t Layers = 200;

// Reads in binary so that the bytes stay as they are. A file that cannot be opened gives an empty
// string, which the size check further down catches.
std::string FileBytes(const std::string& AName)
{
    std::ifstream in(AName, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

// Two real slice files side by side, exported by the export thread (Layers
// loaded ahead on a thread of their own) through the write-behind stream
// of the dialog's exporter, give each format the same bytes as the writer
// handed the Layers one by one into memory. The SSL text is large enough
// to pass several pieces to the writing thread.
TEST(SliceExportPipeline, EveryFormatWritesTheSameBytesAsLayerByLayer)
{
    const std::filesystem::path dir = slicetest::RealCLIFolder();
    if (dir.empty()) GTEST_SKIP() << "../shared/data/slices/cli not present";
    auto a = TQGS_CLIFile::CreateFromFile((dir / "s_MiniCooper_ex.cli").string(), nullptr);
    auto b = TQGS_CLIFile::CreateFromFile((dir / "s_Henry_sup_2_ex.cli").string(), nullptr);
    TOutbox ba, bb;
    a->GetOutbox(ba);
    b->GetOutbox(bb);
    TQGS_SliceManagerEntry* ma = GlobalSliceManager().AddSliceFile(std::move(a));
    TQGS_SliceManagerEntry* mb = GlobalSliceManager().AddSliceFile(std::move(b));
    // The test holds references of its own until the end, past the inner block in which the list
    // and the preparation live and go.
    ma->AddRef();
    mb->AddRef();
    {
        TQGS_SliceFileList list;
        TQGS_SliceFileListEntry* ea = list.AddEntry(ma, "a", nullptr);
        TQGS_SliceFileListEntry* eb = list.AddEntry(mb, "b", nullptr);
        ea->SourceId = 1;
        eb->SourceId = 2;
        ea->Position.SetOffset(-ba.Min.x, -ba.Min.y);
        // Puts b to the right of a with a gap of 10. If a spans x 5 to 25 and b begins at 3, a
        // moves to 0 to 20 and b is shifted by 25 - 5 + 10 - 3 = 27, so it begins at 30.
        eb->Position.SetOffset(ba.Max.x - ba.Min.x + 10 - bb.Min.x, -bb.Min.y);
        auto prep = TQGS_SliceFile_ExportPreparation::CreateFromList(list);
        TOutbox box;
        prep->GetOutbox(box);
        const float start = box.Min.z;
        // Layer i lies at start + i * thickness, so the last one is a thickness below the top: a
        // box from 0 to 40 gives 0.2 and a last layer at about 39.8.
        const float thickness = (box.Max.z - box.Min.z) / Layers;

        const std::vector<std::pair<std::string, TMake>> formats = {
            {"sli", [](TStream* S) { return std::make_unique<TQGS_SliceExporter_SLI>(S, false, Layers, 0.01f); }},
            {"cli", [](TStream* S) { return std::make_unique<TQGS_SliceExporter_CLI>(S, false, Layers, 0.01f); }},
            {"usf", [](TStream* S) { return std::make_unique<TQGS_SliceExporter_USF>(S, false, Layers, 0.001f); }},
            {"slc",
             [&](TStream* S) {
                 return std::make_unique<TQGS_SliceExporter_SLC>(S, false, Layers, thickness, true, 1);
             }},
            {"ssl",
             [&](TStream* S) { return std::make_unique<TQGS_SliceExporter_SSL>(S, false, Layers, thickness, 20); }},
        };
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/qv_exportpipeline_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string folder = tmpl;
        for (const auto& [ext, make] : formats) {
            // Declared outside the inner block because the writer works on it and goes first,
            // while the bytes are compared at the end of the round.
            TMemoryStream direct;
            {
                std::unique_ptr<TQGS_SliceExporter> w = make(&direct);
                ASSERT_TRUE(w->AcceptsLoadedLayers()) << ext;
                TQGS_LayerMap map;
                map.BuildFromSliceFile(*prep, 1.0f);
                for (int32_t i = 0; i < Layers; ++i) {
                    // Multiplied afresh for each layer rather than summed up, so rounding errors
                    // do not pile up over 200 layers.
                    const float z = static_cast<float>(i) * thickness + start;
                    w->ExportLayer(*prep, map.FindLayer(z), z);
                }
                w->FinishExport(nullptr);
            }
            const std::string name = folder + "/out." + ext;
            TQGS_SafeSliceExporter e(std::make_unique<TSafeFileStream>(name), make);
            THeadlessMainThreadDispatcher d;
            TCalculationThread_NewSliceExport t(&e, prep.get(), start, thickness, &d);
            // Set after result in the callback, so once the loop sees it as true, result can be
            // read as well.
            std::atomic<bool> finished{false};
            TCalculationThreadFinishResult result = frUnknown;
            t.Run({}, [&](TCalculationThreadFinishResult R) {
                result = R;
                finished = true;
            });
            // Calls that the export hands to the main thread run only in here. The wait is limited
            // to 20 ms so that the flag is looked at again even when nothing arrives.
            while (!finished)
                d.WaitAndProcess(std::chrono::milliseconds(20));
            t.WaitFor();
            ASSERT_EQ(result, frSuccess) << ext << ": " << t.ResultMessage();
            // Read while the exporter e still exists: the complete file must be under its name as
            // soon as the export has finished.
            const std::string bytes = FileBytes(name);
            // Keeps two equally empty or cut outputs from passing as equal.
            EXPECT_GT(bytes.size(), 100000u) << ext;
            EXPECT_TRUE(bytes == direct.DataString()) << ext << ": " << bytes.size() << " bytes against "
                                                      << direct.GetSize();
        }
        std::filesystem::remove_all(folder);
    }
    ma->Release();
    mb->Release();
}
