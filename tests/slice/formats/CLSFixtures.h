#pragma once
// CLS bytes for the reader tests, the fuzz seeds and the benchmark: a text
// header padded to its blocks, then keyword records.

#include <cstdint>
#include <string>
#include <vector>

namespace clsfixture {

class TCLSBytes {
public:
    // The header text padded with zeros to Blocks blocks of 256 bytes; with
    // FullFirstBlock the first block's last byte is not 0, so a reader
    // must go on to the second block.
    TCLSBytes(const std::string& Header, int Blocks = 1, bool FullFirstBlock = false)
    {
        Bytes.assign(static_cast<size_t>(256 * Blocks), 0);
        for (size_t i = 0; i < Header.size(); ++i) {
            Bytes[i] = static_cast<uint8_t>(Header[i]);
        }
        if (FullFirstBlock) {
            Bytes[255] = ' ';
        }
    }
    TCLSBytes& Key(const std::string& k)
    {
        Bytes.insert(Bytes.end(), k.begin(), k.end());
        return *this;
    }
    TCLSBytes& Int(int32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            Bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        }
        return *this;
    }
    TCLSBytes& Byte(uint8_t b)
    {
        Bytes.push_back(b);
        return *this;
    }
    TCLSBytes& Layer(int32_t z) { return Key("NEW_LAYER").Int(z).Int(0).Int(0); }
    // One border of version 0003 (Version4: with its leading byte).
    TCLSBytes& Border(const std::vector<std::pair<int32_t, int32_t>>& Points, bool Version4 = false)
    {
        Key("NEW_BORDER").Int(1);
        if (Version4) {
            Byte(7);
        }
        Int(static_cast<int32_t>(Points.size()));
        for (const auto& [x, y] : Points) {
            Int(x).Int(y);
        }
        return *this;
    }

    std::vector<uint8_t> Bytes;
};

inline const char* Header3 = "Concept Laser Slice File Version 0003; made by hand";
inline const char* Header4 = "CONCEPT LASER SLICE FILE VERSION 0004;";

} // namespace clsfixture
