// Feeds arbitrary bytes to the PNG reader, as a picture and as a named
// picture of a list. It may refuse them, but only with its own errors; a
// picture it accepts has the pixels its size says, leaves the stream within
// the bytes, draws, tints and saves, and what it saves loads again to the
// same pixels. A list keeps a picture only when it loaded.
#include <cstddef>
#include <cstdint>

#include "app/services/Unit_PNGWrapper.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"

namespace {

void Check(bool Condition)
{
    if (!Condition)
        __builtin_trap();
}

bool SamePixels(const TPNGImage& A, const TPNGImage& B)
{
    return A.GetWidth() == B.GetWidth() && A.GetHeight() == B.GetHeight() && A.Pixels().size() == B.Pixels().size() &&
           std::equal(A.Pixels().begin(), A.Pixels().end(), B.Pixels().begin(), [](const TPNGPixel& X, const TPNGPixel& Y) {
               return X.R == Y.R && X.G == Y.G && X.B == Y.B && X.A == Y.A;
           });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TMemoryStream S;
    S.WriteBuffer(Data, static_cast<int64_t>(Size));
    S.SetPosition(0);
    TPNGWrapper P;
    try {
        P.LoadFromStream(S);
    } catch (const Exception&) {
        // Refused: the list must not keep it either.
        TPNGWrapperList L;
        S.SetPosition(0);
        try {
            L.AddFromStream("Name", S);
            __builtin_trap();
        } catch (const Exception&) {
        }
        Check(L.Count() == 0 && L.GetImage("name") == nullptr);
        return 0;
    }
    const TPNGImage& Img = P.GetImage();
    Check(S.GetPosition() <= static_cast<int64_t>(Size));
    Check(!Img.IsEmpty());
    Check(static_cast<int64_t>(Img.GetWidth()) * Img.GetHeight() <= TPNGImage::MaxPixels);
    Check(Img.Pixels().size() == static_cast<size_t>(Img.GetWidth()) * static_cast<size_t>(Img.GetHeight()));
    Check(Img.BitDepth() == 8 || Img.BitDepth() == 16);

    TRGBImage Canvas(7, 5);
    P.DrawOn(Canvas, -3, 2);
    P.StretchDrawOn(Canvas, {1, 1, 6, 4});

    TMemoryStream Out;
    P.SaveToStream(Out);
    Out.SetPosition(0);
    TPNGWrapper Q;
    Q.LoadFromStream(Out);
    Check(SamePixels(Img, Q.GetImage()));
    Check(Q.GetImage().BitDepth() == Img.BitDepth());

    TPNGWrapperList L;
    S.SetPosition(0);
    TPNGWrapper* Kept = L.AddFromStream("Name", S);
    Check(L.Count() == 1 && L.GetImage("NAME") == Kept && SamePixels(Kept->GetImage(), Img));
    S.SetPosition(0);
    L.AddFromStream("name", S);
    Check(L.Count() == 1);
    Kept = L.GetImage("name");
    Kept->Tint(0x3366CC);
    Check(Kept->GetWidth() == Img.GetWidth() && Kept->GetHeight() == Img.GetHeight());
    return 0;
}
