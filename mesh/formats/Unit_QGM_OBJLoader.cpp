/*
 * Reads OBJ text one element at a time. ReadElement fetches the next line with content into FLine,
 * and ParseLine answers 1 for a vertex, 2 for a face and 0 for anything else. As ignored
 * statements also give 0, a caller has to loop until the end of the file, not until the first 0.
 */
#include "mesh/formats/Unit_QGM_OBJLoader.h"

#include <string_view>

#include "foundation/containers/Unit_Format.h"

namespace {

// The cast matters where char is signed: bytes above 127 would be negative and be trimmed as
// blanks.
bool IsTrimmed(char C) { return static_cast<unsigned char>(C) <= ' '; }

// Trims in place without reallocating.
void TrimInPlace(std::string& S)
{
    size_t E = S.size();
    while (E > 0 && IsTrimmed(S[E - 1]))
        --E;
    size_t B = 0;
    while (B < E && IsTrimmed(S[B]))
        ++B;
    if (B > 0 || E < S.size()) {
        // The tail goes first, since E is counted from the untrimmed start.
        S.erase(E);
        S.erase(0, B);
    }
}

bool IsSeparator(char C) { return C == ' ' || C == '\t'; }

// The next word from Pos on; any run of blanks and tabs separates words.
// False when none is left.
bool NextWord(std::string_view Line, size_t& Pos, std::string_view& Word)
{
    while (Pos < Line.size() && IsSeparator(Line[Pos]))
        ++Pos;
    if (Pos >= Line.size())
        return false;
    const size_t Start = Pos;
    while (Pos < Line.size() && !IsSeparator(Line[Pos]))
        ++Pos;
    Word = Line.substr(Start, Pos - Start);
    return true;
}

} // namespace

std::string TObjFileLoader::LinePrefix() const { return "Invalid OBJ file, line " + IntToStr(FileLine()) + ": "; }

void TObjFileLoader::RaiseParseError() const
{
    throw Exception(LinePrefix() + "wavefront parse error in line " + IntToStr(LineNumber));
}

void TObjFileLoader::ReadDataLine(std::string& Text)
{
    for (;;) {
        ReadLine(true, Text);
        // An empty line ends the reading only at the end of the file; elsewhere it is skipped.
        if (Text.empty() && EndOfFile)
            return;
        TrimInPlace(Text);
        ++LineNumber;
        if (!Text.empty() && Text[0] != '#')
            return;
        if (EndOfFile) {
            // Otherwise a comment on the last line would be handed on as data.
            Text.clear();
            return;
        }
    }
}

int32_t TObjFileLoader::ReadElement(float& X, float& Y, float& Z, std::vector<int32_t>& Corners)
{
    ReadDataLine(FLine);
    try {
        return ParseLine(X, Y, Z, Corners);
    } catch (const EConvertError& E) {
        throw EConvertError(LinePrefix() + E.what());
    }
}

int32_t TObjFileLoader::ParseLine(float& X, float& Y, float& Z, std::vector<int32_t>& Corners)
{
    const std::string_view Line = FLine;
    if (Line.empty())
        return 0;
    // Requiring a separator keeps vn and vt lines from being read as vertices. Words after the
    // third number are ignored.
    if (Line[0] == 'v' && Line.size() > 1 && IsSeparator(Line[1])) {
        size_t Pos = 1;
        std::string_view W[3];
        for (auto& Word : W)
            if (!NextWord(Line, Pos, Word))
                RaiseParseError();
        X = GTSFieldToFloat(W[0]);
        Y = GTSFieldToFloat(W[1]);
        Z = GTSFieldToFloat(W[2]);
        return 1;
    }
    if (Line[0] == 'f') {
        size_t Pos = 1;
        std::string_view Word;
        int32_t N = 0;
        while (NextWord(Line, Pos, Word)) {
            // Only the vertex number counts: 7/2/5 is cut to 7 and stored as index 6.
            const size_t Slash = Word.find('/');
            const int32_t V = GTSFieldToInt(Slash == std::string_view::npos ? Word : Word.substr(0, Slash));
            // The smallest number must not wrap into a valid index.
            Corners.push_back(V == INT32_MIN ? -1 : V - 1);
            ++N;
        }
        if (N < 2)
            RaiseParseError();
        return 2;
    }
    return 0;
}
