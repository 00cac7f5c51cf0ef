#pragma once
// SLM, the layer files of laser melting machines: a header with the models
// and their build styles (laser parameters), a seek table with height and
// file position of every layer, the layers with polygons, hatches and point
// sequences, and a CRC-32 over everything before the stored value. All in
// the layer-file number coding.
//
// Opening verifies the checksum, reads header and seek table and scans
// every layer once for the bounding box, noting on the way which layers
// hold geometry; a layer's geometry is read again when it is asked for.

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/Unit_Matrix.h"
#include "slice/formats/Unit_LFFormat.h"
#include "slice/model/Unit_QGS_SliceFile.h"

class TQGS_SLMFileModelBuildStyle : public TObject {
public:
    int32_t Id = 0;
    float LaserFocus = 0.0f;
    float LaserPower = 0.0f;
    float LaserSpeed = 0.0f;
    int32_t PointDistance = 0;
    int32_t PointExposureTime = 0;
    int32_t ExtraValue = 0;
};

class TQGS_SLMFileModel : public TObject {
public:
    int32_t GetBuildStyleCount() const { return static_cast<int32_t>(BuildStyles.size()); }
    // EListError "invalid array index" outside 0 .. count - 1.
    const TQGS_SLMFileModelBuildStyle* GetBuildStyle(int32_t AIndex) const;

    int32_t Id = 0;
    std::string Name;
    int32_t TopSlice = 0;
    std::vector<std::unique_ptr<TQGS_SLMFileModelBuildStyle>> BuildStyles;
};

class TQGS_SLMFile : public TQGS_SliceFile {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_SLM; }
    // The CRC is taken in pieces of this size, whatever the file's size.
    static constexpr int32_t ChecksumChunkSize = 1 << 20;

    // Reads the top-level entries from position 0 up to the checksum entry,
    // then the seek table and every layer's box; raises the "SLM Read
    // error: ..." texts, "invalid SLM seek table", or the stream's read
    // error for a file without checksum entry.
    TQGS_SLMFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    ~TQGS_SLMFile() override;
    // Opens the file for reading (writing by others denied) and owns it.
    static std::unique_ptr<TQGS_SLMFile> CreateFromFile(const std::string& AFileName,
                                                        TProgressHandler* AProgress = nullptr);

    int32_t GetLayerCount() override { return FLayerCount; }
    // The box of all layer points (zero for a file without any).
    void GetOutbox(TOutbox& Box) override;
    // z(1) - z(0) when both layers are described and z(1) > z(0), else 0.1.
    float GetLayerThickness() override;
    // Nothing outside 0 .. count - 1 and for a layer without description
    // or whose entry is no layer; every polygon closed, every point of a
    // point sequence a 0.01 mm hatch along x.
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    // Height / z unit for a described layer, else 0.
    float GetLayerZ(int32_t AIndex) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }
    // As found by the scan at opening: true outside the layers, without
    // description, and for a layer no polygon, hatch or point sequence of
    // which holds a point.
    bool IsLayerEmpty(int32_t AIndex) override;

    int32_t GetModelCount() const { return static_cast<int32_t>(FModels.size()); }
    // EListError "invalid array index" outside 0 .. count - 1.
    const TQGS_SLMFileModel* GetModel(int32_t AIndex) const;
    // The CRC-32 (zlib's, start value 0) of the first Count bytes of
    // AStream, read from position 0 in ChecksumChunkSize pieces.
    static uint32_t ComputeChecksum(TStream& AStream, int64_t Count);

    int32_t MajorVersion = 0;
    int32_t MinorVersion = 0;
    int32_t ZUnit = 1000;
    int64_t SeekTablePosition = 0;
    float PointMarkLength = 0.01f;

private:
    struct TLayerRecord {
        int32_t Height = 0;
        int64_t SeekPosition = 0;
        bool Empty = true;
    };

    void ReadHeader(const TLFEntryHeader& Header);
    void ReadModel(const TLFEntryHeader& Header);
    void ReadBuildStyle(const TLFEntryHeader& Header, TQGS_SLMFileModel& Model);
    void ReadSeekTable(const TLFEntryHeader& Header);
    // The stored sum into AStored, and the sum of everything before it,
    // computed beside the scan where the stream allows.
    std::future<uint32_t> ReadChecksum(const TLFEntryHeader& Header, uint32_t& AStored);
    void ReadSeekTableAndScan(TProgressHandler* AProgress);
    // Inner header of Parent; its end must lie within Parent's (Message).
    void ReadInner(const TLFEntryHeader& Parent, TLFEntryHeader& Inner, const char* Message);
    // Layer AIndex into ASlice, or without slice its points into the box;
    // true when anything holds a point.
    bool ReadLayer(int32_t AIndex, TQGS_Slice* ASlice, const TQGS_Position* APosition, float Z);
    const TLayerRecord* Described(int32_t AIndex) const;

    std::unique_ptr<TLFFormatReader> FReader;
    int32_t FLayerCount = 0;
    int32_t FTopSlice = 0;
    std::vector<std::unique_ptr<TQGS_SLMFileModel>> FModels;
    // Grows with the descriptions actually read; beyond it a layer has none.
    std::vector<TLayerRecord> FLayers;
    TMOutbox FBox;
    std::vector<float> FCoordinates; // one coordinates entry, reused
};
