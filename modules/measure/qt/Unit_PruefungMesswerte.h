#pragma once
// How a test shows on the markings of one of its measurements: only the
// markings that are selected test points stay visible, and while a result
// is viewed their labels carry the point's nominal value and limits and the
// measured value. The nominal value and limits go into the markings'
// display fields only, so viewing a result never changes the measurement.

class TModuleOption_Messung;
class TModuleOption_Pruefung;
class TPruefErgebnis;

// Visible = the marking's test point is selected (no test point: hidden).
// With a result: the show flags set, the display fields from the test
// point (the lower limit clamped at 0) and the measured value from the
// result; without one the show flags and values stay as they are.
void UpdateMesswerte(const TModuleOption_Pruefung& Test, TModuleOption_Messung& Messung,
                     const TPruefErgebnis* Ergebnis);

// Every marking of the measurement visible again, as it is outside testing.
void ShowAllMarkings(TModuleOption_Messung& Messung);
