// Parses arbitrary bytes as a tagged packet, then reads every field of the
// root map through each accessor and writes the packet back. Each step works
// or raises an exception; it never crashes, never allocates from a count it
// has not checked against the bytes, and nesting stays bounded.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "foundation/containers/Unit_Stream.h"
#include "project/Unit_QGN_Packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TMemoryStream S;
    S.WriteBuffer(Data, static_cast<int64_t>(Size));
    S.SetPosition(0);
    std::unique_ptr<TQGN_Packet> P;
    try {
        P = TQGN_Packet::CreateFromStream(&S, false);
    } catch (const std::exception&) {
        return 0;
    }
    TQGN_PacketFieldMap* Root = P->GetRoot();
    for (int32_t i = 0; i < Root->GetCount(); ++i) {
        TQGN_PacketField* F = Root->GetItem(i);
        try { (void)F->AsInteger(); } catch (const std::exception&) {}
        try { (void)F->AsFloat(); } catch (const std::exception&) {}
        try { (void)F->AsString(); } catch (const std::exception&) {}
        try {
            TStream* Field = F->AsStream();
            uint8_t Buf[64];
            Field->SetPosition(0);
            while (Field->Read(Buf, sizeof(Buf)) > 0) {
            }
        } catch (const std::exception&) {
        }
    }
    try {
        TMemoryStream Out;
        P->WriteToStream(Out);
    } catch (const std::exception&) {
    }
    return 0;
}
