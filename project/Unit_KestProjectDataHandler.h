#pragma once
// The places that hold the typed entries of a project: every handler keeps
// its entries in the order of its directory (then of addition), and every
// entry gives its data as a read-only stream and fills an info record of its
// type from its info block.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_UUIDGenerator.h"

class TXMLNode;
class TKestProjectDataHandler;

// The info record of an entry; the concrete types know their fixed binary
// size and their XML form.
class TKestProjectDataHandlerEntryInfo : public TObject {
public:
    virtual int32_t GetInfoSize() const = 0;
    virtual void SaveToXML(TXMLNode& Node) const = 0;
    // Writes exactly GetInfoSize bytes.
    virtual void SaveToStream(TStream& Stream) const = 0;
    virtual void LoadFromXML(const TXMLNode& Node) = 0;
    // Reads GetInfoSize bytes; a stream that ends before raises its read
    // error.
    virtual void LoadFromStream(TStream& Stream) = 0;
};

class TKestProjectDataHandlerEntry : public TObject {
public:
    TKestProjectDataHandlerEntry(TKestProjectDataHandler* AHandler, int32_t ADataTypeId, const TUUID& AUUID)
        : Handler(AHandler), DataTypeId(ADataTypeId), UUID(AUUID)
    {
    }
    // The entry's data, read only; callers set the position themselves.
    virtual TStream* GetStream() = 0;
    virtual void ReadInfo(TKestProjectDataHandlerEntryInfo& Info) = 0;

    TKestProjectDataHandler* Handler;
    int32_t DataTypeId;
    TUUID UUID;
};

class TKestProjectDataHandler : public TObject {
public:
    // The caller keeps the data stream and the info; the new entry is
    // registered already.
    virtual TKestProjectDataHandlerEntry* AddEntry(TStream& Data, const TKestProjectDataHandlerEntryInfo& Info,
                                                   int32_t DataTypeId) = 0;
    // Bracket the writing of a whole project.
    virtual void BeginUpload() {}
    virtual void FinishUpload() {}
    // Gives up an upload that failed: the entries added since the last
    // completed one are dropped again, so the handler matches what a reader
    // of its place finds. Nothing in the base.
    virtual void AbandonUpload() {}
    // The entries a reader of the handler's place would find now; the
    // entries after them belong to an upload not yet finished.
    virtual int32_t GetCommittedEntryCount() const { return GetEntryCount(); }
    virtual bool SkipsDataType(int32_t /*DataTypeId*/) { return false; }

    int32_t GetEntryCount() const { return static_cast<int32_t>(FEntries.size()); }
    // EListError "invalid array index" outside 0 .. count - 1.
    TKestProjectDataHandlerEntry* GetEntry(int32_t Index) const;
    TKestProjectDataHandlerEntry* RegisterEntry(std::unique_ptr<TKestProjectDataHandlerEntry> Entry);

    bool Locked = false;

protected:
    // Frees the entries from Count on.
    void TruncateEntries(int32_t Count);

private:
    std::vector<std::unique_ptr<TKestProjectDataHandlerEntry>> FEntries;
};
