#pragma once
// The source of a stack of layers: a slice file read from a production
// format, a stack sliced from parts on demand, or a file derived from other
// slice files. Everything above it sees only this contract (how many
// layers, at which heights, which box, load layer i into a slice). Concrete
// classes are kept in one process-wide registry under their type numbers,
// through which the slice manager and the project files reopen a file from
// its stored bytes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "slice/model/Unit_QGS_Slice.h"

class TProgressHandler;
class TQGS_Position;

// The type numbers of the slice file classes: stored in project files, so
// they never change.
inline constexpr int32_t SLICEFILE_TYPE_SLI = 1;
inline constexpr int32_t SLICEFILE_TYPE_CLI = 2;
inline constexpr int32_t SLICEFILE_TYPE_USF = 5;
inline constexpr int32_t SLICEFILE_TYPE_GROUPED = 6;
inline constexpr int32_t SLICEFILE_TYPE_BOOLEAN = 7;
inline constexpr int32_t SLICEFILE_TYPE_INTERSECTION = 8;
inline constexpr int32_t SLICEFILE_TYPE_SLC = 9;
inline constexpr int32_t SLICEFILE_TYPE_REDUCEDPOINTS = 10;
inline constexpr int32_t SLICEFILE_TYPE_SSL = 11;
inline constexpr int32_t SLICEFILE_TYPE_CLS = 13;
inline constexpr int32_t SLICEFILE_TYPE_OFFSET = 15;
inline constexpr int32_t SLICEFILE_TYPE_SLM = 16;
inline constexpr int32_t SLICEFILE_TYPE_CLF = 18;
inline constexpr int32_t SLICEFILE_TYPE_GCODE = 22;
inline constexpr int32_t SLICEFILE_TYPE_BGC = 29;
inline constexpr int32_t SLICEFILE_TYPE_EXPORTPREPARATION = 30;
inline constexpr int32_t SLICEFILE_TYPE_DIRECTMESHSLICING = 33;

// One information record per layer, in blocks of 256 that never move.
class TLayerInfo_List : public TObject {
public:
    static constexpr int32_t RecordsPerBlock = 256;

    TLayerInfo_List() = default;
    TLayerInfo_List(const TLayerInfo_List&) = delete;
    TLayerInfo_List& operator=(const TLayerInfo_List&) = delete;

    // A zeroed record at the end.
    PLayerInfo Add();
    // EListError "invalid array index" outside 0 .. count - 1.
    PLayerInfo Get(int32_t Index) const;
    void Clear();
    int32_t GetCount() const { return FCount; }
    int32_t GetBlockCount() const { return static_cast<int32_t>(FBlocks.size()); }

private:
    std::vector<std::unique_ptr<TLayerInfo[]>> FBlocks;
    TLayerInfo* FCurrentBlock = nullptr;
    int32_t FCount = 0;
};

// The last argument of every layer load: the progress handler through which
// derived files report per member (may be nil), and a reference the
// creator passes on from its own caller, which no slice file reads.
class TQGS_CalculationState : public TObject {
public:
    TQGS_CalculationState(TProgressHandler* AProgress, TObject* AData) : Progress(AProgress), Data(AData) {}

    TProgressHandler* Progress;
    TObject* Data;
};

// Loads the layers of one slice file, as its LoadLayer does, on a thread
// of its own (see TQGS_SliceFile::OpenLayerSource).
class TQGS_SliceLayerSource {
public:
    virtual ~TQGS_SliceLayerSource() = default;
    virtual void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, const TQGS_Position* APosition) = 0;
};

class TQGS_SliceFile : public TObject {
public:
    // Keeps the stream (freed with the file when AOwnsStream), unit factor
    // 0.001, spacing hint 0.01 and an empty information list. Readers parse
    // their header and index in their constructor and raise on bad data;
    // the base's destructor then frees an owned stream. AProgress may be nil.
    TQGS_SliceFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    ~TQGS_SliceFile() override;
    TQGS_SliceFile(const TQGS_SliceFile&) = delete;
    TQGS_SliceFile& operator=(const TQGS_SliceFile&) = delete;

    virtual int32_t GetLayerCount() = 0;
    // The file's 3D box, mm.
    virtual void GetOutbox(TOutbox& Box) = 0;
    // z(1) - z(0) (in single) with at least two layers, else 0.01.
    virtual float GetLayerThickness();
    // Adds the contours and hatches of layer AIndex to ASlice (not cleared
    // first), every point through APosition when one is given; with
    // ACollectInfo a reader that can fills the layer's information record
    // the first time it reads the layer.
    virtual void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                           TQGS_CalculationState* AState) = 0;
    // Ascending with the index, mm.
    virtual float GetLayerZ(int32_t AIndex) = 0;
    // The class's registry number (each class also has a static
    // ClassTypeNumber for its registry entry).
    virtual int32_t GetTypeNumber() const = 0;
    // True for files built from other slice files.
    virtual bool IsGroupedFile() const { return false; }
    // True outside 0 .. count - 1; readers that can tell cheaply whether a
    // layer holds no geometry say so for the others.
    virtual bool IsLayerEmpty(int32_t AIndex);
    // A second way into the layers for another thread (nil from the files
    // that have none): sources of one file load at the same time as each
    // other and as the file's own LoadLayer, the same geometry. The file
    // outlives them and is neither moved nor changed meanwhile.
    virtual std::unique_ptr<TQGS_SliceLayerSource> OpenLayerSource() { return nullptr; }

    // Frees the current stream when owned, then keeps the new one.
    void SetStream(TStream* AStream, bool AOwnsStream);
    TStream* GetStream() const { return FStream; }
    bool OwnsStream() const { return FOwnsStream; }
    // Appends GetLayerCount zeroed records to the information list.
    void InitLayerInfos();
    // Heights of the first and last layer widened by the box's z range;
    // a factor other than 1 (beyond 5e-5) stretches the top away from the
    // bottom. 0, 0 without layers.
    void GetZRange(float& ZMin, float& ZMax, float ZFactor);

    float UnitFactor = 0.001f;  // integer coordinates of the format to mm
    float SpacingHint = 0.01f;
    TLayerInfo_List LayerInfos;

protected:
    TStream* FStream;
    bool FOwnsStream;
};

// A class reference of the registry: the class's type number and its
// virtual constructor on a stream.
struct TQGS_SliceFileClass {
    std::string ClassName;
    std::function<int32_t()> GetTypeNumber;
    std::function<std::unique_ptr<TQGS_SliceFile>(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)>
        Create;
};

// The class reference of T (one per class for the process), for T with a
// static ClassTypeNumber and the stream constructor of the base.
template <class T>
const TQGS_SliceFileClass& QGS_SliceFileClassOf(const char* AClassName)
{
    static const TQGS_SliceFileClass C{
        AClassName, [] { return T::ClassTypeNumber(); },
        [](TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress) -> std::unique_ptr<TQGS_SliceFile> {
            return std::make_unique<T>(AStream, AOwnsStream, AProgress);
        }};
    return C;
}

class TQGS_SliceFileClassEntry : public TObject {
public:
    explicit TQGS_SliceFileClassEntry(const TQGS_SliceFileClass* AClass) : Class(AClass) {}
    const TQGS_SliceFileClass* Class;
};

class TQGS_SliceFileClassRegistrator : public TObject {
public:
    TQGS_SliceFileClassRegistrator() = default;
    TQGS_SliceFileClassRegistrator(const TQGS_SliceFileClassRegistrator&) = delete;
    TQGS_SliceFileClassRegistrator& operator=(const TQGS_SliceFileClassRegistrator&) = delete;

    // Raises "slice class %d already registered!" when a class of that type
    // number is known, and "invalid slice file class" for a reference
    // without a type number or constructor; nothing is added then. The
    // class reference must live as long as the registry.
    void RegisterClass(const TQGS_SliceFileClass& AClass);
    // The last entry of that type number; nil when none.
    const TQGS_SliceFileClass* FindClass(int32_t TypeNumber) const;
    int32_t GetCount() const { return static_cast<int32_t>(FEntries.size()); }
    // EListError "invalid array index" outside 0 .. count - 1.
    const TQGS_SliceFileClass* GetClass(int32_t Index) const;

private:
    std::vector<std::unique_ptr<TQGS_SliceFileClassEntry>> FEntries;
};

// The process's registry. Its first use registers the classes of this
// folder (RegisterSliceModelClasses); the later folders register theirs
// through their own registration functions at start-up.
TQGS_SliceFileClassRegistrator& GlobalSliceFileClassRegistrator();

// The slice file classes of this folder, into Registrator. Called once, by
// the first use of the global registry.
void RegisterSliceModelClasses(TQGS_SliceFileClassRegistrator& Registrator);
