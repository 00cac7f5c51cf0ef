/*
 * Checks that start-up registration makes two module options creatable from their type numbers.
 * Each test registers the modules, looks up the option class, creates an option in an empty
 * container and casts it to the expected type before reading its defaults.
 */
#include <gtest/gtest.h>

#include "mesh/model/Unit_ModuleOption.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "modules/measure/Unit_QGM_Messungen.h"
#include "project/qt/Unit_ProgramModules.h"

// The program's start-up registration makes measurements loadable by their
// option type, with the defaults of the measuring settings in place.
TEST(ProgramMeasurementOptions, StartUpRegistersTheMeasurementOption)
{
    RegisterProgramModules();
    const TModuleOptionClass* c = GlobalModuleOptionRegistrator().FindOptionClass(MODULEOPTION_TYPE_MESSUNG);
    ASSERT_NE(c, nullptr);
    TModuleOptionMeshContainer container;
    // The container is declared before the option, so it is destroyed after it.
    std::unique_ptr<TModuleOption> o = c->Create(container, nullptr);
    auto* m = dynamic_cast<TModuleOption_Messung*>(o.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetMessungHandler().MeasureMode, mmPointPoint);
    EXPECT_EQ(m->GetMessungHandler().PointMode, mmCorner);
}

TEST(ProgramMeasurementOptions, StartUpRegistersTheTestDefinition)
{
    RegisterProgramModules();
    const TModuleOptionClass* c = GlobalModuleOptionRegistrator().FindOptionClass(MODULEOPTION_TYPE_PRUEFUNG);
    ASSERT_NE(c, nullptr);
    TModuleOptionMeshContainer container;
    std::unique_ptr<TModuleOption> o = c->Create(container, nullptr);
    auto* t = dynamic_cast<TModuleOption_Pruefung*>(o.get());
    // The cast gives null if the type number leads to another option class.
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(t->Scale, 100.0f);
}
