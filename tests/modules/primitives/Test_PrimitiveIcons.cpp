// The primitives' icons: every shape has its PNG at 32 and 16 pixels, the
// rows find their icons through the icon list, and a missing icon reaches
// the caller as the resource loader's error.

#include <gtest/gtest.h>

#include "app/services/Unit_BuiltInResources.h"
#include "app/services/Unit_PNGWrapper.h"
#include "modules/primitives/Unit_QGPrimitive_Box.h"
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"
#include "modules/primitives/Unit_QGPrimitive_Icons.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_Resources.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"

TEST(PrimitiveIcons, EveryShapeHasBothSizes)
{
    RegisterPrimitiveIcons();
    // The fixed count makes a name dropped from the list fail here, where the loop below would
    // simply run one round less.
    ASSERT_EQ(PrimitiveIconNames().size(), 18u);
    for (const std::string& Name : PrimitiveIconNames())
        for (const auto& [Suffix, Size] : {std::pair<std::string, int32_t>{"", 32}, {"_s", 16}}) {
            std::unique_ptr<TStream> S = TResourceLoader::GetResourceStream(Name + Suffix, "png");
            TPNGImage Image;
            Image.LoadFromStream(*S);
            EXPECT_EQ(Image.GetWidth(), Size) << Name << Suffix;
            EXPECT_EQ(Image.GetHeight(), Size) << Name << Suffix;
            // An image of the right size can still be fully transparent, so pixels with some alpha
            // are counted. The division is integral: size 32 needs more than 102 such pixels, size
            // 16 more than 25.
            int32_t Opaque = 0;
            for (const TPNGPixel& P : Image.Pixels())
                Opaque += P.A > 0 ? 1 : 0;
            EXPECT_GT(Opaque, Size * Size / 10) << Name << Suffix << " is nearly empty";
        }
    for (const char* Row : {"option_text", "option_length", "option_palette", "option_general"})
        EXPECT_TRUE(TResourceLoader::ResourceExists(Row, "png")) << Row;
}

TEST(PrimitiveIcons, RowsFindTheirIcons)
{
    primtest::LoadEnglish();
    TQGPrimitive_Handler_quarvix Registry;
    TQGPrimitive_Entity* Box = Registry.FindPrimitive("box");
    TModuleIconList Icons;
    const int32_t Root = Box->FindDisplayItem("entity", true)->GetIconIndex(Icons);
    ASSERT_GE(Root, 0);
    EXPECT_EQ(Icons.GetName(Root), "qgprimitive_box_caption");
    const int32_t Length = Box->FindDisplayItem("sizex", true)->GetIconIndex(Icons);
    EXPECT_EQ(Icons.GetName(Length), "option_length");
    // A second row with the same icon gets the index already handed out, so the list holds one
    // entry per name rather than one per row.
    EXPECT_EQ(Box->FindDisplayItem("sizey", true)->GetIconIndex(Icons), Length);
    EXPECT_GE(Box->FindDisplayItem("color", true)->GetIconIndex(Icons), 0);
    // A row without an icon of its own answers -1 and does not throw. The box takes ownership of
    // the new row; the returned pointer is only borrowed.
    auto* Group = Box->RegisterDisplayItem(
        std::make_unique<TQGPrimitive_EntityDisplayItem_Group>(Box, "plain", "entity", "CAPTION"));
    EXPECT_EQ(Group->GetIconIndex(Icons), -1);
    ASSERT_NE(Box->GetIcon(), nullptr);

    // Here a name is set but no resource carries it. That must throw, so that a misspelt icon is
    // not mistaken for a row that has none.
    primtest::TBarePrimitive Bare;
    Bare.SetIconName("qgprimitive_nothing");
    EXPECT_THROW(Bare.FindDisplayItem("entity", true)->GetIconIndex(Icons), EResNotFound);
}
