// Runs a fuzz target's entry point on every file of the folders given on
// the command line: the inputs of past findings, kept so that a mended
// fault stays mended. Built with the test suite (and its sanitizers) in
// place of libFuzzer's own driver; a fault aborts the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* Argc, char*** Argv);

int main(int Argc, char** Argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&Argc, &Argv);
    std::vector<std::filesystem::path> Files;
    for (int i = 1; i < Argc; ++i)
        for (const auto& E : std::filesystem::directory_iterator(Argv[i]))
            if (E.is_regular_file())
                Files.push_back(E.path());
    std::sort(Files.begin(), Files.end());
    for (const auto& F : Files) {
        std::ifstream In(F, std::ios::binary);
        const std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        std::printf("%s (%zu bytes)\n", F.filename().c_str(), Bytes.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
    }
    std::printf("%zu inputs passed\n", Files.size());
    return Files.empty() ? 1 : 0;
}
