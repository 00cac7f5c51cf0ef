/*
 * Checks that a property handler holds at most one entry of a kind, made on request, and that
 * assigning from another handler merges by kind instead of replacing the whole list.
 */
#include <gtest/gtest.h>

#include "mesh/model/Unit_PropertyHandler.h"

TEST(PropertyHandler, CreatesOneEntryPerKnownKind)
{
    TPropertyHandler h;
    for (int32_t kind = 1; kind <= 5; ++kind) {
        EXPECT_EQ(h.FindEntryByKind(kind), nullptr);
        TPropertyEntry* e = h.CreateEntryOfKind(kind);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetKind(), kind);
        EXPECT_EQ(e->Mode, 0);
        // A second request returns the existing entry.
        EXPECT_EQ(h.CreateEntryOfKind(kind), e);
        EXPECT_EQ(h.FindEntryByKind(kind), e);
    }
    EXPECT_EQ(h.GetCount(), 5);
    // The kinds run from 1 to 5; a number on either side gives null and adds nothing.
    EXPECT_EQ(h.CreateEntryOfKind(0), nullptr);
    EXPECT_EQ(h.CreateEntryOfKind(6), nullptr);
    EXPECT_EQ(h.GetCount(), 5);
    EXPECT_NE(dynamic_cast<TPropertyEntryName*>(h.FindEntryByKind(2)), nullptr);
    EXPECT_NE(dynamic_cast<TPropertyEntryExportGroup*>(h.FindEntryByKind(4)), nullptr);
}

TEST(PropertyHandler, AssignFromCopiesModeAndValueByKind)
{
    TPropertyHandler src;
    auto* c = static_cast<TPropertyEntryColor*>(src.CreateEntryOfKind(PROPERTYKIND_COLOR));
    c->Value = 0xFF0000;
    c->Mode = 2;
    auto* n = static_cast<TPropertyEntryName*>(src.CreateEntryOfKind(PROPERTYKIND_NAME));
    n->Value = "abc";
    n->Mode = 1;
    TPropertyHandler dst;
    auto* p = static_cast<TPropertyEntryPartNumber*>(dst.CreateEntryOfKind(PROPERTYKIND_PARTNUMBER));
    p->Value = 9;
    auto* oldc = static_cast<TPropertyEntryColor*>(dst.CreateEntryOfKind(PROPERTYKIND_COLOR));
    oldc->Value = 1;
    dst.AssignFrom(src);
    // The part number only dst had is kept, the color is overwritten in its existing entry and the
    // name is added: 1 + 1 + 1 = 3.
    EXPECT_EQ(dst.GetCount(), 3);
    EXPECT_EQ(dst.FindColor(), oldc);
    EXPECT_EQ(oldc->Value, 0xFF0000u);
    EXPECT_EQ(oldc->Mode, 2);
    auto* dn = static_cast<TPropertyEntryName*>(dst.FindEntryByKind(PROPERTYKIND_NAME));
    ASSERT_NE(dn, nullptr);
    EXPECT_EQ(dn->Value, "abc");
    EXPECT_EQ(dn->Mode, 1);
    EXPECT_EQ(dst.FindPartNumber()->Value, 9);
    // Assigning a handler to itself must not double its entries.
    dst.AssignFrom(dst);
    EXPECT_EQ(dst.GetCount(), 3);
}
