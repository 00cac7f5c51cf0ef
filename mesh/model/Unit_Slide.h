#pragma once
// Slides: saved views of a scene of parts. A slide keeps the camera (view
// matrix, zoom, centre point), the clipping of the view by axis planes, the
// state of each part (placement, visibility, selection, colour), the
// measurement markings shown with it (as an XML element) and a description.
// The parts tree applies a slide to a scene; the measuring module makes and
// shows them. A slide's MD5 digest over its view content tells whether two
// slides show the same thing.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_Culling.h"

class TStream;
class TXMLNode;

using TSlideDigest = std::array<uint8_t, 16>;

// The picture of a slide shown in lists. Nothing here draws it; it is kept
// as plain RGBA bytes so that the user interface can fill and show it.
struct TSlideThumbnail {
    static constexpr int32_t DefaultWidth = 100;
    static constexpr int32_t DefaultHeight = 75;
    int32_t Width = DefaultWidth;
    int32_t Height = DefaultHeight;
    std::vector<uint8_t> Pixels = std::vector<uint8_t>(static_cast<size_t>(DefaultWidth) * DefaultHeight * 4, 0);
};

// The state of one part in a slide. BauteilHash (the digest of the part's
// mesh) and BauteilID (the part's project id) are the key by which the
// parts tree finds the part.
class TSlideBauteil : public TObject {
public:
    // Identity matrix, everything else zero.
    TSlideBauteil();
    ~TSlideBauteil() override = default;
    TSlideBauteil(const TSlideBauteil&) = delete;
    TSlideBauteil& operator=(const TSlideBauteil&) = delete;

    // The children "visible", "selected", "color", "bauteilid",
    // "bauteilhash" and "matrix" are all required; a missing one raises
    // "Value <name> not found", a text that is no number the conversion
    // error.
    static std::unique_ptr<TSlideBauteil> CreateFromXML(const TXMLNode& Node);
    static std::unique_ptr<TSlideBauteil> CreateCopy(const TSlideBauteil& Source);

    void SaveToXML(TXMLNode& Node) const;
    // The bytes the slide digest is made of: the matrix as 16 singles row by
    // row, the hash, the id, Visible, Selected (one byte each) and the
    // colour; numbers little-endian.
    void WriteToStream(TStream& Stream) const;

    TSlideDigest BauteilHash{};
    int32_t BauteilID = 0;
    std::unique_ptr<TMMatrix> Matrix;
    bool Visible = false;
    bool Selected = false;
    int32_t Color = 0; // 0x00BBGGRR
};

class TSlide : public TObject {
public:
    // An empty "marking" element, a blank thumbnail, no parts, identity view
    // matrix, the culling options reset, LastChange the current time.
    TSlide();
    ~TSlide() override = default;
    TSlide(const TSlide&) = delete;
    TSlide& operator=(const TSlide&) = delete;

    // "lastchange", "zoom", "description", "viewmatrix" and "id" are
    // required; "marking", "Culling", "locked" and "centerpoint" are
    // optional (an absent "marking" leaves the markings empty); every
    // "bauteil" child becomes a part state. A missing required child, in
    // the slide or in one of its parts, raises "Value <name> not found".
    // Context is the project's load context; the slide needs none of it.
    static std::unique_ptr<TSlide> CreateFromXML(const TXMLNode& Node, TObject* Context = nullptr);
    // A copy of the view, the part states and the markings; the thumbnail
    // only when asked (a blank one otherwise). LastChange is the current
    // time and the digest is computed afresh for the copy.
    static std::unique_ptr<TSlide> CreateCopy(const TSlide& Source, bool CopyThumbnail);

    void SaveToXML(TXMLNode& Node) const;

    int32_t PartCount() const { return static_cast<int32_t>(Parts.size()); }
    // Index 0..PartCount-1; otherwise EListError "List index (%d) out of bounds".
    TSlideBauteil* GetPart(int32_t Index) const;
    TSlideBauteil* AddPart(const TSlideDigest& Hash, int32_t Id, const TMMatrix& AMatrix, int32_t AColor,
                           bool ASelected, bool AVisible);
    void SetAllSelected(bool Value);
    void ClearParts();
    void ClearMarkings();

    // MD5 over the markings' unindented lines (each followed by a line
    // feed), the view matrix (16 singles row by row), the zoom and every
    // part state's bytes. Computed at the first call and then kept for the
    // life of the slide, so later changes do not show in it.
    void GetHash(TSlideDigest& Digest);

    std::unique_ptr<TXMLNode> MarkingNode;
    std::unique_ptr<TSlideThumbnail> Thumbnail;
    std::string Description;
    double LastChange = 0.0; // days since 1899-12-30, local time
    std::vector<std::unique_ptr<TSlideBauteil>> Parts;
    std::unique_ptr<TMMatrix> ViewMatrix;
    float Zoom = 0.0f;
    bool Locked = false;
    TVector3f CenterPoint{0.0f, 0.0f, 0.0f};
    int32_t ID = 0;
    TQGM_CullingOptions Culling{};

private:
    TSlideDigest Digest{};
    bool DigestValid = false;
};

// The current local date and time as days since 1899-12-30 (the fraction
// is the time of day).
double SlideNow();
