// Network project transfers against the loopback test server, beside the
// curl program on the same URLs in the same run: a 200 MB entry downloaded
// into the project data cache (curl -o) and a 200 MB multipart upload
// through the HTTP client (curl -F). Throughput is bytes per second of the
// entry's data.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <sys/wait.h>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "project/Unit_HTTPClient.h"
#include "project/Unit_KestProjectDataHandlerCache.h"

#include "../tests/project/NetProjectTestServer.h"

namespace {

// Four benchmarks share one fixture, built on first use, that owns the temporary folder, the file
// to upload and the test server. Setup() is called ahead of each timed loop, so building the
// fixture is not part of any figure. Each iteration moves cSize bytes, and the loops report
// iterations times cSize as bytes processed. The curl variants start a child process per
// iteration, so their time includes process start-up, while the other two work inside this
// process.
constexpr int64_t cSize = 200 * 1000 * 1000;

struct TSetup {
    TSetup()
    {
        char T[] = "/tmp/netproject_bench_XXXXXX";
        Dir = ::mkdtemp(T) ? T : "/tmp";
        Server.SetRoutes("\"/big\": {\"body_size\": " + std::to_string(cSize) +
                         ", \"content_type\": \"application/octet-stream\"}, \"/upload\": {\"body\": \"done\"}");
        Upload = Dir + "/upload.dat";
        TUniCodeFileStream F(Upload, fmCreate);
        std::string Block(1 << 20, 'u');
        // 200,000,000 bytes make 190 full blocks of 1,048,576 and a last one of 770,560. The min
        // cuts that last block, after which Left turns negative and the loop ends.
        for (int64_t Left = cSize; Left > 0; Left -= static_cast<int64_t>(Block.size()))
            F.WriteBuffer(Block.data(), std::min<int64_t>(Left, static_cast<int64_t>(Block.size())));
    }
    ~TSetup()
    {
        std::error_code E;
        std::filesystem::remove_all(Dir, E);
    }
    std::string Dir, Upload;
    netproject_test::TNetProjectTestServer Server;
};

TSetup& Setup()
{
    static TSetup S;
    return S;
}

bool RunCurl(std::vector<std::string> Args)
{
    int Out = -1;
    pid_t P = netproject_test::Spawn(std::move(Args), &Out, nullptr, true);
    if (P <= 0)
        return false;
    char B[4096];
    // The output is discarded but must be read to its end before waitpid: a child blocked on a
    // full pipe would never exit.
    while (::read(Out, B, sizeof B) > 0) {
    }
    ::close(Out);
    int Status = 0;
    ::waitpid(P, &Status, 0);
    // A child killed by a signal counts as a failure too. With -f curl also exits non-zero on an
    // HTTP error status, so an error page is not timed as a transfer.
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

void BM_CacheDownload(benchmark::State& State)
{
    TSetup& S = Setup();
    for (auto _ : State) {
        State.PauseTiming();
        // The emptied folder and the new UUID below keep an earlier iteration's data from
        // answering this one. Both are prepared with the clock stopped.
        std::filesystem::remove_all(S.Dir + "/cache");
        TKestProjectDataHandlerCache Cache(false, S.Dir + "/cache/");
        auto* E = Cache.GetNetEntry(TUUID::CreateNew(), S.Server.Base() + "/big", static_cast<int32_t>(cSize));
        State.ResumeTiming();
        if (E->GetStream()->GetSize() != cSize)
            State.SkipWithError("short download");
    }
    State.SetBytesProcessed(State.iterations() * cSize);
}

void BM_CurlDownload(benchmark::State& State)
{
    TSetup& S = Setup();
    for (auto _ : State)
        if (!RunCurl({"curl", "-s", "-f", "-o", S.Dir + "/curl.dat", S.Server.Base() + "/big"}))
            State.SkipWithError("curl failed");
    State.SetBytesProcessed(State.iterations() * cSize);
}

void BM_MultipartUpload(benchmark::State& State)
{
    TSetup& S = Setup();
    THTTPClient Client;
    for (auto _ : State) {
        // Opened anew in each iteration so that the upload starts at the first byte of the file.
        TUniCodeFileStream Data(S.Upload, fmOpenRead);
        Client.Clear();
        Client.AddFormField("uploadkey", "1");
        Client.AddFormFile("data", "entry.dat", "application/quarvix", Data);
        if (!Client.HTTPMethod("POST", S.Server.Base() + "/upload") || Client.Document.DataString() != "done")
            State.SkipWithError("upload failed");
    }
    State.SetBytesProcessed(State.iterations() * cSize);
}

void BM_CurlUpload(benchmark::State& State)
{
    TSetup& S = Setup();
    for (auto _ : State)
        if (!RunCurl({"curl", "-s", "-f", "-o", "/dev/null", "-F", "uploadkey=1", "-F",
                      "data=@" + S.Upload + ";type=application/quarvix", S.Server.Base() + "/upload"}))
            State.SkipWithError("curl failed");
    State.SetBytesProcessed(State.iterations() * cSize);
}

} // namespace

// Real time is used because the CPU time of this process would leave out the work of a curl child.
// Three fixed iterations move 600 MB per benchmark.
BENCHMARK(BM_CacheDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MultipartUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
