#pragma once
// Per-face data besides geometry. A channel (TQGM_MeshInformation) keeps one
// record per face, addressed by the face's Index, in a record container; the
// per-mesh handler owns the channels and forwards every face-level event to
// them; a backup object holds one face's records of every kind while the face
// is rebuilt.
//
// Channel kinds: 0 face colours, 1 texture coordinates, 2 corner colours,
// 3 corner normals. The kind is known from the class alone: a channel class
// has a static ClassKind() and answers the same from GetKind(); its class
// reference is a TQGM_MeshInformationClass carrying that kind
// (MeshInformationClassOf<T>()).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_Generic2DFloatGeometry.h"

class TStream;
struct TMeshFace;
class TQGM_MeshInformationBackupObject;

// Class reference of a channel class: what the handler needs of it is the
// kind it reports.
struct TQGM_MeshInformationClass {
    int32_t Kind;
};

template <typename TChannel>
TQGM_MeshInformationClass MeshInformationClassOf()
{
    return TQGM_MeshInformationClass{TChannel::ClassKind()};
}

// Abstract record container of a channel.
class TQGM_MeshInformationContainer : public TObject {
public:
    virtual int32_t GetCount() = 0;
    // A new record at the end; the base has none to give.
    virtual void* AddElement() { return nullptr; }
    // Record Index; the base has none.
    virtual void* GetElement(int32_t Index)
    {
        (void)Index;
        return nullptr;
    }
    virtual int64_t GetStreamSize() = 0;
    virtual void SaveToStream(TStream& Stream) = 0;
};

class TQGM_MeshInformation : public TObject {
public:
    explicit TQGM_MeshInformation(std::unique_ptr<TQGM_MeshInformationContainer> AContainer);
    ~TQGM_MeshInformation() override;

    // Sets up a new record. The base raises "mesh information does not
    // support face data": a channel class that keeps it cannot take faces.
    virtual void InitElement(void* Record);
    virtual int32_t GetKind() const = 0;
    // Record Index := Source's record SourceIndex; the base does nothing.
    virtual void CopyElement(int32_t Index, TQGM_MeshInformation& Source, int32_t SourceIndex);
    // A new channel of the same class with Count initialised records.
    virtual std::unique_ptr<TQGM_MeshInformation> CreateEmptyCopy(int32_t Count) = 0;
    // The record at Index through InitElement; nothing when there is none.
    virtual void ResetElement(int32_t Index);
    virtual int64_t GetStreamSize() = 0;
    virtual void SaveToStream(TStream& Stream) = 0;
    virtual int32_t GetElementSize() = 0;
    virtual void SaveElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup) = 0;
    virtual void RestoreElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup) = 0;
    // A new face's record from an old face's backup, interpolated at the
    // corners' parametric positions P0, P1, P2 in the old triangle.
    virtual void SetFaceCorners(int32_t Index, TQGM_MeshInformationBackupObject& Backup, const TGF2DPoint& P0,
                                const TGF2DPoint& P1, const TGF2DPoint& P2) = 0;
    virtual void EstimateElement(TMeshFace* Face) = 0;
    virtual float GetWeight(int32_t Index) = 0;

    TQGM_MeshInformationContainer* GetContainer() const { return FContainer.get(); }

protected:
    std::unique_ptr<TQGM_MeshInformationContainer> FContainer;
};

// One face's records of every kind that has a channel, copied (not
// referenced) into one zeroed byte area.
class TQGM_MeshInformationBackupObject : public TObject {
public:
    explicit TQGM_MeshInformationBackupObject(int32_t Size);
    ~TQGM_MeshInformationBackupObject() override;

    // KindRecords[Kind], nullptr outside 0..3.
    static uint8_t* GetKindRecord(TQGM_MeshInformationBackupObject& Backup, int32_t Kind);

    std::vector<uint8_t> Data;
    std::array<uint8_t*, 4> KindRecords{};
};

class TQGM_MeshInformationHandler : public TObject {
public:
    static constexpr uint32_t BlockMagic = 0x58DE26C1u;
    static constexpr int32_t BlockVersion = 1;
    static constexpr int32_t HeaderSize = 80;
    static constexpr int32_t DirectoryEntrySize = 40;

    TQGM_MeshInformationHandler();
    ~TQGM_MeshInformationHandler() override;
    TQGM_MeshInformationHandler(const TQGM_MeshInformationHandler&) = delete;
    TQGM_MeshInformationHandler& operator=(const TQGM_MeshInformationHandler&) = delete;

    // Appends the channel (owned from now on); a kind 0..3 takes its slot,
    // so the later of two channels of one kind holds it.
    void AddChannel(std::unique_ptr<TQGM_MeshInformation> Channel);
    int32_t GetChannelCount() const { return static_cast<int32_t>(FChannels.size()); }
    // Raises EListError "List index out of bounds (%d)" outside the list.
    TQGM_MeshInformation* GetChannel(int32_t I) const;
    // The slot of the class's kind; nullptr outside 0..3 or when empty.
    TQGM_MeshInformation* FindInformation(const TQGM_MeshInformationClass& ChannelClass) const;
    template <typename TChannel>
    TChannel* FindInformation() const
    {
        return dynamic_cast<TChannel*>(FindInformation(MeshInformationClassOf<TChannel>()));
    }
    TQGM_MeshInformation* GetSlot(int32_t Kind) const
    {
        return Kind >= 0 && Kind <= 3 ? FSlots[static_cast<size_t>(Kind)] : nullptr;
    }

    // Every listed channel appends and initialises one record.
    void NotifyFaceAdded(int32_t FaceCount);
    void ResetElement(int32_t Index);
    // Per kind present in both handlers.
    void CopyElement(int32_t Index, TQGM_MeshInformationHandler& Source, int32_t SourceIndex);
    // Empty copies (Count records) of the kinds Source has and this lacks.
    void CreateMissingChannels(TQGM_MeshInformationHandler& Source, int32_t Count);
    std::unique_ptr<TQGM_MeshInformationBackupObject> CreateBackup(int32_t Index);
    void RestoreElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup);
    void SetFaceCornerValues(int32_t Index, TQGM_MeshInformationBackupObject& Backup, const TGF2DPoint& P0,
                             const TGF2DPoint& P1, const TGF2DPoint& P2);
    void EstimateElement(TMeshFace* Face);
    // Sum over the kinds with a slot, 0 without channels.
    float GetWeight(int32_t Index);
    // 80 + 40 x channels + the channels' payload sizes.
    int64_t GetStreamSize();
    // Header (magic, version, channel count, directory offset 80), directory,
    // then every channel's payload in list order.
    void WriteToStream(TStream& Stream);

private:
    std::vector<std::unique_ptr<TQGM_MeshInformation>> FChannels;
    std::array<TQGM_MeshInformation*, 4> FSlots{};
};
