/*
 * Projects a test onto one measurement's markings; the test and the result are only read.
 * UpdateMesswerte pairs each marking with its test point through the measurement's UUID and the
 * marking's ID. ShowAllMarkings lifts the hiding again but leaves show flags and display values as
 * they were last set.
 */
#include "modules/measure/qt/Unit_PruefungMesswerte.h"

#include "modules/measure/Unit_MeshMarking.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"

void UpdateMesswerte(const TModuleOption_Pruefung& Test, TModuleOption_Messung& Messung,
                     const TPruefErgebnis* Ergebnis)
{
    TMeshMarkingHandler& Markings = Messung.GetMarkingHandler();
    for (int32_t I = 0; I < Markings.Count(); ++I) {
        TMeshMarking* M = Markings.GetMarking(I);
        const TPruefpunkt* Point = Test.FindPruefpunktByMarking(&Messung.GetUUID(), M->ID);
        if (!Point) {
            M->Visible = false;
            continue;
        }
        M->Visible = Point->Selected;
        if (!Ergebnis)
            continue;
        M->ShowValue = M->ShowSpecifiedValue = M->ShowTolerance = true;
        M->DisplaySpecifiedValue = Point->Sollwert;
        M->DisplayUpperBorder = Point->ObereGrenze;
        M->DisplayLowerBorder = Point->GetClampedUntereGrenze();
        float Value = 0.0f;
        // When the result holds no value for this point, the flag turns false while MeasuredValue
        // keeps its old number, so the number counts only while the flag is set.
        M->HasMeasuredValue = Ergebnis->GetPruefpunktValue(Point->ID, Value);
        if (M->HasMeasuredValue)
            M->MeasuredValue = Value;
    }
}

void ShowAllMarkings(TModuleOption_Messung& Messung)
{
    TMeshMarkingHandler& Markings = Messung.GetMarkingHandler();
    for (int32_t I = 0; I < Markings.Count(); ++I)
        Markings.GetMarking(I)->Visible = true;
}
