// Arbitrary bytes as a saved marking list: the handler loads what it can
// (or fails with an exception), recomputes and hit-tests the markings, and
// whatever it loaded saves to a text that loads back to the same list, so
// saving again gives the same bytes. The one difference allowed is the
// element tree's packing of white space in text values: a note line break
// or a double blank that came in as a character reference is written as it
// is and read back packed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_ViewPort.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"

namespace {

std::string Save(TMeshMarkingHandler& H)
{
    TMemoryStream s;
    H.SaveToStream(s);
    return s.DataString();
}

// The text as the element tree's reader sees it: white space next to a
// tag dropped, every other run of it one blank.
std::string Packed(const std::string& S)
{
    std::string out;
    bool space = false;
    for (char c : S) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = true;
            continue;
        }
        if (space && c != '<' && !out.empty() && out.back() != '>')
            out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20))
        return 0;
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<int64_t>(Size));
    in.SetPosition(0);
    TMeshMarkingHandler h;
    try {
        h.LoadFromStream(in);
    } catch (const std::exception&) {
        return 0;
    }
    h.RecalculateAll();
    TViewPort view;
    view.SetViewport(0, 0, 200, 200);
    TVector3f w;
    int32_t id = 0;
    h.FindMarkingAt(view, {100, 100}, w, id);
    h.SelectLabelAt(&view, {100, 100}, true, id);
    h.MoveSelectedTexts(view, 3, -2);
    int32_t counter = 1;
    h.NumberQuestions(counter);

    const std::string first = Save(h);
    TMeshMarkingHandler again;
    TMemoryStream s;
    s.WriteBuffer(first.data(), static_cast<int64_t>(first.size()));
    s.SetPosition(0);
    const bool ok = again.LoadFromStream(s);
    const std::string second = Save(again);
    if (!ok || again.Count() != h.Count() || (second != first && Packed(second) != Packed(first))) {
        std::fprintf(stderr, "saved markings do not load back to the same list\n");
        __builtin_trap();
    }
    if (h.Count() > 0)
        h.DeleteMarking(0);
    return 0;
}
