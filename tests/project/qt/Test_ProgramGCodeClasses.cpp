#include <gtest/gtest.h>

#include <memory>

#include "foundation/containers/Unit_Stream.h"
#include "project/qt/Unit_ProgramModules.h"
#include "slice/model/Unit_QGS_SliceFile.h"

// The program's start-up registration makes the two G-code slice files
// reachable by their type numbers, as a project load needs them.
TEST(ProgramSliceClasses, StartUpRegistersTheGCodeReaders)
{
    RegisterProgramModules();
    const TQGS_SliceFileClass* text = GlobalSliceFileClassRegistrator().FindClass(SLICEFILE_TYPE_GCODE);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->ClassName, "TQGS_GCodeFile");
    auto s = std::make_unique<TMemoryStream>();
    s->WriteString("M101 G1 X1 Y1 Z0.2 F100 G1 X2 Y1 Z0.2 F100 G1 X2 Y1 Z0.4 F100");
    s->SetPosition(0);
    auto f = text->Create(s.release(), true, nullptr);
    EXPECT_EQ(f->GetLayerCount(), 2);
    const TQGS_SliceFileClass* binary = GlobalSliceFileClassRegistrator().FindClass(SLICEFILE_TYPE_BGC);
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(binary->ClassName, "TQGS_BGCFile");
    EXPECT_EQ(binary->GetTypeNumber(), SLICEFILE_TYPE_BGC);
}
