#pragma once
// Output file names from part names: unique within one naming pass
// (ignoring ASCII letter case), free of path separators and never empty.
// The first occurrence of a name keeps it; later ones get "_2", "_3", ...
// before the extension, skipping names already handed out (also names
// that were themselves input names). Files on disk are not consulted.

#include <memory>
#include <string>

#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_StringMapRBTree.h"

class TFileNameList : public TObject {
public:
    // NoName: the name of parts whose cleaned name is empty.
    explicit TFileNameList(const std::string& ANoName);
    ~TFileNameList() override;
    TFileNameList(const TFileNameList&) = delete;
    TFileNameList& operator=(const TFileNameList&) = delete;

    // Every "/" and "\" replaced by "_", then leading and trailing blanks
    // and control characters removed.
    static std::string CleanName(const std::string& Name);
    // The next unique file name for Name; it is recorded.
    std::string GetUniqueName(const std::string& Name);

    // Key: a name handed out or used as a base, in lower case; value: for a
    // base, the last number used (decimal text), "1" for a generated name.
    std::unique_ptr<TStringMapRBTree> Names;
    std::string NoName;
};
