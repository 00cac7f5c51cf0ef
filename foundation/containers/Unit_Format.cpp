/*
 * Converts numbers to text and back and expands Pascal-style format strings, keeping no state
 * between calls. For floating-point output a helper first produces a rounded decimal digit string,
 * and FloatToStrF then lays it out in one of four forms. FormatImpl builds each placeholder's text
 * from the same helpers and serves both the raising and the answering entry points. In the other
 * direction the Try functions do the parsing and range checks, while the Def and raising variants
 * only decide what a failure turns into.
 */
#include "foundation/containers/Unit_Format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Decimal digits of |v| rounded half away from zero at the requested place.
// The conversion asks std::to_chars for twenty digits more than needed and
// rounds that string, so only values within 1e-20 relative of a tie can
// differ from rounding the exact binary value; exact ties (0.125 to two
// places) round up as the Pascal run-time does.
struct TDecimal {
    std::string Digits; // significant digits, no leading zeros ("" for zero)
    int Exp = 0;        // value = 0.Digits * 10^Exp
};

// Cuts digits to keep places, rounding on the first dropped digit alone. keep must be at least 1;
// the callers ensure this by a precision of 1 or more, or by the integer digit that fixed text has
// even for 0.5.
void RoundDigitString(std::string& digits, int& exp, size_t keep)
{
    if (digits.size() <= keep) {
        return;
    }
    bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
        int i = static_cast<int>(keep) - 1;
        while (i >= 0) {
            if (digits[i] == '9') {
                digits[i] = '0';
                --i;
            } else {
                ++digits[i];
                break;
            }
        }
        // Each kept digit was a 9 and is now 0, so the number grew by a place: 9996 cut to three
        // goes from 000 to 1000 to 100, with exp one higher.
        if (i < 0) {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exp;
        }
    }
}

// Significant-digit form with Sig digits.
TDecimal SigDigits(double v, int sig)
{
    TDecimal d;
    v = std::fabs(v);
    if (v == 0.0) {
        d.Digits.assign(static_cast<size_t>(sig), '0');
        d.Exp = 1;
        return d;
    }
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific, sig + 19);
    std::string s(buf, r.ptr);
    auto epos = s.find('e');
    int e10 = std::atoi(s.c_str() + epos + 1);
    std::string m;
    for (size_t i = 0; i < epos; ++i) {
        if (s[i] != '.') {
            m.push_back(s[i]);
        }
    }
    // The printed form has one digit before the point and TDecimal has none, hence the extra one:
    // 123.4 prints as 1.234...e+02 and gets Exp 3, meaning 0.1234 * 10^3. Set before rounding,
    // which may raise it.
    d.Exp = e10 + 1;
    RoundDigitString(m, d.Exp, static_cast<size_t>(sig));
    d.Digits = m;
    return d;
}

// Fixed form: integer part and exactly Dec decimals, rounded half up.
void FixedDigits(double v, int dec, std::string& intPart, std::string& fracPart)
{
    v = std::fabs(v);
    if (dec < 0) {
        dec = 0;
    }
    if (dec > 60) {
        dec = 60;
    }
    // The largest double has 309 integer digits, so this size is enough and the conversion cannot
    // run out of room. The 20 extra decimals also guarantee a point for the find below.
    std::vector<char> buf(static_cast<size_t>(400 + dec + 20));
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, dec + 20);
    std::string s(buf.data(), r.ptr);
    auto dot = s.find('.');
    std::string all = s.substr(0, dot) + s.substr(dot + 1);
    int intLen = static_cast<int>(dot);
    int exp = intLen;
    // Integer and decimal digits are rounded as one string, so a carry crosses the point by
    // itself: 9.99 to one decimal is cut to 99, becomes 10 with exp 2, and with the appended zero
    // splits into 10 and 0.
    RoundDigitString(all, exp, static_cast<size_t>(intLen + dec));
    // A carry out of the top digit lengthens the integer part by one.
    if (exp > intLen) {
        // The carry put a '1' in front and dropped the last digit; a fixed
        // form keeps every decimal, so the length grows by one.
        all.push_back('0');
    }
    intPart = all.substr(0, static_cast<size_t>(exp));
    fracPart = all.substr(static_cast<size_t>(exp));
    // Drop leading zeros of the integer part but keep one.
    size_t nz = intPart.find_first_not_of('0');
    intPart = (nz == std::string::npos) ? "0" : intPart.substr(nz);
}

// An empty string counts as zero too, which FloatToStrF needs when no decimals were asked for.
bool AllZero(const std::string& s)
{
    return s.find_first_not_of('0') == std::string::npos;
}

std::string SpecialText(double v)
{
    if (std::isnan(v)) {
        return "Nan";
    }
    return v > 0 ? "+Inf" : "-Inf";
}

// A blank follows a digit when a multiple of three digits is still to come: in 1234567 after the 1
// and the 4, giving 1 234 567. Pass bare digits, since a sign would be counted as one.
std::string GroupThousands(const std::string& intPart)
{
    std::string out;
    int n = static_cast<int>(intPart.size());
    for (int i = 0; i < n; ++i) {
        out.push_back(intPart[static_cast<size_t>(i)]);
        int rest = n - 1 - i;
        if (rest > 0 && rest % 3 == 0) {
            out.push_back(' ');
        }
    }
    return out;
}

std::string ExponentText(int e, int minDigits, bool plusSign)
{
    std::string digits = std::to_string(e < 0 ? -e : e);
    while (static_cast<int>(digits.size()) < minDigits) {
        digits.insert(digits.begin(), '0');
    }
    std::string out = "E";
    if (e < 0) {
        out.push_back('-');
    } else if (plusSign) {
        out.push_back('+');
    }
    out.append(digits);
    return out;
}

[[noreturn]] void InvalidFormat(std::string_view fmt)
{
    throw EConvertError("Invalid format specifier : \"" + std::string(fmt) + "\"");
}

[[noreturn]] void MissingArgument(std::string_view fmt)
{
    throw EConvertError("Missing argument in format \"" + std::string(fmt) + "\"");
}

// minDigits pads but never cuts: 255 in base 16 gives FF for 1 and 00FF for 4. Zero or less pads
// nothing, so FormatImpl can pass its -1 for an absent precision.
std::string UIntDigits(uint64_t v, int base, int minDigits)
{
    char buf[72];
    auto r = std::to_chars(buf, buf + sizeof(buf), v, base);
    std::string s(buf, r.ptr);
    if (base == 16) {
        for (auto& c : s) {
            if (c >= 'a' && c <= 'f') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
    }
    while (static_cast<int>(s.size()) < minDigits) {
        s.insert(s.begin(), '0');
    }
    return s;
}

} // namespace

std::string FloatToStrF(double Value, TFloatFormat Fmt, int32_t Precision, int32_t Digits)
{
    // Must come first: the digit helpers look for a point or an exponent in the printed text, and
    // infinities and NaN have neither.
    if (!std::isfinite(Value)) {
        return SpecialText(Value);
    }
    bool neg = std::signbit(Value) && Value != 0.0;
    switch (Fmt) {
    case ffGeneral: {
        if (Precision < 1) {
            Precision = 15;
        }
        if (Precision > 18) {
            Precision = 18;
        }
        TDecimal d = SigDigits(Value, Precision);
        if (AllZero(d.Digits)) {
            return "0";
        }
        // Strip trailing zeros of the significant digits.
        size_t last = d.Digits.find_last_not_of('0');
        std::string m = d.Digits.substr(0, last + 1);
        int e = d.Exp - 1; // scientific exponent
        std::string out = neg ? "-" : "";
        // Tests the exponent after rounding: 999.6 at precision 3 has become 1000 with e = 3 and
        // prints as 1E3, while 0.00001 has e = -5 and stays in plain form.
        if (e < -5 || e >= Precision) {
            out.append(m, 0, 1);
            if (m.size() > 1) {
                out.push_back('.');
                out.append(m, 1);
            }
            out += ExponentText(e, Digits, false);
            return out;
        }
        // Exp tells where the point falls. At zero or below, zeros follow the point: 0.00015 has m
        // = 15 and Exp = -3, giving 0.00015 again. Otherwise m is filled up with zeros (12 with
        // Exp 4 is 1200) or split (125 with Exp 2 is 12.5).
        if (d.Exp <= 0) {
            out.append("0.");
            out.append(static_cast<size_t>(-d.Exp), '0');
            out.append(m);
        } else if (static_cast<int>(m.size()) <= d.Exp) {
            out.append(m);
            out.append(static_cast<size_t>(d.Exp) - m.size(), '0');
        } else {
            out.append(m, 0, static_cast<size_t>(d.Exp));
            out.push_back('.');
            out.append(m, static_cast<size_t>(d.Exp));
        }
        return out;
    }
    case ffExponent: {
        if (Precision < 1) {
            Precision = 15;
        }
        if (Precision > 18) {
            Precision = 18;
        }
        TDecimal d = SigDigits(Value, Precision);
        int e = AllZero(d.Digits) ? 0 : d.Exp - 1;
        std::string out = neg ? "-" : "";
        out.append(d.Digits, 0, 1);
        if (d.Digits.size() > 1) {
            out.push_back('.');
            out.append(d.Digits, 1);
        }
        out += ExponentText(e, Digits, true);
        return out;
    }
    case ffFixed:
    case ffNumber: {
        std::string ip, fp;
        FixedDigits(Value, Digits, ip, fp);
        // A value that rounds to nothing loses its sign: -0.001 with two decimals is 0.00, not
        // -0.00.
        bool zero = AllZero(ip) && AllZero(fp);
        std::string out = (neg && !zero) ? "-" : "";
        out += (Fmt == ffNumber) ? GroupThousands(ip) : ip;
        if (Digits > 0) {
            out += "." + fp;
        }
        return out;
    }
    }
    return {};
}

std::string FloatToStr(double Value)
{
    return FloatToStrF(Value, ffGeneral, 15, 0);
}

std::string IntToStr(int64_t Value)
{
    return std::to_string(Value);
}

// A negative 32-bit argument is sign-extended on the way in, so -1 gives sixteen F digits; convert
// to uint32_t first to get eight.
std::string IntToHex(uint64_t Value, int32_t Digits)
{
    return UIntDigits(Value, 16, Digits);
}

int64_t PascalRound(double Value)
{
    // nearbyint follows the current rounding mode, which is round-to-nearest
    // with ties to even unless someone changed it; do it explicitly.
    double f = std::floor(Value);
    double diff = Value - f;
    if (diff > 0.5) {
        f += 1.0;
    } else if (diff == 0.5) {
        // Exactly halfway, an odd f means the even neighbour lies above: 2.5 stays 2, 3.5 becomes
        // 4, and -2.5 has f = -3 and becomes -2.
        if (std::fmod(f, 2.0) != 0.0) {
            f += 1.0;
        }
    }
    return static_cast<int64_t>(f);
}

namespace {

// Walks fmt once, copying plain text and turning each placeholder into a padded piece. next is the
// argument to use, shared by values, * numbers and index jumps. out is cleared before fmt is read,
// so fmt must not view out's storage. Surplus arguments are ignored.
bool FormatImpl(std::string_view fmt, std::initializer_list<TFormatArg> args, std::string& out, bool raise)
{
    const TFormatArg* argv = args.begin();
    int argc = static_cast<int>(args.size());
    int next = 0;
    out.clear();
    size_t i = 0;
    // With raise set both helpers throw and never return, so the false answer and the emptied out
    // concern TryFormatList only.
    auto fail = [&](bool missing) -> bool {
        if (!raise) {
            out.clear();
            return false;
        }
        if (missing) {
            MissingArgument(fmt);
        }
        InvalidFormat(fmt);
    };
    while (i < fmt.size()) {
        char c = fmt[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        ++i;
        if (i >= fmt.size()) {
            return fail(false);
        }
        if (fmt[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // [index:]
        auto readNumber = [&](int& value) -> bool {
            // A * takes its number from the next argument and uses it up, so %*d needs the width
            // first and the value second.
            if (i < fmt.size() && fmt[i] == '*') {
                ++i;
                if (next >= argc || argv[next].K != TFormatArg::Kind::Int) {
                    return false;
                }
                value = static_cast<int>(argv[next++].I);
                return true;
            }
            size_t start = i;
            value = 0;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                value = value * 10 + (fmt[i] - '0');
                // Checked at each digit, so value cannot overflow however long the digit run is.
                if (value > 100000) {
                    return false;
                }
                ++i;
            }
            return i > start;
        };
        // A number is an index only if a colon follows. In %5d it is the width, so i goes back and
        // the number is read again. A * is kept out because restoring i would not give back the
        // argument it used up.
        size_t save = i;
        int num = 0;
        if (i < fmt.size() && fmt[i] != '*' && readNumber(num) && i < fmt.size() && fmt[i] == ':') {
            // Indexes count from 0 and move the sequence: after %1:s a plain %s takes argument 2.
            // The range is checked when an argument is fetched.
            next = num;
            ++i;
        } else {
            i = save;
        }
        bool left = false;
        if (i < fmt.size() && fmt[i] == '-') {
            left = true;
            ++i;
        }
        int width = -1;
        {
            int w = 0;
            size_t s = i;
            // A false answer with i unmoved just means no width was given; a moved i means a *
            // without an integer argument or a number above 100000.
            if (readNumber(w)) {
                width = w;
            } else if (i != s) {
                return fail(true);
            }
        }
        int prec = -1;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            int p = 0;
            if (readNumber(p)) {
                prec = p;
            } else {
                prec = 0;
            }
        }
        if (i >= fmt.size()) {
            return fail(false);
        }
        char t = static_cast<char>(fmt[i] | 0x20);
        ++i;
        if (next >= argc) {
            return fail(true);
        }
        const TFormatArg& a = argv[next++];
        std::string piece;
        using K = TFormatArg::Kind;
        switch (t) {
        case 'd': {
            if (a.K != K::Int && a.K != K::UInt) {
                return fail(false);
            }
            bool neg = a.K == K::Int && a.I < 0;
            // Negating in unsigned arithmetic also works for the lowest int64_t, which has no
            // positive counterpart. The sign is not counted in the precision: -7 with %.4d is
            // -0007.
            uint64_t mag = a.K == K::Int ? (neg ? 0 - static_cast<uint64_t>(a.I) : static_cast<uint64_t>(a.I)) : a.U;
            piece = neg ? "-" : "";
            piece.append(UIntDigits(mag, 10, prec));
            break;
        }
        case 'u': {
            if (a.K != K::Int && a.K != K::UInt) {
                return fail(false);
            }
            // A signed argument is first cut to 32 bits, so -1 prints as 4294967295; the next test
            // brings back larger positive values whole.
            uint64_t v = a.K == K::Int ? static_cast<uint64_t>(static_cast<uint32_t>(a.I)) : a.U;
            if (a.K == K::Int && (a.I > 0xFFFFFFFFLL)) {
                v = static_cast<uint64_t>(a.I);
            }
            piece = UIntDigits(v, 10, prec);
            break;
        }
        case 'x': {
            if (a.K != K::Int && a.K != K::UInt) {
                return fail(false);
            }
            uint64_t v = a.K == K::Int ? static_cast<uint64_t>(a.I) : a.U;
            // A negative that fits 32 bits shows eight digits, -1 as FFFFFFFF; a lower one shows
            // all sixteen.
            if (a.K == K::Int && a.I < 0 && a.I >= INT32_MIN) {
                v = static_cast<uint32_t>(a.I);
            }
            piece = UIntDigits(v, 16, prec);
            break;
        }
        case 'p': {
            if (a.K != K::Pointer) {
                return fail(false);
            }
            piece = UIntDigits(a.U, 16, static_cast<int>(sizeof(void*) * 2));
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            if (a.K != K::Float) {
                return fail(false);
            }
            switch (t) {
            case 'e':
                piece = FloatToStrF(a.F, ffExponent, prec < 0 ? 17 : prec, 3);
                break;
            case 'f':
                piece = FloatToStrF(a.F, ffFixed, 18, prec < 0 ? 2 : prec);
                break;
            case 'g':
                piece = FloatToStrF(a.F, ffGeneral, prec < 0 ? 15 : prec, 3);
                break;
            default:
                piece = FloatToStrF(a.F, ffNumber, 18, prec < 0 ? 2 : prec);
                break;
            }
            break;
        }
        case 's': {
            if (a.K != K::String) {
                return fail(false);
            }
            piece = a.S;
            // For strings the precision is a maximum length in bytes: %.3s of abcdef gives abc.
            if (prec >= 0 && static_cast<size_t>(prec) < piece.size()) {
                piece.resize(static_cast<size_t>(prec));
            }
            break;
        }
        default:
            return fail(false);
        }
        if (width > 0 && static_cast<int>(piece.size()) < width) {
            std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
            piece = left ? piece + pad : pad + piece;
        }
        out += piece;
    }
    return true;
}

} // namespace

std::string FormatList(std::string_view Fmt, std::initializer_list<TFormatArg> Args)
{
    std::string out;
    FormatImpl(Fmt, Args, out, true);
    return out;
}

bool TryFormatList(std::string_view Fmt, std::initializer_list<TFormatArg> Args, std::string& Result)
{
    return FormatImpl(Fmt, Args, Result, false);
}

std::string TrimASCII(std::string_view S)
{
    size_t b = 0, e = S.size();
    // Control characters go as well as blanks. Without the cast, bytes from 0x80 up would be
    // negative where char is signed, and would be trimmed too.
    while (b < e && static_cast<unsigned char>(S[b]) <= ' ') {
        ++b;
    }
    while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') {
        --e;
    }
    return std::string(S.substr(b, e - b));
}

std::string UpperCaseASCII(std::string_view S)
{
    std::string r(S);
    for (auto& c : r) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return r;
}

std::string LowerCaseASCII(std::string_view S)
{
    std::string r(S);
    for (auto& c : r) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return r;
}

bool TryStrToFloat(std::string_view Text, double& Value)
{
    std::string t = TrimASCII(Text);
    if (t.empty()) {
        return false;
    }
    const char* b = t.c_str();
    const char* e = b + t.size();
    // from_chars accepts no plus sign, so it is skipped here; a minus after it must be refused, or
    // +-5 would read as -5.
    if (*b == '+') {
        ++b;
        if (b == e || *b == '-') {
            return false;
        }
    }
    double v = 0;
    auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Denormal underflow and overflow still have a meaningful value.
        char* endp = nullptr;
        // from_chars supplies no value when out of range, so strtod does: 1E400 becomes infinity
        // and counts as success. This relies on the terminating zero of t.
        v = std::strtod(b, &endp);
        if (endp != e) {
            return false;
        }
        Value = v;
        return true;
    }
    if (r.ec != std::errc() || r.ptr != e) {
        return false;
    }
    Value = v;
    return true;
}

bool TryStrToInt64(std::string_view Text, int64_t& Value)
{
    std::string t = TrimASCII(Text);
    if (t.empty()) {
        return false;
    }
    const char* b = t.c_str();
    const char* e = b + t.size();
    bool neg = false;
    if (*b == '+' || *b == '-') {
        neg = *b == '-';
        ++b;
    }
    if (b == e) {
        return false;
    }
    // Parsed unsigned with the sign already removed, so the magnitude of the lowest int64_t fits.
    // A second sign fails, as from_chars takes none for an unsigned type.
    uint64_t mag = 0;
    std::from_chars_result r;
    if (*b == '$') {
        r = std::from_chars(b + 1, e, mag, 16);
        if (b + 1 == e) {
            return false;
        }
    } else if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
        r = std::from_chars(b + 2, e, mag, 16);
    } else {
        r = std::from_chars(b, e, mag, 10);
    }
    if (r.ec != std::errc() || r.ptr != e) {
        return false;
    }
    if (neg) {
        // The negative side reaches one further: 9223372036854775808 is accepted with a minus and
        // refused without.
        if (mag > static_cast<uint64_t>(INT64_MAX) + 1) {
            return false;
        }
        Value = static_cast<int64_t>(0 - mag);
    } else {
        if (mag > static_cast<uint64_t>(INT64_MAX)) {
            return false;
        }
        Value = static_cast<int64_t>(mag);
    }
    return true;
}

bool TryStrToInt(std::string_view Text, int32_t& Value)
{
    int64_t v = 0;
    // Parsing in 64 bits exposes values that would wrap: $FFFFFFFF is 4294967295 and fails instead
    // of becoming -1.
    if (!TryStrToInt64(Text, v) || v < INT32_MIN || v > INT32_MAX) {
        return false;
    }
    Value = static_cast<int32_t>(v);
    return true;
}

double StrToFloatDef(std::string_view Text, double Default)
{
    double v = 0;
    return TryStrToFloat(Text, v) ? v : Default;
}

int32_t StrToIntDef(std::string_view Text, int32_t Default)
{
    int32_t v = 0;
    return TryStrToInt(Text, v) ? v : Default;
}

double StrToFloat(std::string_view Text)
{
    double v = 0;
    if (!TryStrToFloat(Text, v)) {
        // Quotes Text as passed, before any trimming.
        throw EConvertError("\"" + std::string(Text) + "\" is not a valid floating point value");
    }
    return v;
}

int32_t StrToInt(std::string_view Text)
{
    int32_t v = 0;
    if (!TryStrToInt(Text, v)) {
        throw EConvertError("\"" + std::string(Text) + "\" is an invalid integer");
    }
    return v;
}
