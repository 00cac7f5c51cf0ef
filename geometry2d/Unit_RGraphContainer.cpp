/*
 * Supplies what the generic graph container needs for exact rational coordinates: the comparison
 * and the line differences, both computed through the GMP library object of the caller's pool. It
 * also dumps points and lines to an XML file for debugging. The pool is borrowed, so it must
 * outlive the container's use of it.
 */
#include "geometry2d/Unit_RGraphContainer.h"

#include <cstdio>
#include <ctime>

#include "foundation/containers/Unit_TempFileStream.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "foundation/math/Unit_XmlNode.h"

template class TGraphContainer<TRGraphContainerTypes>;

TRGraphContainer::TRGraphContainer(TMPQHeap* Pool) : FPool(Pool), FLibrary(Pool->Library()) {}

int32_t TRGraphContainer::CompareCoordinates(const PMPQ_Struct& A, const PMPQ_Struct& B) const
{
    return FLibrary->MPQ_cmp(A, B);
}

void TRGraphContainer::UpdateLineData(int32_t Id)
{
    PLineData D = UpdateLineEnds(Id);
    if (D == nullptr)
        return;
    // The rationals are taken on the first update only; later updates overwrite them in place, so
    // repeated calls do not grow the pool.
    if (D->dx == nullptr)
        D->dx = FPool->NewElement();
    if (D->dy == nullptr)
        D->dy = FPool->NewElement();
    // Second end minus first end: from (1, 2) to (4, 0) this gives dx = 3 and dy = -2.
    FLibrary->MPQ_sub(D->dx, D->SecondEnd->x, D->FirstEnd->x);
    FLibrary->MPQ_sub(D->dy, D->SecondEnd->y, D->FirstEnd->y);
    D->Direction[0] = nullptr;
    D->Direction[1] = nullptr;
}

std::string TRGraphContainer::SaveDebugXML() const
{
    TXMLFile Doc;
    TXMLNode* Points = Doc.Root->AddChild("points");
    // The count covers empty slots too, which the loop below skips, so it can exceed the number of
    // point elements written.
    Points->SetIntValue("count", PointCount());
    auto AddRational = [this](TXMLNode* Parent, const char* Name, const TMPQ_Struct* Q) {
        TXMLNode* N = Parent->AddChild(Name);
        N->SetChildValue("numerator", FLibrary->MPZToString(&Q->mp_num));
        N->SetChildValue("denominator", FLibrary->MPZToString(&Q->mp_den));
    };
    for (int32_t i = 0; i < PointCount(); ++i) {
        PPoint P = GetPoint(i);
        if (P == nullptr)
            continue;
        TXMLNode* N = Points->AddChild("point");
        N->SetIntValue("id", i);
        AddRational(N, "x", P->x);
        AddRational(N, "y", P->y);
    }
    TXMLNode* Lines = Doc.Root->AddChild("lines");
    Lines->SetIntValue("count", LineCount());
    for (int32_t i = 0; i < LineCount(); ++i) {
        PLine L = GetLine(i);
        if (L == nullptr)
            continue;
        TXMLNode* N = Lines->AddChild("line");
        N->SetIntValue("id", i);
        N->SetIntValue("fstPtId", L->FirstPoint);
        N->SetIntValue("secPtId", L->SecondPoint);
    }
    const std::time_t Now = std::time(nullptr);
    std::tm Local{};
    localtime_r(&Now, &Local);
    char Stamp[64];
    // The tm fields count years from 1900 and months from 0, hence the two additions.
    std::snprintf(Stamp, sizeof(Stamp), "%04d%02d%02d-%02d%02d%02d-", Local.tm_year + 1900, Local.tm_mon + 1,
                  Local.tm_mday, Local.tm_hour, Local.tm_min, Local.tm_sec);
    const std::string FileName =
        GetTempDirectory() + "RGraph-" + Stamp + TUUID::CreateNew().GetAsString() + ".xml";
    Doc.SaveToFile(FileName, true);
    return FileName;
}
