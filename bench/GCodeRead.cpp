// Opening G-code slice files: a generated text file of about 500 MB in the
// narrow dialect and a binary file of 20,000,000 command records, each
// beside a plain read of the same bytes in 64 KiB blocks, in one run. Rates
// are MB of file per second and records (text: tokens of moves and
// commands; binary: command records) per second; the goal is 1/30 of the
// plain rate for text and 1/8 for binary. "bytes_per_move" is the memory
// the opened file keeps per recorded move (path points and layers).

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "slice/formats/Unit_QGS_BGCFile.h"
#include "slice/formats/Unit_QGS_GCodeFile.h"

namespace {

// Times opening two generated slice files against reading their bytes. Each benchmark gets its
// path from TextFile or BinaryFile before its timed loop; the first call writes the file into a
// temporary folder, and later calls return the same path. PlainRead reports the rate of reading
// alone and Open the rate of the parsing class, to be compared by bytes per second. main deletes
// the folder at the end.
constexpr int64_t TextBytes = 500'000'000;
constexpr int32_t BinaryRecords = 20'000'000;
constexpr int32_t MovesPerLayer = 20000;

std::string Folder()
{
    // mkdtemp fills in the X characters of t in place. The static keeps one folder for the whole
    // run, so both files land in it.
    static const std::string f = [] {
        std::string t = (std::filesystem::temp_directory_path() / "qv_bench_gcode_XXXXXX").string();
        return std::string(::mkdtemp(t.data()));
    }();
    return f;
}

void Append(std::string& S, double V)
{
    char b[32];
    // to_chars writes no terminating zero, so the end of the text comes from r.ptr.
    auto r = std::to_chars(b, b + sizeof b, V, std::chars_format::fixed, 3);
    S.append(b, r.ptr);
}

// Square spirals: every layer of MovesPerLayer moves, extrusion switched
// on and off every 50 moves.
int64_t TextLines = 0;
std::string TextFile()
{
    const std::string path = Folder() + "/spiral.gcode";
    // The library may call a benchmark function several times while it settles the iteration
    // count, so the file is written once and TextLines keeps the count from that call.
    if (std::filesystem::exists(path)) return path;
    FILE* f = std::fopen(path.c_str(), "wb");
    int64_t written = 0;
    std::string t;
    for (int64_t i = 0; written < TextBytes; ++i) {
        t.clear();
        const int64_t layer = i / MovesPerLayer;
        // Move 0 follows an M101 and move 50 an M103. Move 20000 starts layer 1 and is written as
        // G1 X16.000 Y102.900 Z0.400 F1200.
        if (i % 50 == 0) t += (i / 50) % 2 == 0 ? "M101\n" : "M103\n";
        t += "G1 X";
        Append(t, 10.0 + static_cast<double>(i % 997) * 0.1);
        t += " Y";
        Append(t, 20.0 + static_cast<double>(i % 1009) * 0.1);
        t += " Z";
        Append(t, 0.2 + 0.2 * static_cast<double>(layer));
        t += " F1200\n";
        std::fwrite(t.data(), 1, t.size(), f);
        written += static_cast<int64_t>(t.size());
        ++TextLines;
    }
    std::fclose(f);
    return path;
}

// Gives the float's bit pattern, not its rounded value, because the records carry coordinates in
// integer fields: 1.0f becomes 1065353216.
int32_t Bits(float F)
{
    int32_t v;
    std::memcpy(&v, &F, 4);
    return v;
}

std::string BinaryFile()
{
    const std::string path = Folder() + "/spiral.bgc";
    if (std::filesystem::exists(path)) return path;
    FILE* f = std::fopen(path.c_str(), "wb");
    // 20,000,000 / 20,000 gives 1000 layers, as many as the loop writes BGC_LAYER records. This
    // holds only while the record count is a multiple of MovesPerLayer.
    const int32_t header[10] = {BGC_MAGIC, BGC_VERSION, BinaryRecords, BinaryRecords, BinaryRecords / MovesPerLayer,
                                0, BGC_HEADER_SIZE + BGC_EXTHEADER_SIZE, 1000, 1000, 1};
    const int32_t ext[BGC_EXTHEADER_SIZE / 4] = {};
    std::fwrite(header, 1, sizeof header, f);
    std::fwrite(ext, 1, sizeof ext, f);
    std::vector<TBinaryGCode_Record> block;
    for (int32_t i = 0; i < BinaryRecords; ++i) {
        const int32_t layer = i / MovesPerLayer;
        // A layer's 20,000 records are 1 layer record, 400 extruder records and 19,599 moves. The
        // extruder records sit at remainder 1 because at 0 one would collide with the layer
        // record.
        if (i % MovesPerLayer == 0) {
            block.push_back(BinaryGCodeRecord(BGC_LAYER, layer, 0, 0, 20 * (layer + 1), 0));
        } else if (i % 50 == 1) {
            block.push_back(BinaryGCodeRecord(BGC_EXTRUDER, 25, 0, 0, (i / 50) % 2 == 0 ? 1 : 0, 0));
        } else {
            block.push_back(BinaryGCodeRecord(BGC_MOVE, Bits(10.0f + static_cast<float>(i % 997) * 0.1f),
                                              Bits(20.0f + static_cast<float>(i % 1009) * 0.1f),
                                              Bits(0.2f * static_cast<float>(layer + 1)), 1200, 1 + i % 3));
        }
        if (block.size() == 65536) {
            std::fwrite(block.data(), sizeof(TBinaryGCode_Record), block.size(), f);
            block.clear();
        }
    }
    // Writes the last, partly filled block: 305 full blocks cover 19,988,480 records and leave
    // 11,520.
    std::fwrite(block.data(), sizeof(TBinaryGCode_Record), block.size(), f);
    std::fclose(f);
    return path;
}

void PlainRead(benchmark::State& State, const std::string& Path)
{
    std::vector<char> buf(65536);
    int64_t bytes = 0;
    for (auto _ : State) {
        const int fd = ::open(Path.c_str(), O_RDONLY);
        ssize_t n;
        uint64_t sum = 0;
        while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
            sum += static_cast<unsigned char>(buf[0]);
            bytes += n;
        }
        ::close(fd);
        benchmark::DoNotOptimize(sum);
    }
    // bytes already sums over all iterations, whereas Open has to multiply its file size by them.
    State.SetBytesProcessed(bytes);
}

template <typename F>
void Open(benchmark::State& State, const std::string& Path, int64_t Records, F&& Create)
{
    const auto size = static_cast<int64_t>(std::filesystem::file_size(Path));
    double perMove = 0;
    for (auto _ : State) {
        auto f = Create(Path);
        const int32_t points = f->GetPathPointCount();
        benchmark::DoNotOptimize(points);
        // An estimate from counts and type sizes, not a measured allocation.
        const double kept = static_cast<double>(points) * sizeof(TGCodePathPoint) +
                            f->GetLayerCount() * (sizeof(TGCodePathLayer) + 48.0 /* map node */ + sizeof(void*));
        perMove = kept / points;
    }
    State.SetBytesProcessed(size * State.iterations());
    State.SetItemsProcessed(Records * State.iterations());
    State.counters["bytes_per_move"] = perMove;
}

void Text_Plain(benchmark::State& S) { PlainRead(S, TextFile()); }
void Text_Open(benchmark::State& S)
{
    // Must come before TextLines is read, because writing the file is what counts the moves.
    // TextLines / 50 adds the M101 and M103 commands, one for every 50 moves.
    const std::string p = TextFile();
    Open(S, p, TextLines + TextLines / 50, [](const std::string& P) { return TQGS_GCodeFile::CreateFromFile(P); });
}
void Binary_Plain(benchmark::State& S) { PlainRead(S, BinaryFile()); }
void Binary_Open(benchmark::State& S)
{
    Open(S, BinaryFile(), BinaryRecords, [](const std::string& P) { return TQGS_BGCFile::CreateFromFile(P); });
}

} // namespace

BENCHMARK(Text_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(Text_Open)->Unit(benchmark::kMillisecond);
BENCHMARK(Binary_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(Binary_Open)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return 0;
}
