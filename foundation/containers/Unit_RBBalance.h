#pragma once
// The balancing steps of a red-black tree, shared by every tree of the system
// that keeps its own nodes: rotations, the fix-ups after an insert and after
// an unlink, and the walks to the extreme nodes of a subtree.
//
// Convention of the trees that use it:
// - every missing child is the tree's sentinel Nil (always black); the
//   sentinel's own links are never followed;
// - the root's Parent is nullptr, every other node's Parent is a real node;
// - the tree keeps its root in a TNode* that the steps update (Root).
// The sentinel's Parent may be written while a node is unlinked (the fix-up
// starts from there); nothing here reads it otherwise.
//
// TNode needs the members Left, Right, Parent (TNode*) and Color; Red and
// Black are the tree's two colour values.

template <typename TNode, auto Red, auto Black>
struct TRBBalance {
    // The leftmost (smallest) node of the subtree under a real node N.
    static TNode* Leftmost(TNode* N, const TNode* Nil)
    {
        while (N->Left != Nil)
            N = N->Left;
        return N;
    }

    // The rightmost (largest) node of the subtree under a real node N.
    static TNode* Rightmost(TNode* N, const TNode* Nil)
    {
        while (N->Right != Nil)
            N = N->Right;
        return N;
    }

    // Makes New take Old's place under Old's parent (or as the root).
    static void ReplaceChild(TNode*& Root, TNode* Old, TNode* New)
    {
        TNode* P = Old->Parent;
        if (P == nullptr)
            Root = New;
        else if (Old == P->Left)
            P->Left = New;
        else
            P->Right = New;
    }

    // A node's child on side L (true: left) and on the other side. Each step
    // below is written once for the left case; the right case mirrors it.
    template <bool L>
    static TNode*& Near(TNode* N)
    {
        if constexpr (L)
            return N->Left;
        else
            return N->Right;
    }
    template <bool L>
    static TNode*& Far(TNode* N)
    {
        return Near<!L>(N);
    }

    // Rotate<true> turns left: X's right child takes X's place and X becomes
    // its left child. Rotate<false> is the mirror.
    template <bool L>
    static void Rotate(TNode*& Root, TNode* Nil, TNode* X)
    {
        TNode* Y = Far<L>(X);
        Far<L>(X) = Near<L>(Y);
        if (Near<L>(Y) != Nil)
            Near<L>(Y)->Parent = X;
        Y->Parent = X->Parent;
        ReplaceChild(Root, X, Y);
        Near<L>(Y) = X;
        X->Parent = Y;
    }
    static void RotateLeft(TNode*& Root, TNode* Nil, TNode* X) { Rotate<true>(Root, Nil, X); }
    static void RotateRight(TNode*& Root, TNode* Nil, TNode* X) { Rotate<false>(Root, Nil, X); }

    // Hangs the new node Z under Parent (nullptr: Z becomes the root), on the
    // left when AsLeft, as a red leaf, and restores the colour rules.
    static void Link(TNode*& Root, TNode* Nil, TNode* Z, TNode* Parent, bool AsLeft)
    {
        Z->Parent = Parent;
        Z->Left = Nil;
        Z->Right = Nil;
        Z->Color = Red;
        if (Parent == nullptr)
            Root = Z;
        else if (AsLeft)
            Parent->Left = Z;
        else
            Parent->Right = Z;
        InsertFixup(Root, Nil, Z);
    }

    // Restores the colour rules after the red node X was hung in as a leaf.
    static void InsertFixup(TNode*& Root, TNode* Nil, TNode* X)
    {
        while (X != Root && X->Parent->Color == Red) {
            if (X->Parent == X->Parent->Parent->Left) // a red node is never the root
                X = InsertStep<true>(Root, Nil, X);
            else
                X = InsertStep<false>(Root, Nil, X);
        }
        Root->Color = Black;
    }

    // Restores the colour rules after a black node was unlinked and X (a
    // node or the sentinel, its Parent set) took its place.
    static void DeleteFixup(TNode*& Root, TNode* Nil, TNode* X)
    {
        while (X != Root && X->Color == Black) {
            if (X == X->Parent->Left)
                X = DeleteStep<true>(Root, Nil, X);
            else
                X = DeleteStep<false>(Root, Nil, X);
        }
        X->Color = Black;
    }

private:
    // One round of the insert fix-up for a red X whose red parent is the
    // grandparent's child on side L; answers the node to go on with.
    template <bool L>
    static TNode* InsertStep(TNode*& Root, TNode* Nil, TNode* X)
    {
        TNode* P = X->Parent;
        TNode* G = P->Parent;
        TNode* U = Far<L>(G);
        if (U->Color == Red) {
            P->Color = Black;
            U->Color = Black;
            G->Color = Red;
            return G;
        }
        if (X == Far<L>(P)) {
            X = P;
            Rotate<L>(Root, Nil, X);
        }
        X->Parent->Color = Black;
        X->Parent->Parent->Color = Red;
        Rotate<!L>(Root, Nil, X->Parent->Parent);
        return X;
    }

    // One round of the delete fix-up for a doubly black X on side L of its
    // parent; answers the node to go on with (the root when done).
    template <bool L>
    static TNode* DeleteStep(TNode*& Root, TNode* Nil, TNode* X)
    {
        TNode* P = X->Parent;
        TNode* W = Far<L>(P);
        if (W->Color == Red) {
            W->Color = Black;
            P->Color = Red;
            Rotate<L>(Root, Nil, P);
            W = Far<L>(P);
        }
        if (Near<L>(W)->Color == Black && Far<L>(W)->Color == Black) {
            W->Color = Red;
            return P;
        }
        if (Far<L>(W)->Color == Black) {
            Near<L>(W)->Color = Black;
            W->Color = Red;
            Rotate<!L>(Root, Nil, W);
            W = Far<L>(P);
        }
        W->Color = P->Color;
        P->Color = Black;
        Far<L>(W)->Color = Black;
        Rotate<L>(Root, Nil, P);
        return Root;
    }
};
