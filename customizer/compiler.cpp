/*
 * Compiles a line-based configuration text into the fields and the pool of a ConfigArea.
 * compileText resets the state, splits each active line at '=' and hands the keyword to
 * compileStatement; block keywords then read further lines themselves until '}'. The parse methods
 * share one cursor, pos_ in line_, and leave it where the next one continues. The pool fills from
 * both ends, tables upwards and strings and macros downwards, until they meet. Key commands are
 * gathered on the way and written by finishPool at the very end. Errors are printed and counted,
 * and compilation goes on.
 */
#include "customizer/compiler.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "config/macro_code.h"
#include "config/start_block.h"

namespace vx {

// The position in this table is the machine number. Neighbouring entries form a pair that shares a
// colour row, because colourRow halves the number: 4 and 5 both use row 2, and the unpaired last
// entry, 16, uses row 8. Inserting an entry in the middle would shift the pairs after it.
const std::array<Machine, kMachineCount> kMachines{{
    {"vx98.exe", "[98]"},       {"vxw98.exe", "[Win98]"},    {"vxv.exe", "[DOSV]"},
    {"vxwv.exe", "[WinDOSV]"},  {"vxpc.exe", "[PC]"},        {"vxwpc.exe", "[WinPC]"},
    {"vxj3.exe", "[J3100]"},    {"vxwj3.exe", "[WinJ3100]"}, {"vxlt.exe", "[98LT]"},
    {"vxwlt.exe", "[Win98LT]"}, {"vxfm.exe", "[FM]"},        {"vxwfm.exe", "[WinFM]"},
    {"vxas.exe", "[ANSI]"},     {"vxwas.exe", "[WinANSI]"},  {"vxu1.exe", "[U1]"},
    {"vxwu1.exe", "[WinU1]"},   {"vxva.exe", "[88VA]"},
}};

// Name i stands for column i of the machine's colour row. parseNumber collects only characters
// from 41h up for a name and tries B and H notation first, so a name must hold no digits or blanks
// and must not start with B or H.
const std::array<std::string_view, 16> kColourNames{
    "_BLA",  "_BLU",  "_RED",  "_MAG",  "_GRE",  "_CYA",  "_BRO",  "_WHI",
    "R_BLA", "R_BLU", "R_RED", "R_MAG", "R_GRE", "R_CYA", "R_BRO", "R_WHI",
};

namespace {

constexpr std::uint8_t kColourRows[9][16] = {
    {0x01, 0x21, 0x41, 0x61, 0x81, 0xA1, 0xC1, 0xE1, 0x05, 0x25, 0x45, 0x65, 0x85, 0xA5, 0xC5, 0xE5},
    {0x00, 0x09, 0x0C, 0x0D, 0x0A, 0x0B, 0x0E, 0x0F, 0x00, 0x90, 0xC0, 0xD0, 0xA0, 0xB0, 0xE0, 0xF0},
    {0x00, 0x09, 0x0C, 0x0D, 0x0A, 0x0B, 0x0E, 0x0F, 0x00, 0x10, 0x40, 0x50, 0x20, 0x30, 0x60, 0x70},
    {0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70},
    {0x01, 0x21, 0x41, 0x61, 0x81, 0xA1, 0xC1, 0xE1, 0x05, 0x25, 0x45, 0x65, 0x85, 0xA5, 0xC5, 0xE5},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47},
    {0x1E, 0x22, 0x1F, 0x23, 0x20, 0x24, 0x21, 0x25, 0x28, 0x2C, 0x29, 0x2D, 0x2A, 0x2E, 0x2B, 0x2F},
    {0x01, 0x21, 0x41, 0x61, 0x81, 0xA1, 0xC1, 0xE1, 0x05, 0x25, 0x45, 0x65, 0x85, 0xA5, 0xC5, 0xE5},
    {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x04, 0x14, 0x24, 0x34, 0x44, 0x54, 0x64, 0x74},
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20; }
std::uint8_t u8(char c) { return static_cast<std::uint8_t>(c); }

// Names the types whose fields hold pool addresses; resetState restores exactly these. A new type
// that stores a pool address has to be listed here, or its field would keep pointing into a pool
// that has been reused.
bool isPointerType(KeywordType t) {
    switch (t) {
        case KeywordType::String:
        case KeywordType::LabelLine:
        case KeywordType::Macro:
        case KeywordType::StringArray:
        case KeywordType::AssocTable:
        case KeywordType::MenuTable:
        case KeywordType::ChoiceArray:
        case KeywordType::Keymap:
        case KeywordType::MacroList:
        case KeywordType::ExtensionList: return true;
        default: return false;
    }
}

// Upper-cases a pattern (a-z only) and puts one '.' in front of it per '.' it holds.
std::string patternText(std::string_view item) {
    // For example, *.txt becomes .*.TXT and a.tar.gz becomes ..A.TAR.GZ.
    std::string s(static_cast<std::size_t>(std::count(item.begin(), item.end(), '.')), '.');
    for (char c : item) s += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return s;
}

}  // namespace

std::array<std::uint8_t, 16> colourRow(int machine) {
    std::array<std::uint8_t, 16> row{};
    const int r = std::clamp(machine, 0, kMachineCount - 1) / 2;
    std::copy(std::begin(kColourRows[r]), std::end(kColourRows[r]), row.begin());
    return row;
}

ConfigCompiler::ConfigCompiler(ConfigArea& area, std::ostream& messages) : area_(area), out_(messages) {}

// ---- Messages ---------------------------------------------------------------------------------

void ConfigCompiler::error(std::string_view text) {
    char head[32];
    std::snprintf(head, sizeof head, "Error   (%3dL):", lineNumber_);
    out_ << head << text << '\n';
    ++errors_;
}

void ConfigCompiler::warning(std::string_view what) {
    char head[32];
    std::snprintf(head, sizeof head, "Warning (%3dL):Unsupport ", lineNumber_);
    out_ << head << what << '\n';
}

// ---- Lines and sections -----------------------------------------------------------------------

int ConfigCompiler::readConfigLine() {
    // Returns -1 at the end of the text and 0 otherwise. Comment, section and inactive lines come
    // back empty rather than being skipped, so callers have to cope with empty lines, and
    // lineNumber_ still counts them.
    ++lineNumber_;
    line_.clear();
    pos_ = 0;
    if (textPos_ >= text_.size()) return -1;
    // Like a C line read into a 1024-byte buffer: at most 1023 characters, through the line feed.
    const std::size_t limit = std::min(text_.size() - textPos_, kLineBufferSize - 1);
    std::size_t n = 0;
    while (n < limit) {
        if (text_[textPos_ + n++] == '\n') break;
    }
    line_.assign(text_.substr(textPos_, n));
    textPos_ += n;
    // The buffer is a C string: it ends at its first NUL; then cut at the line feed.
    line_.resize(std::min(line_.find('\0'), line_.size()));
    line_.resize(std::min(line_.find('\n'), line_.size()));
    // ';' starts a comment unless it directly follows '%' or a quote.
    for (std::size_t p = line_.find(';'); p != std::string::npos; p = line_.find(';', p + 1)) {
        if (p == 0 || (line_[p - 1] != '%' && line_[p - 1] != '\'')) {
            line_.resize(p);
            break;
        }
    }
    std::erase(line_, '\t');
    skipBlanks();
    // Sections are tested on each line read, also inside a block, so they can switch single rows
    // on and off. A '}' in an inactive section is blanked too and does not close its block.
    if (cur() == '!' || cur() == '[') {
        active_ = testSectionLine(pos_);
        line_.clear();
        pos_ = 0;
    }
    if (!active_) {
        line_.clear();
        pos_ = 0;
    }
    return 0;
}

// Decides whether a section line applies to the current machine. Several names in a row mean "or":
// on machine 4, [98] [PC] is true because the recursion finds [PC]. A leading '!' negates the
// result for the whole rest of the line, so ![98] [PC] is false there. A name without a closing
// ']' yields the current state.
bool ConfigCompiler::testSectionLine(std::size_t start) {
    if (at(start) == '!' && at(start + 1) == '[') return !testSectionLine(start + 1);
    const std::size_t close = line_.find(']', start);
    if (close == std::string::npos) return active_;
    std::size_t next = close + 1;
    while (at(next) == ' ') ++next;
    if (at(next) == '[') {
        active_ = false;
        if (testSectionLine(next)) return true;
    }
    const std::string_view name = std::string_view(line_).substr(start, close + 1 - start);
    if (name == "[ALL]") return true;
    return name == kMachines[static_cast<std::size_t>(machine_)].section;
}

void ConfigCompiler::skipBlanks() {
    while (cur() == ' ') ++pos_;
}

std::string_view ConfigCompiler::rest() const {
    return pos_ < line_.size() ? std::string_view(line_).substr(pos_) : std::string_view{};
}

// ---- Values -----------------------------------------------------------------------------------

std::uint16_t ConfigCompiler::parseNumber() {
    // Reads a quoted character, B101 (5), H1F (31), decimal digits or a colour name. Values are
    // kept to 16 bits, so 65537 becomes 1 and -1 becomes FFFFh. When nothing matches, the result
    // is FFFFh and the word stays unread; compileByteRow relies on that value to notice a missing
    // number.
    skipBlanks();
    bool minus = false;
    if (cur() == '-') {
        minus = true;
        ++pos_;
        skipBlanks();
    }
    std::uint16_t v = 0;
    const char c = cur();
    if (c == '\'') {
        v = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<signed char>(at(pos_ + 1))));
        // Skip the character and its closing quote, but never beyond the end of the line.
        pos_ = std::min(pos_ + 3, line_.size());
    } else if (c == 'B' || c == 'b') {
        ++pos_;
        while (cur() == '0' || cur() == '1') v = static_cast<std::uint16_t>(v * 2 + (line_[pos_++] - '0'));
    } else if (c == 'H' || c == 'h') {
        ++pos_;
        for (;;) {
            const char d = cur();
            int digit;
            if (isDigit(d)) digit = d - '0';
            else if (d >= 'A' && d <= 'F') digit = d - 'A' + 10;
            else if (d >= 'a' && d <= 'f') digit = d - 'a' + 10;
            else break;
            v = static_cast<std::uint16_t>(v * 16 + digit);
            ++pos_;
        }
    } else if (isDigit(c)) {
        while (isDigit(cur())) v = static_cast<std::uint16_t>(v * 10 + (line_[pos_++] - '0'));
    } else {
        std::size_t end = pos_;
        while (u8(at(end)) >= 0x41) ++end;
        const std::string_view token = std::string_view(line_).substr(std::min(pos_, line_.size()), end - pos_);
        for (std::size_t i = 0; i < kColourNames.size(); ++i) {
            if (token == kColourNames[i]) {
                pos_ = end;
                return colours_[i];  // the minus does not apply to a colour name
            }
        }
        v = 0xFFFF;
    }
    return minus ? static_cast<std::uint16_t>(-v) : v;
}

// The result is wider than 16 bits so that -2, nothing left on the line, stays apart from the flag
// words 0 to FFFFh. The cursor stops on the ',' and the caller has to step over it.
std::int32_t ConfigCompiler::parseFlags() {
    skipBlanks();
    if (cur() == ',') return 0;
    if (cur() == '\0') return -2;
    if (isDigit(cur())) return parseNumber();
    std::uint16_t flags = 0;
    for (; cur() != ',' && cur() != '\0'; ++pos_) {
        const char c = cur();
        if (c == ' ') continue;
        const std::size_t bit = kCommandFlagLetters.find(c);
        if (bit != std::string_view::npos) flags = static_cast<std::uint16_t>(flags + (1u << bit));
        else warning(std::string_view(&line_[pos_], 1));
    }
    return flags;
}

// Returns a key code, 8000h plus the keyword index for a keyword name, -1 at the end of the line
// or -2 at an unquoted ','. Each prefix character sets a bit above the character code; for a
// keyword name the prefixes are dropped.
std::int32_t ConfigCompiler::parseKey() {
    skipBlanks();
    std::uint16_t bits = 0;
    bool ctrl = false, alt = false;
    for (;;) {
        const char c = cur();
        if (c == '&') { bits |= 0x4000; alt = true; }
        else if (c == '^') { bits |= 0x2000; ctrl = true; }
        else if (c == '\\') bits |= 0x1000;
        else if (c == '~') bits |= 0x0800;
        else if (c == '@') bits |= 0x0400;
        else break;
        ++pos_;
    }
    const bool quoted = cur() == '\'';
    if (quoted) ++pos_;
    if (cur() == '\0') return -1;  // also a lone quote at the end of the line
    if (!quoted && cur() == ',') return -2;

    const std::size_t first = pos_;
    std::string token(1, cur());
    ++pos_;
    if (quoted) {
        while (cur() != '\'' && !isControl(cur())) token += line_[pos_++];
        if (cur() == '\'') ++pos_;
    } else {
        const bool dash = token[0] == '-';
        while (isLetter(cur()) || isDigit(cur()) || cur() == '_' || (dash && cur() == '-')) token += line_[pos_++];
    }

    std::uint16_t key;
    if (token.size() >= 2) {
        if (auto named = findKeyName(token)) {
            key = *named;
        } else if (auto kw = findKeyword(token)) {
            return 0x8000 + static_cast<std::int32_t>(*kw);
        } else {
            key = u8(token[0]);
            // An unknown word is not an error: its first character becomes the key and the cursor
            // goes back to just after it, so the next call starts at the second character. In
            // quotes, the rest of the word is skipped instead.
            if (!quoted) pos_ = first + 1;
        }
    } else {
        key = u8(token[0]);
    }
    // For ^A, 41h has bit 40h set, so it becomes 01h, and with the prefix bit the result is 2001h.
    // With & as well, the 40h stays and the result is 6041h. A small a gains 1000h first, giving
    // 1061h without prefixes.
    if ((key & 0xFF) >= 'a' && (key & 0xFF) <= 'z') key = static_cast<std::uint16_t>(key + 0x1000);
    if (ctrl && !alt && (key & 0x40)) key = static_cast<std::uint16_t>(key - 0x40);
    return bits | key;
}

// Compiles the rest of the line, up to its end or an unquoted ',', into macro_. Returns the number
// of words including the closing 0, so an empty macro has length 1; 0 means that an error was
// reported and macro_ must not be used.
std::size_t ConfigCompiler::compileMacro() {
    std::size_t n = 0;
    bool overflow = false;
    auto emit = [&](std::uint16_t w) {
        if (n < macro_.size()) macro_[n++] = w;
        else overflow = true;
    };
    for (;;) {
        const std::int32_t k = parseKey();
        if (k < 0) break;
        if (k < 0x8000) {
            emit(static_cast<std::uint16_t>(k));
            continue;
        }
        const KeywordInfo& info = kKeywords[static_cast<std::size_t>(k - 0x8000)];
        std::uint16_t target = info.address;
        if (info.type == KeywordType::ByteArray) {
            skipBlanks();
            if (cur() != '[') {
                error("Operand error");
                return 0;
            }
            ++pos_;
            target = static_cast<std::uint16_t>(target + parseNumber());
            skipBlanks();
            if (cur() != ']') {
                error("Operand error");
                return 0;
            }
            ++pos_;
        }
        skipBlanks();
        const char op = cur();
        std::uint8_t byteOp, wordOp;
        switch (op) {
            case '=': byteOp = MO_SET_BYTE; wordOp = MO_SET_WORD; break;
            case '&': byteOp = MO_AND_BYTE; wordOp = MO_AND_WORD; break;
            case '|': byteOp = MO_OR_BYTE; wordOp = MO_OR_WORD; break;
            case '^': byteOp = MO_XOR_BYTE; wordOp = MO_XOR_WORD; break;
            default: error("Operand error"); return 0;
        }
        ++pos_;
        const std::uint16_t operand = parseNumber();
        switch (info.type) {
            case KeywordType::Number:
                emit(macroOperationWord(wordOp));
                emit(operand);
                emit(target);
                break;
            case KeywordType::ByteArray:
                emit(macroOperationWord(byteOp, static_cast<std::uint8_t>(operand & 0xFF)));
                emit(target);
                break;
            case KeywordType::Flag: {
                // Flags are changed with byte operations, so a mask in the upper byte moves to the
                // next address: mask 4000h becomes 40h at address + 1. Switching it off then emits
                // 72BFh, an AND with the inverted mask, which leaves the other seven bits alone.
                std::uint8_t mask = static_cast<std::uint8_t>(info.maskOrSize & 0xFF);
                if (info.maskOrSize >= 0x100) {
                    mask = static_cast<std::uint8_t>(info.maskOrSize >> 8);
                    target = static_cast<std::uint16_t>(target + 1);
                }
                if (op == '=') {
                    if (operand != 0) emit(macroOperationWord(MO_OR_BYTE, mask));
                    else emit(macroOperationWord(MO_AND_BYTE, static_cast<std::uint8_t>(~mask)));
                } else if (op == '^') {
                    emit(macroOperationWord(MO_XOR_BYTE, operand != 0 ? mask : 0));
                } else {
                    error("Operand error");
                    return 0;
                }
                emit(target);
                break;
            }
            default: error("Unsurport"); return 0;
        }
    }
    emit(0);
    if (overflow) {
        // The macro buffer holds 768 words; a longer macro is refused, not cut.
        error("Buffer over flow");
        return 0;
    }
    return n;
}

// ---- Pool -------------------------------------------------------------------------------------

std::uint16_t ConfigCompiler::allocTable(std::size_t n) {
    // Tables are handed out from the low end of the pool, which is full when they would cross
    // stringFront_. The sum is formed in size_t because 16 bits could wrap. 0 stands for failure,
    // so callers test for it before they write.
    if (std::size_t{tableFront_} + n > stringFront_) {
        error("Buffer over flow");
        return 0;
    }
    const std::uint16_t address = tableFront_;
    tableFront_ = static_cast<std::uint16_t>(tableFront_ + n);
    return address;
}

std::uint16_t ConfigCompiler::allocString(const std::uint8_t* bytes, std::size_t n) {
    // Strings and macros are placed downwards from the end, so each new one lies directly before
    // the previous one; compileExtensionList depends on this order.
    if (std::size_t{stringFront_} < std::size_t{tableFront_} + n) {
        error("Buffer over flow");
        return 0;
    }
    stringFront_ = static_cast<std::uint16_t>(stringFront_ - n);
    std::copy_n(bytes, n, area_.bytes().begin() + static_cast<std::ptrdiff_t>(offsetOfAddress(stringFront_)));
    return stringFront_;
}

// Reuses bytes already in the string part of the pool, even the tail of a longer string. With
// VIEW.EXE stored and .EXE wanted, n is 5 and the stored run is 9 bytes, so the match starts 4
// bytes in. Since strings can share bytes, stored text must not be changed in place.
std::uint16_t ConfigCompiler::internString(std::string_view text) {
    // The text ends at its first NUL, as a C string would.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    const std::size_t n = text.size() + 1;
    if (n == 1) return kEmptyString;
    const auto& b = area_.bytes();
    std::size_t p = offsetOfAddress(stringFront_);
    const std::size_t end = b.size();
    while (p < end) {
        std::size_t e = p;
        while (e < end && b[e] != 0) ++e;
        if (e == end) break;
        if (e + 1 - p >= n && std::equal(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(e + 1 - n),
                                         [](char c, std::uint8_t x) { return u8(c) == x; }))
            return addressOfOffset(e + 1 - n);
        p = e + 1;
    }
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return allocString(bytes.data(), bytes.size());
}

// ---- Compilation ------------------------------------------------------------------------------

void ConfigCompiler::resetState(int machine) {
    machine_ = std::clamp(machine, 0, kMachineCount - 1);
    colours_ = colourRow(machine_);
    tableFront_ = kPoolStart;
    stringFront_ = kAreaEnd;
    // Key command codes count up from 0200h and finishPool writes the rows in the same order, so
    // code 0200h + i belongs to row i.
    keyCommandCounter_ = 0x0200;
    keyCommands_.clear();
    lineNumber_ = 0;
    errors_ = 0;
    active_ = true;
    line_.clear();
    pos_ = 0;
    // Every field that holds pool addresses goes back to its built-in value, so that no field
    // still points into the pool of the previous compilation.
    static constexpr ConfigArea::Bytes kStart = startBlockBytes();
    // Number, flag and byte array fields are not reset: one that the new text does not set keeps
    // what the area held before. For the pointer types maskOrSize is the field's size in bytes.
    for (const KeywordInfo& info : kKeywords) {
        if (!isPointerType(info.type)) continue;
        const std::size_t o = offsetOfAddress(info.address);
        std::copy_n(kStart.begin() + static_cast<std::ptrdiff_t>(o), info.maskOrSize,
                    area_.bytes().begin() + static_cast<std::ptrdiff_t>(o));
    }
}

std::optional<int> ConfigCompiler::compileConfiguration(const std::string& path, int machine) {
    // Opened in binary because compileText drops the carriage returns itself. An empty result
    // means the file could not be opened and the area is untouched; 0 means that no errors were
    // found.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out_ << "CFG file open error\n";
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return compileText(text, machine);
}

int ConfigCompiler::compileText(std::string_view text, int machine) {
    // The text is read in text mode: a carriage return before a line feed is dropped.
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        plain += text[i];
    }
    text_ = plain;
    textPos_ = 0;
    resetState(machine);

    while (readConfigLine() == 0) {
        const std::size_t eq = line_.find('=');
        // Lines without '=' are passed over silently. That includes the remaining rows of a block
        // given up after a syntax error; rows with an '=' are then read as statements here.
        if (eq == std::string::npos) continue;
        std::string name = line_.substr(0, eq);
        std::erase(name, ' ');
        pos_ = eq + 1;
        const auto k = findKeyword(name);
        if (!k) {
            warning(name);
            continue;
        }
        compileStatement(*k);
    }
    finishPool();
    text_ = {};
    return errors_;
}

void ConfigCompiler::finishPool() {
    // Runs after the last line so that the rows lie together, with no other table between them.
    // The address is stored even when there are no key commands. If the pool runs full, the error
    // counts and the remaining rows are left out.
    area_.setWordAtOffset(kOffsetKeyCommands, tableFront_);
    for (const KeyCommand& kc : keyCommands_) {
        const std::uint16_t a = allocTable(kKeyCommandSize);
        if (a == 0) break;
        area_.setWordAt(a, kc.flags);
        area_.setWordAt(static_cast<std::uint16_t>(a + 2), kc.command);
    }
}

void ConfigCompiler::compileStatement(Keyword k) {
    const KeywordInfo& info = keywordInfo(k);
    switch (info.type) {
        case KeywordType::Number: area_.setNumber(k, parseNumber()); break;
        // A missing value parses as FFFFh and therefore switches the flag on.
        case KeywordType::Flag: area_.setFlag(k, parseNumber() != 0); break;
        case KeywordType::String:
            skipBlanks();
            area_.setPointer(k, internString(rest()));
            break;
        case KeywordType::LabelLine: compileLabelLine(k); break;
        case KeywordType::Macro: {
            const std::size_t n = compileMacro();
            std::uint16_t a = 0;
            if (n > 0) a = allocString(macroBytes(n).data(), n * 2);
            area_.setPointer(k, a);
            break;
        }
        case KeywordType::ExtensionList: compileExtensionList(k); break;
        default: compileBlock(k); break;
    }
}

}  // namespace vx

namespace vx {

std::vector<std::uint8_t> ConfigCompiler::macroBytes(std::size_t words) const {
    std::vector<std::uint8_t> b;
    b.reserve(words * 2);
    for (std::size_t i = 0; i < words && i < macro_.size(); ++i) {
        b.push_back(static_cast<std::uint8_t>(macro_[i] & 0xFF));
        b.push_back(static_cast<std::uint8_t>(macro_[i] >> 8));
    }
    return b;
}

void ConfigCompiler::compileLabelLine(Keyword k) {
    std::string text;
    while (cur() != '\0') {
        if (cur() != '%') {
            text += line_[pos_++];
            continue;
        }
        ++pos_;
        const std::uint16_t n = parseNumber();
        // The escape is stored as two bytes, 01h and the number: %5% gives 01h 05h. A number whose
        // low byte is 0 ends the stored text after the 01h, because internString cuts at the first
        // NUL.
        text += '\x01';
        text += static_cast<char>(n & 0xFF);
        // Skip through the closing '%'; without one the escape ends with the line.
        while (cur() != '\0' && cur() != '%') ++pos_;
        if (cur() == '%') ++pos_;
    }
    area_.setPointer(k, internString(text));
}

void ConfigCompiler::compileExtensionList(Keyword k) {
    skipBlanks();
    const std::uint8_t nul = 0;
    // The list is built backwards: an empty string goes in first as the end mark and each item
    // lands in front of the one before. For a,b the pool holds B, A and the empty string in that
    // order, and the field ends up pointing at B. internString would break this, since it may
    // return an address elsewhere.
    allocString(&nul, 1);
    for (;;) {
        const std::size_t from = pos_;
        while (cur() != '\0' && cur() != ' ' && !isControl(cur()) && cur() != ',') ++pos_;
        std::string item = patternText(std::string_view(line_).substr(std::min(from, line_.size()), pos_ - from));
        std::vector<std::uint8_t> bytes(item.begin(), item.end());
        bytes.push_back(0);
        area_.setPointer(k, allocString(bytes.data(), bytes.size()));
        skipBlanks();
        if (cur() != ',') break;
        ++pos_;
    }
}

void ConfigCompiler::compileBlock(Keyword k) {
    const KeywordInfo& info = keywordInfo(k);
    const bool tableBlock = info.type == KeywordType::AssocTable || info.type == KeywordType::MenuTable ||
                            info.type == KeywordType::Keymap || info.type == KeywordType::MacroList;
    // The address is taken before the first row, and the rows must follow it without gaps. That
    // holds because row code puts its strings at the other end of the pool and leaves the key
    // command table to finishPool.
    if (tableBlock) area_.setPointer(k, tableFront_);
    std::size_t next = 0;        // next element of a fixed field
    bool overfull = false;       // a fixed field had more rows than elements (reported once)
    auto full = [&](std::size_t elements) {
        if (next < elements) return false;
        if (!overfull) error("Buffer over flow");
        overfull = true;
        return true;
    };
    while (readConfigLine() == 0) {
        skipBlanks();
        if (cur() == '}') {
            if (info.type == KeywordType::Keymap) {
                const std::uint16_t a = allocTable(kKeymapPairSize);
                if (a != 0) {
                    area_.setWordAt(a, 0);
                    area_.setWordAt(static_cast<std::uint16_t>(a + 2), 0);
                }
            }
            return;
        }
        switch (info.type) {
            case KeywordType::StringArray: {
                if (full(info.maskOrSize / 2u)) break;
                // Each line read takes an element, even an empty one, which stores the shared
                // empty string, so the line's position in the block decides the element.
                area_.setWordAt(static_cast<std::uint16_t>(info.address + 2 * next++), internString(rest()));
                break;
            }
            case KeywordType::AssocTable:
                if (!compileAssocRow()) return;
                break;
            case KeywordType::MenuTable:
                if (!compileMenuRow(k, next, false)) return;
                break;
            case KeywordType::ChoiceArray:
                if (cur() != '\0' && full(info.maskOrSize / kMenuEntrySize)) break;
                if (!compileMenuRow(k, next, true)) return;
                break;
            case KeywordType::Keymap:
                if (!compileKeymapRow()) return;
                break;
            case KeywordType::ByteArray:
                if (!compileByteRow(k, next)) return;
                break;
            case KeywordType::MacroList: {
                const std::size_t n = compileMacro();
                std::uint16_t a = 0;
                if (n > 0) a = allocString(macroBytes(n).data(), n * 2);
                // The slot is taken even when the macro failed and then holds 0, so the macros
                // after it keep their index.
                const std::uint16_t slot = allocTable(2);
                if (slot != 0) area_.setWordAt(slot, a);
                break;
            }
            default: break;
        }
    }
}

bool ConfigCompiler::compileAssocRow() {
    const std::int32_t flags = parseFlags();
    if (flags == -2) return true;  // empty row
    skipBlanks();
    if (cur() != ',') {
        error("Syntax error");
        return false;
    }
    ++pos_;
    // No blanks are skipped here, so the pattern has to follow the ',' directly.
    const std::size_t from = pos_;
    while (cur() != '\0' && cur() != ' ' && !isControl(cur()) && cur() != ',') ++pos_;
    const std::string pattern = patternText(std::string_view(line_).substr(std::min(from, line_.size()), pos_ - from));
    skipBlanks();
    if (cur() != ',') {
        error("Syntax error");
        return false;
    }
    ++pos_;
    const std::uint16_t patternAddress = internString(pattern);
    const std::uint16_t commandAddress = internString(rest());
    const std::uint16_t a = allocTable(kAssocEntrySize);
    if (a != 0) {
        area_.setWordAt(a, static_cast<std::uint16_t>(flags));
        area_.setWordAt(static_cast<std::uint16_t>(a + 2), patternAddress);
        area_.setWordAt(static_cast<std::uint16_t>(a + 4), commandAddress);
    }
    return true;
}

// Parses key, title, flags and command, in that order. Returning false makes compileBlock give up
// the block; an empty row or a full pool returns true, so the following rows are still read. With
// choice set, the entry goes into the fixed field instead of the pool, and the caller must have
// checked that slot is in range.
bool ConfigCompiler::compileMenuRow(Keyword k, std::size_t& slot, bool choice) {
    std::int32_t key = parseKey();
    if (key == -1) return true;  // empty row
    if (key == -2) key = 0;      // a row that begins with ','
    skipBlanks();
    if (cur() != ',') {
        error("Syntax error");
        return false;
    }
    ++pos_;
    const std::size_t from = pos_;
    while (cur() != '\0' && cur() != ',') ++pos_;
    const std::string_view title = std::string_view(line_).substr(std::min(from, line_.size()), pos_ - from);
    if (cur() != ',') {
        error("Syntax error");
        return false;
    }
    ++pos_;
    const std::int32_t flags = parseFlags();
    skipBlanks();
    if (flags == -2 || cur() != ',') {
        error("Syntax error");
        return false;
    }
    ++pos_;
    const std::string titleText(title);
    const std::uint16_t titleAddress = internString(titleText);
    const std::uint16_t commandAddress = internString(rest());
    std::uint16_t a;
    if (choice) {
        a = static_cast<std::uint16_t>(keywordInfo(k).address + slot++ * kMenuEntrySize);
    } else {
        a = allocTable(kMenuEntrySize);
        if (a == 0) return true;
    }
    area_.setWordAt(a, static_cast<std::uint16_t>(key));
    area_.setWordAt(static_cast<std::uint16_t>(a + 2), titleAddress);
    area_.setWordAt(static_cast<std::uint16_t>(a + 4), static_cast<std::uint16_t>(flags));
    area_.setWordAt(static_cast<std::uint16_t>(a + 6), commandAddress);
    return true;
}

// A row is either key,flags,command or key=macro. The first form gets the next command code as its
// value, the second a single key or a marked pool address.
bool ConfigCompiler::compileKeymapRow() {
    const std::int32_t key = parseKey();
    if (key < 0 || key >= 0x8000) return true;  // empty row, ',' first, or a keyword name
    skipBlanks();
    std::uint16_t value;
    if (cur() == ',') {
        ++pos_;
        if (keyCommands_.size() >= kMaxKeyCommands) {
            // Only 256 key commands are addressable (0200h-02FFh); a further one is refused.
            error("Buffer over flow");
            return true;
        }
        const std::int32_t flags = parseFlags();
        skipBlanks();
        if (flags == -2 || cur() != ',') {
            error("Syntax error");
            return false;
        }
        ++pos_;
        value = keyCommandCounter_++;
        keyCommands_.push_back({static_cast<std::uint16_t>(flags), internString(rest())});
    } else if (cur() == '=') {
        ++pos_;
        const std::size_t n = compileMacro();
        if (n == 0) return true;  // the error has been reported; the pair is dropped
        // Length 2 is a single key and the closing 0, since the shortest operation already takes
        // two words; it needs no pool space and is stored as the value itself. A longer macro
        // placed at 5000h gives the value D000h.
        if (n > 2) {
            const std::uint16_t a = allocString(macroBytes(n).data(), n * 2);
            if (a == 0) return true;
            value = static_cast<std::uint16_t>(0x8000 + a);
        } else {
            value = macro_[0];
        }
    } else {
        error("Syntax error");
        return false;
    }
    const std::uint16_t a = allocTable(kKeymapPairSize);
    if (a != 0) {
        area_.setWordAt(a, static_cast<std::uint16_t>(key));
        area_.setWordAt(static_cast<std::uint16_t>(a + 2), value);
    }
    return true;
}

// The counter next belongs to the whole block, so a field can be spread over several rows: 1,2
// followed by 3 fills bytes 0, 1 and 2. Only the low byte of each number is stored.
bool ConfigCompiler::compileByteRow(Keyword k, std::size_t& next) {
    const KeywordInfo& info = keywordInfo(k);
    std::uint16_t v = parseNumber();
    if ((v & 0xFF) == 0xFF) return true;  // empty row, no number, or FFh: skipped
    bool reported = false;
    for (;;) {
        if (next < info.maskOrSize) {
            area_.setByteAt(static_cast<std::uint16_t>(info.address + next), static_cast<std::uint8_t>(v));
        } else if (!reported) {
            // More numbers than the field has bytes: refused rather than written past the field.
            error("Buffer over flow");
            reported = true;
        }
        ++next;
        skipBlanks();
        if (cur() != ',') return true;
        ++pos_;
        v = parseNumber();
        // After a ',' a number is required. FFh looks the same as a missing one, so it is refused
        // here, while at the start of a row it just skips the row.
        if ((v & 0xFF) == 0xFF) {
            error("Syntax error");
            return false;
        }
    }
}

}  // namespace vx
