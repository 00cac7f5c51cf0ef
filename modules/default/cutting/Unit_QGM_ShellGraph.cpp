/*
 * Stores its nodes in an array sized once, and each undirected link as two one-way entries in
 * singly linked lists, one for each end. Adding a link searches those lists first, and the
 * colouring follows them with an explicit stack, so a long chain of nodes costs no recursion
 * depth. FNodes is not resized after construction, which keeps node pointers valid while the graph
 * lives.
 */
#include "modules/default/cutting/Unit_QGM_ShellGraph.h"

#include "foundation/containers/Unit_Exception.h"

TShellGraph::TShellGraph(int32_t Capacity) : FNodes(static_cast<size_t>(Capacity > 0 ? Capacity : 0)) {}

TShellGraph::~TShellGraph() = default;

PShellGraphNode TShellGraph::AddNode()
{
    if (FCount >= static_cast<int32_t>(FNodes.size()))
        return nullptr;
    rShellGraphNode& N = FNodes[static_cast<size_t>(FCount++)];
    N.Links = nullptr;
    N.Colour = 0;
    return &N;
}

PShellGraphNode TShellGraph::GetNode(int32_t Index)
{
    if (Index < 0 || Index >= FCount)
        return nullptr;
    return &FNodes[static_cast<size_t>(Index)];
}

PShellGraphLink TShellGraph::NewLink()
{
    // FBlockFill starts at the block size, so the first link already allocates a block and the
    // 129th allocates the next. When FBlocks grows, only the owning pointers move, not the links.
    if (FBlockFill >= cShellGraphLinkBlockSize) {
        FBlocks.push_back(std::unique_ptr<rShellGraphLink[]>(new rShellGraphLink[cShellGraphLinkBlockSize]()));
        FCurrentBlock = FBlocks.back().get();
        FBlockFill = 0;
    }
    ++FLinkCount;
    return &FCurrentBlock[FBlockFill++];
}

PShellGraphLink TShellGraph::AddLink(int32_t A, int32_t B)
{
    PShellGraphNode NA = GetNode(A);
    PShellGraphNode NB = GetNode(B);
    if (NA == nullptr || NB == nullptr)
        throw Exception("invalid shell graph node");
    // Searching A's list alone is enough, because a link is entered at both ends together. A new
    // link therefore adds 2 to FLinkCount, a repeated one nothing.
    for (PShellGraphLink L = NA->Links; L != nullptr; L = L->Next)
        if (L->Target == B)
            return L;
    PShellGraphLink Back = NewLink();
    Back->Target = A;
    Back->Next = NB->Links;
    NB->Links = Back;
    PShellGraphLink Forth = NewLink();
    Forth->Target = B;
    Forth->Next = NA->Links;
    NA->Links = Forth;
    return Forth;
}

bool TShellGraph::TwoColour()
{
    for (int32_t i = 0; i < FCount; ++i)
        FNodes[static_cast<size_t>(i)].Colour = 0;
    std::vector<int32_t> Stack;
    for (int32_t i = 0; i < FCount; ++i) {
        if (FNodes[static_cast<size_t>(i)].Colour != 0)
            continue;
        FNodes[static_cast<size_t>(i)].Colour = 1;
        Stack.push_back(i);
        while (!Stack.empty()) {
            const int32_t n = Stack.back();
            Stack.pop_back();
            const uint8_t C = FNodes[static_cast<size_t>(n)].Colour;
            for (PShellGraphLink L = FNodes[static_cast<size_t>(n)].Links; L != nullptr; L = L->Next) {
                rShellGraphNode& M = FNodes[static_cast<size_t>(L->Target)];
                if (M.Colour == 0) {
                    // 3 - C swaps the two colours: 1 gives 2 and 2 gives 1.
                    M.Colour = static_cast<uint8_t>(3 - C);
                    Stack.push_back(L->Target);
                } else if (M.Colour == C) {
                    return false;
                }
            }
        }
    }
    return true;
}
