// Writes the code page 932 tables (cp932_tables.h) as C++ source, from this machine's iconv:
//   cp932_gen OUTPUT
// It asks iconv for every single byte, every lead byte with every trail byte, and every character
// of the Basic Multilingual Plane, and fails (exit status 1, no output written) when iconv has no
// "CP932" or answers anything the tables cannot hold: a result that is not one BMP character,
// lead bytes other than 81h-9Fh and E0h-FCh, a character from a trail byte outside 40h-FCh, a code
// that is no single byte and no lead and trail byte, or a character beyond the BMP that has a code
// (the tag characters, which glibc drops, have none).
#include "platform/host/cp932_tables.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace t = vx::host::cp932_tables;

constexpr bool isLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool isSurrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

struct Failure {
    std::string what;
};

// One conversion descriptor, closed when it goes.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw Failure{std::string("iconv cannot convert ") + from + " to " + to};
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    struct Result {
        bool ok = false;
        int error = 0;    // errno when not ok
        std::string out;  // output when ok
    };

    // Converts all of in from the initial state.
    Result convert(const std::string& in) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string src(in);
        char buf[32];
        char* ip = src.data();
        std::size_t il = src.size();
        char* op = buf;
        std::size_t ol = sizeof buf;
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return {false, errno, {}};
        if (il != 0) return {false, 0, {}};
        return {true, 0, std::string(buf, sizeof buf - ol)};
    }

private:
    iconv_t cd_;
};

std::string hex(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

std::string utf32le(std::uint32_t cp) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(cp >> (8 * i) & 0xFF);
    return s;
}

// The one BMP character of a UTF-32LE result, or a failure naming the input.
std::uint16_t oneBmpCharacter(const std::string& out, const std::string& input) {
    if (out.size() != 4) throw Failure{input + " gives " + std::to_string(out.size() / 4) + " characters"};
    std::uint32_t cp = 0;
    for (int i = 3; i >= 0; --i) cp = cp << 8 | static_cast<unsigned char>(out[i]);
    if (cp > 0xFFFF || isSurrogate(cp)) throw Failure{input + " gives U+" + hex(cp, 4) + ", no BMP character"};
    if (cp == t::kNone) throw Failure{input + " gives U+FFFF, the tables' mark for no character"};
    return static_cast<std::uint16_t>(cp);
}

struct Tables {
    std::vector<std::uint16_t> single = std::vector<std::uint16_t>(256, t::kNone);
    std::vector<std::uint16_t> doubles = std::vector<std::uint16_t>(t::kLeadCount * t::kTrailCount, t::kNone);
    std::vector<std::uint16_t> chars;
    std::vector<std::uint16_t> codes;
};

Tables build() {
    Converter decode("UTF-32LE", "CP932");
    Converter encode("CP932", "UTF-32LE");
    Tables tables;

    for (unsigned b = 0; b < 256; ++b) {
        const auto r = decode.convert(std::string(1, static_cast<char>(b)));
        const std::string name = "byte " + hex(b, 2) + "h";
        if (r.ok) {
            if (isLead(b)) throw Failure{name + " is a character, not a lead byte"};
            tables.single[b] = oneBmpCharacter(r.out, name);
        } else if (r.error == EINVAL) {
            if (!isLead(b)) throw Failure{name + " is a lead byte"};
        } else if (isLead(b)) {
            throw Failure{name + " is no lead byte"};
        }
    }

    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isLead(lead)) continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            const std::string in{static_cast<char>(lead), static_cast<char>(trail)};
            const auto r = decode.convert(in);
            if (!r.ok) continue;
            const std::string name = "code " + hex(lead << 8 | trail, 4) + "h";
            if (trail < t::kTrailFirst || trail > t::kTrailLast) throw Failure{name + " is a character"};
            tables.doubles[t::leadIndex(lead) * t::kTrailCount + (trail - t::kTrailFirst)] = oneBmpCharacter(r.out, name);
        }
    }

    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (isSurrogate(cp)) continue;
        const auto r = encode.convert(utf32le(cp));
        if (!r.ok) continue;
        const std::string name = "U+" + hex(cp, 4);
        if (cp > 0xFFFF) {
            // glibc drops the tag characters (E0000h-E007Fh) without a trace. Dropping a
            // character changes a name, so the tables give them no code, like every other
            // character beyond the BMP.
            if (r.out.empty() && cp >= 0xE0000 && cp <= 0xE007F) continue;
            throw Failure{name + " has a code"};
        }
        const auto& o = r.out;
        unsigned code = 0;
        if (o.size() == 1 && !isLead(static_cast<unsigned char>(o[0]))) {
            code = static_cast<unsigned char>(o[0]);
        } else if (o.size() == 2 && isLead(static_cast<unsigned char>(o[0])) &&
                   static_cast<unsigned char>(o[1]) >= t::kTrailFirst && static_cast<unsigned char>(o[1]) <= t::kTrailLast) {
            code = static_cast<unsigned char>(o[0]) << 8 | static_cast<unsigned char>(o[1]);
        } else {
            throw Failure{name + " gives " + std::to_string(o.size()) + " bytes that are no one character"};
        }
        tables.chars.push_back(static_cast<std::uint16_t>(cp));
        tables.codes.push_back(static_cast<std::uint16_t>(code));
    }
    return tables;
}

void writeArray(std::ostream& out, const char* declaration, const std::vector<std::uint16_t>& values) {
    out << declaration << " = {";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out << (i % 12 == 0 ? "\n    " : " ") << "0x" << hex(values[i], 4) << ',';
    }
    out << "\n};\n\n";
}

void write(const Tables& tables, const std::string& path) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << "// Written by cp932_gen from this machine's iconv (\"CP932\").\n"
               "#include \"platform/host/cp932_tables.h\"\n\n"
               "namespace vx::host::cp932_tables {\n\n";
        writeArray(out, "const std::uint16_t kSingleByte[256]", tables.single);
        writeArray(out, "const std::uint16_t kDoubleByte[kLeadCount * kTrailCount]", tables.doubles);
        out << "const std::size_t kEncodedCount = " << tables.chars.size() << ";\n\n";
        writeArray(out, "const std::uint16_t kEncodedChars[]", tables.chars);
        writeArray(out, "const std::uint16_t kEncodedCodes[]", tables.codes);
        out << "}  // namespace vx::host::cp932_tables\n";
        out.flush();
        if (!out) throw Failure{"cannot write " + temp};
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) throw Failure{"cannot rename " + temp + " to " + path};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cp932_gen OUTPUT\n");
        return 2;
    }
    try {
        write(build(), argv[1]);
    } catch (const Failure& f) {
        std::fprintf(stderr, "cp932_gen: %s\n", f.what.c_str());
        return 1;
    }
    return 0;
}
