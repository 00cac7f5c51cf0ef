#pragma once
// CLF, the layer files of electron-beam melting machines: a header with the
// models, a table of layer heights and file positions, and per layer a point
// section with polygon groups that use its points in order. Everything is
// in the layer-file number coding. Opening reads header, models and table;
// a layer is read when it is asked for.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "slice/formats/Unit_LFFormat.h"
#include "slice/model/Unit_QGS_SliceFile.h"

class TQGS_CLFFileModel : public TObject {
public:
    int32_t Id = -1;
    std::string Name;
    TOutbox Box{};
    float LayerThickness = 0.1f;
    std::string ExtraText;
};

class TQGS_CLFFile : public TQGS_SliceFile {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_CLF; }

    // Reads the entries from the stream's current position up to the end
    // entry (id 3); raises the "CLF Read error: ..." texts, or the stream's
    // read error for a file that ends early.
    TQGS_CLFFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    ~TQGS_CLFFile() override;
    // Opens the file for reading (writing by others denied) and owns it.
    static std::unique_ptr<TQGS_CLFFile> CreateFromFile(const std::string& AFileName,
                                                        TProgressHandler* AProgress = nullptr);

    int32_t GetLayerCount() override { return FLayerCount; }
    // The header's box entry (zero without one).
    void GetOutbox(TOutbox& Box) override { Box = FBox; }
    // With more than two layers z(2) - z(1), else 0.1.
    float GetLayerThickness() override;
    // Nothing outside 0 .. count - 1; a layer without description reads the
    // entry at position 0 and raises "CLF Import - Invalid layer section!".
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    // The table's z of a described layer, else 0.
    float GetLayerZ(int32_t AIndex) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }
    // True outside the layers, for a layer without description and for one
    // whose polygons add nothing. The layer's entries are read once, on the
    // first question, without building geometry; a layer that cannot be
    // read answers false, so that loading it reports why.
    bool IsLayerEmpty(int32_t AIndex) override;

    int32_t GetModelCount() const { return static_cast<int32_t>(FModels.size()); }
    // EListError "invalid array index" outside 0 .. count - 1.
    const TQGS_CLFFileModel* GetModel(int32_t AIndex) const;

    int32_t MajorVersion = 0;
    int32_t MinorVersion = 0;

private:
    struct TLayerRecord {
        float Z = 0.0f;
        int64_t SeekPosition = 0;
        int8_t Empty = -1; // -1 not asked yet, else 0 / 1
    };

    void ReadHeader(const TLFEntryHeader& Header);
    void ReadModel(const TLFEntryHeader& Header);
    void ReadLayerTable(const TLFEntryHeader& Header);
    // Inner header of Parent; its end must lie within Parent's (Message).
    void ReadInner(const TLFEntryHeader& Parent, TLFEntryHeader& Inner, const char* Message);
    void ReadBox(const TLFEntryHeader& Entry, TOutbox& Box);
    // Reads layer AIndex into ASlice, or with no slice only finds out
    // whether anything would be added (the answer).
    bool ReadLayer(int32_t AIndex, TQGS_Slice* ASlice, const TQGS_Position* APosition);
    const TLayerRecord* Described(int32_t AIndex) const;

    std::unique_ptr<TLFFormatReader> FReader;
    int32_t FLayerCount = 0;
    TOutbox FBox{};
    std::vector<std::unique_ptr<TQGS_CLFFileModel>> FModels;
    // Grows with the descriptions actually read; beyond it a layer has none.
    std::vector<TLayerRecord> FLayers;
    std::vector<TQGS_SlicePoint> FPoints; // one layer's point section, reused
};
