// Feeds arbitrary texts to the text forms of every primitive setting kind
// and to the font text form, and arbitrary stored groups to the stored
// defaults of every registered primitive: nothing may crash, and no float
// setting may ever hold an infinity or a NaN.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_Config.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"

namespace {

class TFuzzPrimitive : public TQGPrimitive_Entity {
public:
    TFuzzPrimitive() : TQGPrimitive_Entity(nullptr, "fuzz", "QGPRIMITIVE_BOX_CAPTION", "D", 0) {}
};

void CheckFloats(TQGPrimitive_Entity& P)
{
    for (int32_t i = 0; i < P.GetSettingCount(); ++i)
        if (auto* F = dynamic_cast<TQGPrimitive_EntitySetting_Float*>(P.GetSetting(i)))
            if (!std::isfinite(F->GetValue()) || !std::isfinite(F->GetDefault()))
                __builtin_trap();
}

std::vector<std::string> Pieces(const std::string& Text)
{
    std::vector<std::string> Out;
    size_t Start = 0;
    for (;;) {
        const size_t End = Text.find('\n', Start);
        Out.push_back(Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
        if (End == std::string::npos)
            return Out;
        Start = End + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static TQGPrimitive_Handler_quarvix* Registry = new TQGPrimitive_Handler_quarvix();
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    const std::vector<std::string> P = Pieces(Text);

    TFuzzPrimitive E;
    TQGPrimitive_EntitySetting_Integer I(&E, "i", 5, -10, 1000);
    TQGPrimitive_EntitySetting_Float F(&E, "f", 100.0f, 0.001f, 10000.0f, 3);
    TQGPrimitive_EntitySetting_Float Wide(&E, "w", 0.0f, -3.0e38f, 3.0e38f, 6);
    TQGPrimitive_EntitySetting_Text T(&E, "t", "x", false);
    TQGPrimitive_EntitySetting_StringList L(&E, "l", 1, {"A", "B", "C"});
    TQGPrimitive_EntitySetting_Font Font(&E, "font", DefaultFontDescription());
    TQGPrimitive_EntitySetting_Path Path(&E, "p", "", false);
    TQGPrimitive_EntitySetting_File File(&E, "file", "", false);
    TQGPrimitive_EntitySetting* All[] = {&I, &F, &Wide, &T, &L, &Font, &Path, &File};
    for (const std::string& S : P)
        for (TQGPrimitive_EntitySetting* A : All) {
            A->SetValueAsText(S);
            A->SetDefaultAsText(S);
            (void)A->GetValueAsText();
            (void)A->GetDefaultAsText();
        }
    for (const float V : {F.GetValue(), F.GetDefault(), Wide.GetValue(), Wide.GetDefault()})
        if (!std::isfinite(V))
            __builtin_trap();
    if (L.GetValue() < 0 || L.GetValue() > 2 || I.GetValue() < -10 || I.GetValue() > 1000)
        __builtin_trap();
    int32_t FontSize = 0;
    TQGPrimitive_FontDescription D;
    QGPrimitiveTextToFont(Text, FontSize, D);
    if (D.FaceName.size() > 31)
        __builtin_trap();
    // The written form of a font reads back to the same font.
    int32_t BackSize = 0;
    TQGPrimitive_FontDescription Back;
    QGPrimitiveTextToFont(QGPrimitiveFontToText(FontSize, D), BackSize, Back);
    if (D.FaceName.find('|') == std::string::npos && !(Back == D))
        __builtin_trap();
    File.SetFilter(Text);
    File.SetFilterIndex(static_cast<int32_t>(Size));

    // Stored groups: every key of every primitive gets one of the pieces.
    TConfigHandler* Store = GlobalConfigHandler();
    size_t Next = 0;
    for (int32_t k = 0; k < Registry->GetPrimitiveCount(); ++k) {
        TQGPrimitive_Entity* Prim = Registry->GetPrimitive(k);
        Prim->LoadDefaults(); // registers the keys; no loader reads a file
        for (int32_t s = 0; s < Prim->GetSettingCount(); ++s)
            Store->SetStringSetting(Prim->GetSettingsGroup(), Prim->GetSetting(s)->GetKey(), P[Next++ % P.size()],
                                    true);
        Prim->LoadDefaults();
        CheckFloats(*Prim);
    }
    return 0;
}
