/*
 * Builds the whole document as one string before writing it, and returns the path, or an empty
 * string on failure. Face indices come first and points second; they agree only because the points
 * are appended in the order in which Vertex numbers them. After success the file stays on disk for
 * the caller.
 */
#pragma once
// The torus of the X3D benchmarks (1,000,000 triangles, radii 60 and 20 mm in
// metres) written as one IndexedFaceSet of an X3D file in the temporary
// folder, for the XML and the binary read benchmarks alike.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace benchx3d {

constexpr int32_t kAround = 1000;
constexpr int32_t kTube = 500;
constexpr int32_t kFaces = 2 * kAround * kTube;
constexpr int32_t kNodes = kAround * kTube;

inline void AppendNumber(std::string& Out, double V)
{
    char Buf[32];
    // Seven significant digits, whatever the locale; to_chars writes no terminator, so R.ptr marks
    // the end.
    auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::general, 7);
    Out.append(Buf, R.ptr);
}

inline void AppendInt(std::string& Out, int32_t V)
{
    char Buf[16];
    auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
    Out.append(Buf, R.ptr);
}

// The modulo closes both circles without duplicate seam points: Vertex(1000, 3) is 3 and Vertex(0,
// 500) is 0.
inline int32_t Vertex(int32_t I, int32_t J) { return (I % kAround) * kTube + (J % kTube); }

inline std::string TempName(const char* Suffix)
{
    const char* Tmp = std::getenv("TMPDIR");
    std::string Pattern = std::string(Tmp != nullptr && *Tmp != '\0' ? Tmp : "/tmp") + "/qv_x3dbench_XXXXXX" + Suffix;
    std::vector<char> Name(Pattern.begin(), Pattern.end());
    Name.push_back('\0');
    // Creates the file as well as naming it; the suffix length tells mkstemps where the X's end.
    const int Fd = ::mkstemps(Name.data(), static_cast<int>(std::strlen(Suffix)));
    if (Fd < 0)
        return "";
    ::close(Fd);
    return Name.data();
}

// The torus (radii 60 and 20 mm, in metres) as one IndexedFaceSet.
inline std::string WriteTorus()
{
    const std::string Path = TempName(".x3d");
    if (Path.empty())
        return "";
    std::string Text;
    Text.reserve(48 << 20);
    Text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<X3D profile=\"Interchange\" version=\"3.3\">\n<Scene>\n"
            "<Shape>\n<IndexedFaceSet coordIndex=\"";
    for (int32_t i = 0; i < kAround; ++i)
        for (int32_t j = 0; j < kTube; ++j) {
            const int32_t A = Vertex(i, j), B = Vertex(i + 1, j), C = Vertex(i + 1, j + 1), D = Vertex(i, j + 1);
            // The quad is cut along A-C and -1 ends each triangle: i = 0, j = 0 gives 0 500 501 -1
            // 0 501 1 -1.
            for (int32_t V : {A, B, C, -1, A, C, D, -1}) {
                AppendInt(Text, V);
                Text += ' ';
            }
        }
    Text += "\">\n<Coordinate point=\"";
    for (int32_t i = 0; i < kAround; ++i)
        for (int32_t j = 0; j < kTube; ++j) {
            const double u = 2.0 * M_PI * i / kAround, v = 2.0 * M_PI * j / kTube;
            const double R = 0.060, r = 0.020;
            AppendNumber(Text, (R + r * std::cos(v)) * std::cos(u));
            Text += ' ';
            AppendNumber(Text, (R + r * std::cos(v)) * std::sin(u));
            Text += ' ';
            AppendNumber(Text, r * std::sin(v));
            Text += ' ';
        }
    Text += "\"/>\n</IndexedFaceSet>\n</Shape>\n</Scene>\n</X3D>\n";
    std::FILE* F = std::fopen(Path.c_str(), "wb");
    if (F == nullptr)
        return "";
    const bool Ok = std::fwrite(Text.data(), 1, Text.size(), F) == Text.size();
    // fclose is tested first so the file is closed even after a short write; buffered data may
    // also fail only here.
    if (std::fclose(F) != 0 || !Ok) {
        ::unlink(Path.c_str());
        return "";
    }
    return Path;
}

} // namespace benchx3d
