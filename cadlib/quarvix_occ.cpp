// The CAD import library over OpenCASCADE (see quarvix_occ.h).

#include "quarvix_occ.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Reader.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <XSControl_Reader.hxx>

namespace {

// Chord tolerance: printer resolution, finer for small parts, and never
// finer than the part's size needs (see the header).
constexpr double PrintChord = 0.01;
constexpr double SmallPartChordPerDiagonal = 1e-4;
constexpr double LargePartChordPerDiagonal = 1e-5;
// The program merges corners on a grid of 0.0001 mm: finer triangles
// would collapse there.
constexpr double GridChord = 1e-4;
constexpr double AngleTolerance = 0.2;
constexpr double SewingTolerancePerDiagonal = 1e-4;

struct TModel {
    std::vector<float> Triangles; // 9 per triangle
    int32_t Count = 0;
};

void SetError(int32_t* Error, int32_t Code)
{
    if (Error != nullptr)
        *Error = Code;
}

bool IsReadableFile(const char* FileName)
{
    struct stat St;
    return ::stat(FileName, &St) == 0 && S_ISREG(St.st_mode);
}

// The readers report through the default messenger, which prints to the
// console; the program has none to show it on.
void SilenceMessages()
{
    static const bool Done = [] {
        const Handle(Message_Messenger)& Messenger = Message::DefaultMessenger();
        Messenger->ChangePrinters().Clear();
        return true;
    }();
    (void)Done;
}

// The diagonal of the shape's bounding box; 0 for an empty shape.
double Diagonal(const TopoDS_Shape& Shape)
{
    Bnd_Box Box;
    BRepBndLib::Add(Shape, Box);
    return Box.IsVoid() ? 0.0 : std::sqrt(Box.SquareExtent());
}

double ChordTolerance(const TopoDS_Shape& Shape)
{
    const double D = Diagonal(Shape);
    if (!(D > 0))
        return PrintChord;
    return std::max({D * LargePartChordPerDiagonal, std::min(D * SmallPartChordPerDiagonal, PrintChord), GridChord});
}

// Tessellates the shape and collects the triangles of every face, turned
// where the face is reversed.
int32_t Tessellate(const TopoDS_Shape& Shape, TModel& Model)
{
    BRepMesh_IncrementalMesh Mesher(Shape, ChordTolerance(Shape), false, AngleTolerance, true);
    if (!Mesher.IsDone())
        return QUARVIX_OCC_ERROR_MESH;
    int64_t Total = 0;
    for (TopExp_Explorer It(Shape, TopAbs_FACE); It.More(); It.Next()) {
        TopLoc_Location Location;
        const Handle(Poly_Triangulation) T = BRep_Tool::Triangulation(TopoDS::Face(It.Current()), Location);
        if (!T.IsNull())
            Total += T->NbTriangles();
    }
    if (Total > std::numeric_limits<int32_t>::max() / 9)
        return QUARVIX_OCC_ERROR_TOO_LARGE;
    Model.Triangles.reserve(static_cast<size_t>(Total) * 9);
    for (TopExp_Explorer It(Shape, TopAbs_FACE); It.More(); It.Next()) {
        const TopoDS_Face& Face = TopoDS::Face(It.Current());
        TopLoc_Location Location;
        const Handle(Poly_Triangulation) T = BRep_Tool::Triangulation(Face, Location);
        if (T.IsNull())
            continue;
        const gp_Trsf Placement = Location.Transformation();
        const bool Reversed = Face.Orientation() == TopAbs_REVERSED;
        const int32_t Nodes = T->NbNodes();
        for (int32_t i = 1; i <= T->NbTriangles(); ++i) {
            int32_t N[3];
            T->Triangle(i).Get(N[0], N[1], N[2]);
            if (Reversed)
                std::swap(N[1], N[2]);
            bool Valid = true;
            for (int32_t K : N)
                Valid = Valid && K >= 1 && K <= Nodes;
            if (!Valid)
                continue;
            for (int32_t K : N) {
                const gp_Pnt P = T->Node(K).Transformed(Placement);
                Model.Triangles.push_back(static_cast<float>(P.X()));
                Model.Triangles.push_back(static_cast<float>(P.Y()));
                Model.Triangles.push_back(static_cast<float>(P.Z()));
            }
        }
    }
    Model.Count = static_cast<int32_t>(Model.Triangles.size() / 9);
    return QUARVIX_OCC_OK;
}

// Reads, transfers and tessellates in the calling process.
template <typename TReader>
int32_t LoadHere(const char* FileName, bool Sew, TModel& Model)
{
    try {
        SilenceMessages();
        TReader Reader;
        if (Reader.ReadFile(FileName) != IFSelect_RetDone)
            return QUARVIX_OCC_ERROR_PARSE;
        Reader.TransferRoots();
        if (Reader.NbShapes() == 0)
            return QUARVIX_OCC_ERROR_NO_SHAPE;
        TopoDS_Shape Shape = Reader.OneShape();
        if (Shape.IsNull())
            return QUARVIX_OCC_ERROR_NO_SHAPE;
        if (Sew) {
            const double D = Diagonal(Shape);
            BRepBuilderAPI_Sewing Sewing(D > 0 ? D * SewingTolerancePerDiagonal : 1e-6);
            Sewing.Add(Shape);
            Sewing.Perform();
            if (!Sewing.SewedShape().IsNull())
                Shape = Sewing.SewedShape();
        }
        return Tessellate(Shape, Model);
    } catch (const std::bad_alloc&) {
        return QUARVIX_OCC_ERROR_MEMORY;
    } catch (const Standard_Failure&) {
        return QUARVIX_OCC_ERROR_INTERNAL;
    } catch (...) {
        return QUARVIX_OCC_ERROR_INTERNAL;
    }
}

bool WriteAll(int Fd, const void* Data, size_t Size)
{
    const auto* P = static_cast<const char*>(Data);
    while (Size > 0) {
        const ssize_t N = ::write(Fd, P, Size);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return false;
        P += N;
        Size -= static_cast<size_t>(N);
    }
    return true;
}

// Reads up to Size bytes; answers how many arrived before the end or the
// deadline (TimedOut tells which).
size_t ReadAll(int Fd, void* Data, size_t Size, std::chrono::steady_clock::time_point Deadline, bool& TimedOut)
{
    auto* P = static_cast<char*>(Data);
    size_t Done = 0;
    while (Done < Size) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0) {
            TimedOut = true;
            break;
        }
        pollfd Wait = {Fd, POLLIN, 0};
        const int Ready = ::poll(&Wait, 1, static_cast<int>(std::min<int64_t>(Left.count(), 60000)));
        if (Ready < 0 && errno == EINTR)
            continue;
        if (Ready < 0)
            break;
        if (Ready == 0)
            continue;
        const ssize_t N = ::read(Fd, P + Done, Size - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            break;
        Done += static_cast<size_t>(N);
    }
    return Done;
}

// The processor time a reader process may use: far more than OpenCASCADE
// needs for a sound file of that size, so a process that uses it up is
// looping on a damaged one.
rlim_t ReaderSeconds(const char* FileName)
{
    struct stat St {};
    const int64_t Size = ::stat(FileName, &St) == 0 ? static_cast<int64_t>(St.st_size) : 0;
    return static_cast<rlim_t>(60 + 30 * (Size >> 20));
}

// The readers of OpenCASCADE trust the files they read: a cut-off or
// damaged file can make them crash or write past their data. They run in
// a child process of their own, which sends the triangles back through a
// pipe (a header of code and count, then 9 floats per triangle); a child
// that dies gives QUARVIX_OCC_ERROR_CRASHED and leaves the program as it
// was.
template <typename TReader>
void* Load(const char* FileName, int32_t* Error, bool Sew)
{
    SetError(Error, QUARVIX_OCC_OK);
    if (FileName == nullptr || *FileName == '\0') {
        SetError(Error, QUARVIX_OCC_ERROR_ARGUMENT);
        return nullptr;
    }
    if (!IsReadableFile(FileName)) {
        SetError(Error, QUARVIX_OCC_ERROR_FILE);
        return nullptr;
    }
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0) {
        SetError(Error, QUARVIX_OCC_ERROR_PROCESS);
        return nullptr;
    }
    const rlim_t Seconds = ReaderSeconds(FileName);
    const pid_t Parent = ::getpid();
    const pid_t Child = ::fork();
    if (Child < 0) {
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        SetError(Error, QUARVIX_OCC_ERROR_PROCESS);
        return nullptr;
    }
    if (Child == 0) {
        ::close(Pipe[0]);
        // A crash here is an answer, not an event of the program: no crash
        // handler the program installed, and no core file. The process ends
        // when it uses up its processor time and when the program ends.
        const rlimit NoCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &NoCore);
        const rlimit Cpu = {Seconds, Seconds + 1};
        ::setrlimit(RLIMIT_CPU, &Cpu);
        for (int Signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU})
            ::signal(Signal, SIG_DFL);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != Parent)
            ::_exit(1);
        TModel Model;
        const int32_t Header[2] = {LoadHere<TReader>(FileName, Sew, Model), Model.Count};
        const bool Sent = WriteAll(Pipe[1], Header, sizeof Header) &&
                          (Header[0] != QUARVIX_OCC_OK ||
                           WriteAll(Pipe[1], Model.Triangles.data(), Model.Triangles.size() * sizeof(float)));
        ::_exit(Sent ? 0 : 1);
    }
    ::close(Pipe[1]);
    // A child that neither answers nor uses up its processor time (one
    // that waits, or gets no processor) is not waited for past this.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2 * static_cast<int64_t>(Seconds) + 30);
    bool TimedOut = false;
    int32_t Code = QUARVIX_OCC_ERROR_CRASHED;
    TModel* Model = nullptr;
    try {
        int32_t Header[2] = {0, 0};
        if (ReadAll(Pipe[0], Header, sizeof Header, Deadline, TimedOut) == sizeof Header) {
            if (Header[0] != QUARVIX_OCC_OK) {
                Code = Header[0];
            } else if (Header[1] >= 0 && Header[1] <= std::numeric_limits<int32_t>::max() / 9) {
                Model = new TModel;
                // Filled as the data arrives, so a count the child did not
                // keep to reserves nothing.
                const size_t Want = static_cast<size_t>(Header[1]) * 9;
                constexpr size_t Chunk = 1 << 16;
                size_t Have = 0;
                while (Have < Want) {
                    const size_t Piece = std::min(Chunk, Want - Have);
                    Model->Triangles.resize(Have + Piece);
                    const size_t Got =
                        ReadAll(Pipe[0], Model->Triangles.data() + Have, Piece * sizeof(float), Deadline, TimedOut);
                    Have += Got / sizeof(float);
                    if (Got != Piece * sizeof(float))
                        break;
                }
                Model->Triangles.resize(Have);
                Model->Count = Header[1];
                if (Have == Want)
                    Code = QUARVIX_OCC_OK;
            }
        }
    } catch (const std::bad_alloc&) {
        Code = QUARVIX_OCC_ERROR_MEMORY;
    }
    ::close(Pipe[0]);
    if (TimedOut)
        ::kill(Child, SIGKILL);
    int Status = 0;
    pid_t Waited;
    do {
        Waited = ::waitpid(Child, &Status, 0);
    } while (Waited < 0 && errno == EINTR);
    if (TimedOut || (Waited == Child && WIFSIGNALED(Status) && WTERMSIG(Status) == SIGXCPU))
        Code = QUARVIX_OCC_ERROR_TIME;
    if (Waited == Child && !(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) && Code == QUARVIX_OCC_OK)
        Code = QUARVIX_OCC_ERROR_CRASHED;
    if (Code != QUARVIX_OCC_OK) {
        delete Model;
        SetError(Error, Code);
        return nullptr;
    }
    return Model;
}

} // namespace

extern "C" {

void* quarvix_occ_loadiges(const char* filename, int32_t* error)
{
    return Load<IGESControl_Reader>(filename, error, true);
}

void* quarvix_occ_loadstep(const char* filename, int32_t* error)
{
    return Load<STEPControl_Reader>(filename, error, false);
}

void quarvix_occ_free(void* model) { delete static_cast<TModel*>(model); }

int32_t quarvix_occ_gettrianglecount(void* model)
{
    return model != nullptr ? static_cast<TModel*>(model)->Count : 0;
}

int32_t quarvix_occ_gettriangledata(void* model, float* buffer, int32_t count)
{
    if (model == nullptr)
        return QUARVIX_OCC_DATA_NO_MODEL;
    const TModel& M = *static_cast<TModel*>(model);
    if (count != M.Count)
        return QUARVIX_OCC_DATA_WRONG_COUNT;
    if (M.Count == 0)
        return QUARVIX_OCC_OK;
    if (buffer == nullptr)
        return QUARVIX_OCC_DATA_NO_BUFFER;
    std::copy(M.Triangles.begin(), M.Triangles.end(), buffer);
    return QUARVIX_OCC_OK;
}

} // extern "C"
