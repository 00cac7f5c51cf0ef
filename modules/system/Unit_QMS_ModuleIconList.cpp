/*
 * Keeps PNG icons under lower-case names and blends them onto a target picture. Pictures, names
 * and the name-to-index map grow together and entries are never removed, so an index stays valid
 * as long as the list. The tree's list asks for an icon by name and has it loaded from the
 * resources on a miss.
 */
#include "modules/system/Unit_QMS_ModuleIconList.h"

#include "foundation/containers/Unit_Format.h"
#include "modules/system/Unit_QMS_Resources.h"

TModuleIconList::TModuleIconList() = default;

void TModuleIconList::SetSize(int32_t AWidth, int32_t AHeight)
{
    // Zero or negative sizes become 1. Pictures already in the list are not rescaled; the width
    // only steers later resource loads.
    FWidth = AWidth > 0 ? AWidth : 1;
    FHeight = AHeight > 0 ? AHeight : 1;
}

int32_t TModuleIconList::AddIconFromResource(const std::string& Name)
{
    int32_t I = GetIconIndex(Name);
    if (I >= 0)
        return I;
    RegisterBuiltInIcons();
    std::string Resource = Name;
    // At width 24, "open" is read from "open_24" if that exists, but is still stored under "open".
    if (FWidth >= 24 && TResourceLoader::ResourceExists(Name + "_24", "PNG"))
        Resource = Name + "_24";
    auto S = TResourceLoader::GetResourceStream(Resource, "PNG");
    TPNGImage Image;
    Image.LoadFromStream(*S);
    return AddIconFromImage(Name, Image);
}

int32_t TModuleIconList::AddIconFromImage(const std::string& Name, const TPNGImage& Image)
{
    std::string Key = LowerCaseASCII(Name);
    auto It = FIndex.find(Key);
    if (It != FIndex.end())
        return It->second;
    int32_t I = static_cast<int32_t>(FImages.size());
    FImages.push_back(std::make_unique<TPNGImage>(Image));
    FNames.push_back(Key);
    FIndex[Key] = I;
    return I;
}

int32_t TModuleIconList::GetIconIndex(const std::string& Name) const
{
    auto It = FIndex.find(LowerCaseASCII(Name));
    return It == FIndex.end() ? -1 : It->second;
}

const TPNGImage& TModuleIconList::GetImage(int32_t Index) const
{
    if (Index < 0 || Index >= GetCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return *FImages[static_cast<size_t>(Index)];
}

const std::string& TModuleIconList::GetName(int32_t Index) const
{
    if (Index < 0 || Index >= GetCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return FNames[static_cast<size_t>(Index)];
}

const TPNGImage* TBauteilTreeImageList::GetIcon(const std::string& Name)
{
    if (!IconList)
        return nullptr;
    int32_t I = IconList->GetIconIndex(Name);
    if (I < 0) {
        try {
            // A failed load adds nothing to the list, so the next request for the name tries
            // again.
            I = IconList->AddIconFromResource(Name);
        } catch (const Exception&) {
            return nullptr;
        }
    }
    return &IconList->GetImage(I);
}

bool TBauteilTreeImageList::DrawIcon(TPNGImage& Target, int32_t X, int32_t Y, const std::string& Name,
                                     uint32_t Background)
{
    const TPNGImage* Icon = GetIcon(Name);
    if (!Icon)
        return false;
    // Multiplying by 257 widens a byte to 16 bits: 255 becomes 65535 and 128 becomes 32896. Red is
    // the low byte.
    const uint32_t BR = (Background & 0xFF) * 257, BG = (Background >> 8 & 0xFF) * 257,
                   BB = (Background >> 16 & 0xFF) * 257;
    for (int32_t IY = 0; IY < Icon->GetHeight(); ++IY)
        for (int32_t IX = 0; IX < Icon->GetWidth(); ++IX) {
            int32_t TX = X + IX, TY = Y + IY;
            // Pixels that fall outside the target are skipped, so an icon may overlap its edges.
            if (TX < 0 || TY < 0 || TX >= Target.GetWidth() || TY >= Target.GetHeight())
                continue;
            TPNGPixel P = Icon->GetPixel(IX, IY);
            auto Mix = [&](uint32_t Src, uint32_t Bg) {
                // Adding 32767 rounds to nearest. Source 65535 at alpha 32768 over background 0
                // gives 32768, and the largest sum still fits in 32 bits.
                return static_cast<uint16_t>((Src * P.A + Bg * (65535u - P.A) + 32767u) / 65535u);
            };
            Target.SetPixel(TX, TY, TPNGPixel{Mix(P.R, BR), Mix(P.G, BG), Mix(P.B, BB), 65535});
        }
    return true;
}
