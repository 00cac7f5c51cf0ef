// Parses arbitrary bytes as companion link packets, one after the other as a
// connection does (the bytes of each parsed packet removed). Every packet is
// parsed or refused with an exception; the parser never crashes and never
// allocates from a count or size it has not checked against the bytes.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "foundation/containers/Unit_FastMemoryStream.h"
#include "project/Unit_IPhone_NetCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    size_t At = 0;
    while (At < Size) {
        TFastMemoryStream S(65536);
        S.WriteBuffer(Data + At, static_cast<int64_t>(Size - At));
        TIphonePacketFactory F(&S, false);
        std::unique_ptr<TIphonePacket> P;
        try {
            P = F.ParsePacket();
        } catch (const std::exception&) {
            return 0;
        }
        if (!P)
            return 0;
        if (auto* L = dynamic_cast<TIphonePacket_SendServerList*>(P.get()))
            for (int32_t i = 0; i < L->FileList()->Count(); ++i)
                (void)L->FileList()->FindById(L->FileList()->GetEntry(i)->ID);
        // Every packet takes at least its header.
        if (S.GetPosition() < IphonePacketHeaderSize)
            __builtin_trap();
        At += static_cast<size_t>(S.GetPosition());
    }
    return 0;
}
