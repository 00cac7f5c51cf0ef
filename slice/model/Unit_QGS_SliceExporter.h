#pragma once
// The writer of a slice format. The export thread makes one writer of the
// chosen format on the target stream, hands it the layers one after the
// other in ascending height and finally asks it to finish the file:
// constructor (which may write a provisional header), ExportLayer at most
// GetLayerCount times, FinishExport, destruction.
//
// A writer's constructor takes (AStream, AOwnsStream, ALayerCount, AUnits),
// AUnits being the length in mm of one integer step of the format's
// coordinates; its destructor frees the stream when it owns it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/containers/Unit_Object.h"

class TProgressHandler;
class TQGS_Slice;
class TQGS_SliceFile;

// The writers' format numbers.
inline constexpr int32_t SLICEEXPORT_FORMAT_SLC = 9;
inline constexpr int32_t SLICEEXPORT_FORMAT_SLI = 10;
inline constexpr int32_t SLICEEXPORT_FORMAT_CLI = 11;
inline constexpr int32_t SLICEEXPORT_FORMAT_SSL = 13;
inline constexpr int32_t SLICEEXPORT_FORMAT_USF = 14;

class TQGS_SliceExporter : public TObject {
public:
    TQGS_SliceExporter() = default;
    TQGS_SliceExporter(const TQGS_SliceExporter&) = delete;
    TQGS_SliceExporter& operator=(const TQGS_SliceExporter&) = delete;

    // The writer class's format number (each class also has a static
    // ClassFormatNumber).
    virtual int32_t GetFormatNumber() const = 0;
    // The layer count the writer was made with.
    virtual int32_t GetLayerCount() const = 0;
    // Loads layer ALayerIndex of ASliceFile into a fresh slice (information
    // collected, no position, no calculation state) and appends it as the
    // next layer at height AZ (mm); a layer the file adds nothing to is
    // written empty.
    virtual void ExportLayer(TQGS_SliceFile& ASliceFile, int32_t ALayerIndex, float AZ) = 0;
    // Whether ExportSlice takes the layers instead of ExportLayer: the
    // export thread then loads the next layers on a thread of their own
    // while this one writes.
    virtual bool AcceptsLoadedLayers() const { return false; }
    // What ExportLayer does with a layer already loaded as it loads it
    // (information collected, no position, no calculation state). Raises
    // "slice exporter takes no loaded layers" unless AcceptsLoadedLayers.
    virtual void ExportSlice(const TQGS_Slice& ASlice, float AZ);
    // Whether EncodeSlice makes a layer's bytes from the slice and the
    // height alone, without the writer's state, so that several layers may
    // be encoded at once on other threads; ExportEncoded then appends them
    // in order. Only for writers that accept loaded layers.
    virtual bool EncodesLayersApart() const { return false; }
    // How many helper threads should encode where EncodesLayersApart:
    // enough that encoding keeps up with loading. Where the file has
    // sources for several loading threads, as many more load, and each
    // encodes the layers it loaded.
    virtual int32_t GetEncoderCount() const { return 2; }
    // The layer encoded, in the answered number of ABuffer's first bytes
    // (the buffer grows as needed and keeps its size): the bytes ExportSlice
    // would append, or what ExportEncoded turns into them where the format
    // needs the layer's place in the file or sums over all layers. Safe to
    // call on several threads at once. Raises "slice exporter encodes no
    // layers apart" unless EncodesLayersApart.
    virtual size_t EncodeSlice(const TQGS_Slice& ASlice, float AZ, std::vector<char>& ABuffer) const;
    // Appends a layer that EncodeSlice made as the next layer.
    virtual void ExportEncoded(const char* ABytes, size_t ALength, float AZ);
    // ExportEncoded of ABytes' first ALength bytes, where the writer may
    // change the bytes in the buffer (links to their place in the file)
    // instead of copying them first.
    virtual void ExportEncodedBlock(std::vector<char>& ABytes, size_t ALength, float AZ)
    {
        ExportEncoded(ABytes.data(), ALength, AZ);
    }
    // What the format keeps for its end (index tables, header fields that
    // depend on all layers). AProgress may be nil.
    virtual void FinishExport(TProgressHandler* AProgress) = 0;
};
