#pragma once
// Named icon lists. TModuleIconList keeps PNG pictures in the order they
// were added, each under its lower-case name; a view turns them into the
// widget set's images. TBauteilTreeImageList is the module tree's list of
// icons by name, drawn onto a cell over a background colour.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_PNGWrapper.h"
#include "foundation/containers/Unit_Object.h"

class TModuleIconList : public TObject {
public:
    TModuleIconList();

    // The size of the pictures of the image list (16 x 16 unless set).
    int32_t GetWidth() const { return FWidth; }
    int32_t GetHeight() const { return FHeight; }
    void SetSize(int32_t AWidth, int32_t AHeight);

    // Loads the PNG resource of that name (the built-in icons are drawn on
    // first use) and adds it under its lower-case name, once: a name that is
    // already there answers its index. At 24 pixels the "_24" form of the
    // resource is taken when there is one. Raises EResNotFound for a
    // missing resource and EPNGError for bytes that are no PNG.
    int32_t AddIconFromResource(const std::string& Name);
    // Adds a copy of the picture unless the name is there; the index.
    int32_t AddIconFromImage(const std::string& Name, const TPNGImage& Image);
    // -1 when missing.
    int32_t GetIconIndex(const std::string& Name) const;

    int32_t GetCount() const { return static_cast<int32_t>(FImages.size()); }
    const TPNGImage& GetImage(int32_t Index) const;
    const std::string& GetName(int32_t Index) const;
    // The pictures in index order (the image list of the views).
    const std::vector<std::unique_ptr<TPNGImage>>& GetImageList() const { return FImages; }

private:
    int32_t FWidth = 16;
    int32_t FHeight = 16;
    std::vector<std::unique_ptr<TPNGImage>> FImages;
    std::vector<std::string> FNames;
    std::map<std::string, int32_t> FIndex;
};

// The tree's icons by name.
class TBauteilTreeImageList : public TObject {
public:
    explicit TBauteilTreeImageList(TModuleIconList* AIconList) : IconList(AIconList) {}

    // The icon of that name, added from the resources on first use; nullptr
    // when there is no such icon.
    const TPNGImage* GetIcon(const std::string& Name);
    // Draws the named icon onto Target at X, Y over the background colour
    // (0x00BBGGRR): the icon's pixels are blended onto the colour, and the
    // result replaces the target's pixels. False for an unknown name.
    bool DrawIcon(TPNGImage& Target, int32_t X, int32_t Y, const std::string& Name, uint32_t Background);

    TModuleIconList* IconList; // not owned
};
