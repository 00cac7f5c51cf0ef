#pragma once
// The geometry of Wavefront OBJ text: vertex lines "v x y z" and face lines
// "f c1 c2 c3 ...". A line is trimmed of blanks and control characters at
// both ends first. A vertex line starts with "v" and a blank; its first
// three words are the coordinates ("." decimal separator), further words are
// ignored. A face line starts with "f"; every word after that character is
// a corner, of which only the part before the first "/" counts: a vertex
// number counted from 1 (texture and normal numbers are not read). Any run
// of blanks and tabs separates words, as other programs write them. Every
// other line (texture coordinates, normals, groups, materials, ...) and
// every line starting with "#" is skipped. Errors begin with "Invalid OBJ
// file, line N: ", N the line of the file as an editor counts it.

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/formats/Unit_QGM_GTSLoader.h"

class TObjFileLoader : public TTextLineReader {
public:
    TObjFileLoader(TStream* AStream, bool AOwnsStream) : TTextLineReader(AStream, AOwnsStream) {}

    // The next trimmed line that is not empty and does not start with "#";
    // empty at the end of the file. LineNumber counts every line read that
    // holds something besides line breaks.
    void ReadDataLine(std::string& Text);
    // Reads one data line: 0 for the end of the file or a skipped line,
    // 1 for a vertex (X, Y, Z set), 2 for a face (the corners' vertex
    // numbers minus 1 appended to Corners, which the caller clears). Raises
    // "wavefront parse error in line " + LineNumber for a vertex of fewer
    // than three numbers or a face of fewer than two corners, and the
    // number parser's EConvertError for a word that is not a number, both
    // behind the prefix of the file's line.
    int32_t ReadElement(float& X, float& Y, float& Z, std::vector<int32_t>& Corners);

    [[noreturn]] void RaiseParseError() const;
    // "Invalid OBJ file, line N: " for the line read last.
    std::string LinePrefix() const;

    int32_t LineNumber = 0;

private:
    int32_t ParseLine(float& X, float& Y, float& Z, std::vector<int32_t>& Corners);

    std::string FLine;
};
