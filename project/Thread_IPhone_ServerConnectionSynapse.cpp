/*
 * Serves one phone from registration to removal of its state. Execute registers the state, lets
 * Run loop over receiving, sending one queued packet and checking the ping times, and then closes
 * the socket and unregisters. Received bytes collect in FReceiveStream until a packet is complete,
 * which then goes to the state on the main thread. The state is remembered by its id and looked up
 * again in each step, so a state removed in the meantime is simply not found. Socket, buffers and
 * ping times stay with this thread.
 */
#include "project/Thread_IPhone_ServerConnectionSynapse.h"

#include <cerrno>
#include <sys/socket.h>

#include "project/Unit_IPhoneStates.h"

namespace {

// One read may take this much; a large file arrives in fewer passes.
constexpr size_t cReceiveBufferSize = 256 * 1024;
// Also bounds how long a queued packet or a terminate request waits while the phone sends nothing.
constexpr int32_t cWaitForDataMs = 100;

// Converts fractional seconds to clock ticks, so 0.5 becomes 500 ms; a remainder below one tick is
// cut off.
std::chrono::steady_clock::duration Seconds(double S)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(S));
}

} // namespace

// FLastPingTime copies FLastPongTime and therefore has to stay declared after it in the class.
// Both start at the present, so the first ping goes out only after a full interval.
TIphoneServerConnectionThread::TIphoneServerConnectionThread(int ASocketHandle, const std::string& APeerAddress,
                                                             TIphoneStateHandler* AStateHandler,
                                                             TIphoneNotifyEvent AOnChange, double APingInterval,
                                                             double APongTimeout)
    : FSocket(ASocketHandle), FPeerAddress(APeerAddress), FReceiveBuffer(cReceiveBufferSize),
      FPingInterval(Seconds(APingInterval)), FPongTimeout(Seconds(APongTimeout)),
      FReceiveStream(std::make_unique<TFastMemoryStream>(65536)), FStateHandler(AStateHandler),
      FOnChange(std::move(AOnChange)), FLastPongTime(TClock::now()), FLastPingTime(FLastPongTime)
{
}

TIphoneServerConnectionThread::~TIphoneServerConnectionThread() = default;

// No lock is taken here, unlike in the accept thread: once the thread runs, both fields are used
// only in main-thread steps, and those cannot overlap with this call.
void TIphoneServerConnectionThread::Detach()
{
    TIphoneThread::Detach();
    FStateHandler = nullptr;
    FOnChange = nullptr;
}

// If the thread is already detached the step does not run and FStateID stays 0.
void TIphoneServerConnectionThread::RegisterState()
{
    Synchronize([this] {
        if (FStateHandler)
            FStateID = FStateHandler->AddState(this)->ID;
    });
}

void TIphoneServerConnectionThread::NotifyChange()
{
    Synchronize([this] {
        if (FOnChange)
            FOnChange(nullptr);
    });
}

// Takes one packet at most. The result is null when the thread is detached or the state is gone,
// and Run then just goes on with its pass.
std::unique_ptr<TIphonePacket> TIphoneServerConnectionThread::FetchNextPacket()
{
    std::unique_ptr<TIphonePacket> P;
    Synchronize([&] {
        if (!FStateHandler)
            return;
        if (TIphoneState* S = FStateHandler->FindState(FStateID))
            P = S->Queue().Pop();
    });
    return P;
}

// The packet stays owned here while the main thread works on it by reference; this holds because
// Synchronize returns only after the step has run or been refused.
void TIphoneServerConnectionThread::DeliverPacket(std::unique_ptr<TIphonePacket> Packet)
{
    TIphonePacket* P = Packet.get();
    Synchronize([&] {
        if (FStateHandler)
            if (TIphoneState* S = FStateHandler->FindState(FStateID))
                S->HandlePacket(*P);
        if (FOnChange)
            FOnChange(nullptr);
    });
}

// The state is removed before the notification, so a listener that reads the states no longer
// finds this one. The handler is cleared last, as the steps above still need it.
void TIphoneServerConnectionThread::UnregisterState()
{
    Synchronize([this] {
        if (FStateHandler) {
            FStateHandler->RemoveState(FStateID);
            FStateID = 0;
        }
        if (FOnChange)
            FOnChange(nullptr);
        FStateHandler = nullptr;
    });
}

void TIphoneServerConnectionThread::SendPacket(TIphonePacket& Packet)
{
    TFastMemoryStream S(65536);
    Packet.WriteToStream(S);
    // Writing leaves the position at the end; the block loop has to start from the beginning.
    S.SetPosition(0);
    const void* Address = nullptr;
    int32_t Length = 0;
    // A failed send is not reported: the error stays with the socket and
    // the connection ends at its next read or at the pong time-out.
    while (S.GetNextBlock(Address, Length))
        if (!FSocket.SendAll(Address, static_cast<size_t>(Length)))
            break;
}

void TIphoneServerConnectionThread::ProcessPackets(const uint8_t* Bytes, int32_t Count)
{
    FReceiveStream->Seek(0, soEnd);
    FReceiveStream->WriteBuffer(Bytes, Count);
    // One read may complete several packets or none, so the loop runs until the rest is too short
    // for a header or for its packet.
    while (FReceiveStream->GetSize() >= IphonePacketHeaderSize) {
        FReceiveStream->SetPosition(0);
        TIphonePacketHeader H;
        FReceiveStream->ReadBuffer(&H, sizeof(H));
        if (H.Length < 0 || H.Length > IphoneMaxPacketLength)
            throw Exception("packet parse error");
        // Tested before the packet is complete: the pong check is suspended as soon as the header
        // of a file is here, and again with each further read, until the next ping sets it.
        if (H.PacketType == IphonePacketType_SendFile)
            FWaitingForPong = false;
        // The length counts from the start of the header. A packet of 1 MiB needs at least four
        // reads of 256 KiB, and until then each call stops here.
        if (FReceiveStream->GetSize() < H.Length)
            break;
        FReceiveStream->SetPosition(0);
        std::unique_ptr<TIphonePacket> P;
        {
            // The inner scope ends the factory before the stream it reads from is replaced below.
            TIphonePacketFactory Factory(FReceiveStream.get(), false);
            P = Factory.ParsePacket();
        }
        if (!P)
            throw Exception("packet parse error");
        // The parser's end position marks the next packet. With 100 bytes buffered and 60
        // consumed, the remaining 40 move to the new stream and the loop tests them again.
        const int64_t Position = FReceiveStream->GetPosition();
        const int64_t Size = FReceiveStream->GetSize();
        auto Rest = std::make_unique<TFastMemoryStream>(65536);
        if (Position < Size)
            Rest->CopyFrom(*FReceiveStream, Size - Position);
        // A fresh stream also in the empty case: the blocks of a large file
        // are not kept for the rest of the connection.
        if (Position < Size || FReceiveStream->BlockCount() > 1)
            FReceiveStream = std::move(Rest);
        else
            FReceiveStream->SetSize(0);
        FReceiveStream->SetPosition(0);
        if (P->GetPacketType() == IphonePacketType_Pong)
            FLastPongTime = TClock::now();
        else
            DeliverPacket(std::move(P));
    }
}

void TIphoneServerConnectionThread::Execute()
{
    RegisterState();
    // Whatever ends the connection, the state is removed again: a state
    // must never outlive its thread.
    try {
        Run();
    } catch (const std::exception& E) {
        IphoneWriteLine(E.what());
    }
    // Closed before the main-thread step, so the phone need not wait for a busy main thread to see
    // the end.
    FSocket.Close();
    UnregisterState();
}

void TIphoneServerConnectionThread::Run()
{
    NotifyChange();
    bool TerminationRequested = false;
    for (;;) {
        if (Terminated()) {
            TerminationRequested = true;
            break;
        }
        if (FSocket.WaitReadable(cWaitForDataMs)) {
            ssize_t N;
            do {
                N = ::recv(FSocket.Handle(), FReceiveBuffer.data(), FReceiveBuffer.size(), 0);
            } while (N < 0 && errno == EINTR);
            // 0: the phone closed; below 0: the socket failed. Either way the
            // phone is gone and no disconnect packet goes out.
            if (N <= 0)
                break;
            try {
                // The cast cannot overflow, since a read returns no more than the 256 KiB of the
                // buffer.
                ProcessPackets(FReceiveBuffer.data(), static_cast<int32_t>(N));
            } catch (const std::exception&) {
                break;
            }
        }
        if (std::unique_ptr<TIphonePacket> P = FetchNextPacket()) {
            if (P->GetPacketType() == IphonePacketType_UploadFile)
                FWaitingForPong = false;
            try {
                SendPacket(*P);
            } catch (const std::exception& E) {
                IphoneWriteLine(E.what());
            }
        }
        const TClock::time_point Now = TClock::now();
        // Time counts from the last pong, not from the last ping. With a time-out of 20 s and a
        // last pong at second 5, the connection ends once second 25 has passed.
        if (FWaitingForPong && Now - FLastPongTime > FPongTimeout)
            break;
        if (Now - FLastPingTime > FPingInterval) {
            TIphonePacket_Ping Ping;
            SendPacket(Ping);
            // Taken after the send, so a slow send does not shorten the next interval.
            FLastPingTime = TClock::now();
            FWaitingForPong = true;
        }
    }
    if (TerminationRequested) {
        TIphonePacket_Disconnect D;
        SendPacket(D);
        FLastPingTime = TClock::now();
    }
}
