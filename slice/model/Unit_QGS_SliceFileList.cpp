/*
 * Keeps placed member files alive by counted references, copies them, and stores and restores them
 * through XML. An entry takes one reference on its manager entry at the end of its constructor and
 * returns it in its destructor; copying, reading from XML and adding go through that constructor,
 * so the counts stay paired. The list owns its entries, and freeing one can free the member file
 * behind it. Removal therefore detaches entries from the list first and lets them go afterwards.
 */
#include "slice/model/Unit_QGS_SliceFileList.h"

#include <algorithm>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_XmlNode.h"
#include "slice/model/Unit_QGS_SliceManager.h"

// ---- entry ------------------------------------------------------------------------

TQGS_SliceFileListEntry::TQGS_SliceFileListEntry(TQGS_SliceManagerEntry* AManagerEntry, const std::string& AName,
                                                 const TQGS_Position* APosition)
    : Name(AName), ManagerEntry(AManagerEntry)
{
    if (!ManagerEntry) {
        throw Exception("invalid slice manager entry");
    }
    if (APosition) {
        Position.Assign(*APosition);
    }
    // Taken as the last step: when a constructor raises, the destructor does not run, so a
    // reference taken earlier would never be released.
    ManagerEntry->AddRef();
}

TQGS_SliceFileListEntry::~TQGS_SliceFileListEntry()
{
    // The map first: it is the entry's, the member file may go with the
    // release.
    LayerMap.reset();
    ManagerEntry->Release();
}

std::unique_ptr<TQGS_SliceFileListEntry> TQGS_SliceFileListEntry::CreateCopy(const TQGS_SliceFileListEntry& AOther)
{
    // The layer map is not copied; the copy builds its own on first use.
    auto e = std::make_unique<TQGS_SliceFileListEntry>(AOther.ManagerEntry, AOther.Name, &AOther.Position);
    e->Invert = AOther.Invert;
    e->SourceId = AOther.SourceId;
    return e;
}

std::unique_ptr<TQGS_SliceFileListEntry> TQGS_SliceFileListEntry::CreateFromXML(const TXMLNode& ANode,
                                                                                TQGS_SliceManager& AManager)
{
    const std::string uuid = ANode.GetValue("uuid");
    TQGS_SliceManagerEntry* member = AManager.FindEntryByUUIDString(uuid);
    if (!member) {
        throw Exception("slice file not found: " + uuid);
    }
    const std::string name = ANode.GetValue("name");
    TQGS_Position position;
    if (const TXMLNode* p = ANode.FindChild("position", false)) {
        position.LoadFromString(p->Value);
    }
    // Any number but 0 counts as inverted, so an "invert" of 2 is read as true and written back as
    // 1.
    const int32_t invert = ANode.GetIntValueDef("invert", 0);
    auto e = std::make_unique<TQGS_SliceFileListEntry>(member, name, &position);
    e->Invert = invert != 0;
    return e;
}

void TQGS_SliceFileListEntry::SaveToXML(TXMLNode& ANode) const
{
    ANode.SetValue("name", Name, true);
    ANode.SetValue("position", Position.SaveToString(), true);
    ANode.SetValue("uuid", ManagerEntry->GetUUID().GetAsString(), true);
    ANode.SetIntValue("invert", Invert ? 1 : 0);
}

TQGS_LayerMap& TQGS_SliceFileListEntry::GetLayerMap()
{
    // Built in a local first, so a build that raises leaves no half-filled map and the next call
    // tries again. Only the z scale enters the map; a height must have the position's ZOffset
    // taken off before it is looked up.
    if (!LayerMap) {
        auto m = std::make_unique<TQGS_LayerMap>();
        m->BuildFromSliceFile(*ManagerEntry->GetSliceFile(), Position.ZScale);
        LayerMap = std::move(m);
    }
    return *LayerMap;
}

// ---- list -------------------------------------------------------------------------

TQGS_SliceFileList::~TQGS_SliceFileList()
{
    Clear();
}

std::unique_ptr<TQGS_SliceFileList> TQGS_SliceFileList::CreateCopy(const TQGS_SliceFileList& AOther)
{
    auto l = std::make_unique<TQGS_SliceFileList>();
    l->AppendCopies(AOther);
    return l;
}

TQGS_SliceFileListEntry* TQGS_SliceFileList::AddEntry(TQGS_SliceManagerEntry* AManagerEntry, const std::string& AName,
                                                      const TQGS_Position* APosition)
{
    FEntries.push_back(std::make_unique<TQGS_SliceFileListEntry>(AManagerEntry, AName, APosition));
    // The pointer stays good while the list grows, since the vector moves only the owning
    // pointers; it ends with RemoveEntry, Clear or a reload.
    return FEntries.back().get();
}

TQGS_SliceFileListEntry* TQGS_SliceFileList::GetEntry(int32_t Index) const
{
    if (Index < 0 || Index >= GetCount()) {
        throw EListError("invalid array index");
    }
    return FEntries[static_cast<size_t>(Index)].get();
}

void TQGS_SliceFileList::Clear()
{
    // Out of the list before they go: a member freed on the way may be a
    // file whose own list the release reaches.
    std::vector<std::unique_ptr<TQGS_SliceFileListEntry>> gone;
    gone.swap(FEntries);
    gone.clear();
}

void TQGS_SliceFileList::RemoveEntry(TQGS_SliceFileListEntry* AEntry)
{
    // Compares addresses, so of two entries for the same member only the one passed goes.
    const auto it = std::find_if(FEntries.begin(), FEntries.end(), [AEntry](const auto& e) { return e.get() == AEntry; });
    if (it == FEntries.end()) {
        return;
    }
    // Moved out and erased before it is freed, so the list is already consistent if the release
    // leads back to it.
    std::unique_ptr<TQGS_SliceFileListEntry> gone = std::move(*it);
    FEntries.erase(it);
    gone.reset();
}

void TQGS_SliceFileList::AppendCopies(const TQGS_SliceFileList& AOther)
{
    // The count is fixed before the loop: a list of 3 appended to itself copies indexes 0 to 2 and
    // ends at 6, instead of chasing its own growing end.
    const int32_t n = AOther.GetCount();
    FEntries.reserve(FEntries.size() + static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        // By index: appending to the list being read moves its storage.
        FEntries.push_back(TQGS_SliceFileListEntry::CreateCopy(*AOther.FEntries[static_cast<size_t>(i)]));
    }
}

void TQGS_SliceFileList::SaveToXML(TXMLNode& ANode) const
{
    for (const auto& e : FEntries) {
        e->SaveToXML(*ANode.AddChild("slicefile"));
    }
}

void TQGS_SliceFileList::LoadFromXML(const TXMLNode& ANode, TQGS_SliceManager& AManager)
{
    // The new entries take their references before the old ones let go, so
    // a file that only this list held survives a reload that names it.
    std::vector<std::unique_ptr<TQGS_SliceFileListEntry>> read;
    // Shared by the normal and the failing path. Clear releases the old entries while those in
    // read already hold their references.
    const auto takeOver = [this, &read] {
        Clear();
        FEntries.swap(read);
    };
    try {
        for (int32_t i = 0; i < ANode.GetChildCount(); ++i) {
            const TXMLNode* c = ANode.GetChild(i);
            if (c->Name == "slicefile") {
                read.push_back(TQGS_SliceFileListEntry::CreateFromXML(*c, AManager));
            }
        }
    } catch (...) {
        // With a good, a bad and another good child, the list ends up with the first one alone and
        // the error goes on to the caller.
        takeOver();
        throw;
    }
    takeOver();
}
