#pragma once
// A small undirected graph of a fixed number of nodes with a two-colouring
// test. The cutters use it to tell which regions of a cut belong together:
// linked regions meet across a contour, and where the graph two-colours the
// colour says on which side of the contours a region lies.
//
// Callers add all nodes first (numbers are dense from 0), then the links,
// then TwoColour, and read the colours through GetNode. Links come from
// zero-filled blocks of 128 that never move, so a link pointer stays valid
// for the life of the graph.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"

struct rShellGraphLink;
using PShellGraphLink = rShellGraphLink*;

struct rShellGraphLink {
    int32_t Target;
    PShellGraphLink Next;
};

inline constexpr int32_t cShellGraphLinkBlockSize = 128;
using TShellGraphLinkArray = rShellGraphLink[cShellGraphLinkBlockSize];

#pragma pack(push, 1)
struct rShellGraphNode {
    PShellGraphLink Links;
    // 0 not coloured, 1 or 2.
    uint8_t Colour;
};
#pragma pack(pop)
using PShellGraphNode = rShellGraphNode*;
using TShellGrapNodeList = std::vector<rShellGraphNode>;

class TShellGraph : public TObject {
public:
    explicit TShellGraph(int32_t Capacity);
    ~TShellGraph() override;
    TShellGraph(const TShellGraph&) = delete;
    TShellGraph& operator=(const TShellGraph&) = delete;

    // The next free node, no links, colour 0; nullptr at the capacity.
    PShellGraphNode AddNode();
    // nullptr outside 0 .. Count - 1.
    PShellGraphNode GetNode(int32_t Index);
    // Links A and B both ways (once: an existing link is answered as it is)
    // and answers the link in A's list that points to B. The indices must
    // name nodes in use.
    PShellGraphLink AddLink(int32_t A, int32_t B);
    // Colours 1 and 2 so that linked nodes differ; the lowest node of every
    // connected group gets 1. False at the first conflict (a self-link or an
    // odd cycle); the colours then stay as far as they got.
    bool TwoColour();

    int32_t GetCount() const { return FCount; }
    int32_t GetCapacity() const { return static_cast<int32_t>(FNodes.size()); }
    int32_t GetLinkCount() const { return FLinkCount; }

private:
    PShellGraphLink NewLink();

    TShellGrapNodeList FNodes;
    int32_t FCount = 0;
    std::vector<std::unique_ptr<rShellGraphLink[]>> FBlocks;
    rShellGraphLink* FCurrentBlock = nullptr;
    int32_t FLinkCount = 0;
    int32_t FBlockFill = cShellGraphLinkBlockSize;
};
