/*
 * Turns arbitrary text into one /bin/sh word and reads such a word back. needsShellQuote lets text
 * made of plain bytes through unchanged; shellQuote splits the rest into single-quoted runs,
 * double-quoted apostrophes and printf substitutions. readShellWord undoes these forms, so the
 * writer, the reader and the two printf constants have to change together.
 */
#include "launcher/launch/shell_quote.h"

#include <cstdint>

namespace vx {

namespace {

bool isPlainByte(std::uint8_t b) {
    if (b >= 0x80) return true;
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
    switch (b) {
    case '_': case '-': case '.': case '/': case ',': case ':': case '@': case '%': case '+':
        return true;
    default:
        return false;
    }
}

// Bytes that may stand inside single quotes as they are.
bool fitsSingleQuotes(std::uint8_t b) { return b != '\'' && (b >= 0x20 || b == '\n' || b == '\t') && b != 0x7F; }

// Begins with the double quote, which readShellWord has already consumed by the time it looks for
// the rest of this text.
constexpr std::string_view kPrintfOpen = "\"$(printf '\\";
constexpr std::string_view kPrintfClose = "')\"";

}  // namespace

bool needsShellQuote(std::string_view text) {
    if (text.empty()) return true;
    if (text[0] == '~') return true;
    for (const char c : text)
        if (!isPlainByte(static_cast<std::uint8_t>(c))) return true;
    return false;
}

std::string shellQuote(std::string_view text) {
    if (!needsShellQuote(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    bool open = false;  // inside single quotes
    for (const char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        if (fitsSingleQuotes(b)) {
            if (!open) out.push_back('\'');
            open = true;
            out.push_back(c);
            continue;
        }
        // The text it's becomes 'it'"'"'s': the open run is closed, the apostrophe stands in
        // double quotes, and the next byte opens a new run.
        if (open) out.push_back('\'');
        open = false;
        if (b == '\'') {
            out += "\"'\"";
        } else {
            out += kPrintfOpen;
            // Three octal digits, high bits first: carriage return (0Dh) gives 0, 1, 5 and so
            // \015.
            out.push_back(static_cast<char>('0' + (b >> 6)));
            out.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
            out.push_back(static_cast<char>('0' + (b & 7)));
            out += kPrintfClose;
        }
    }
    if (open) out.push_back('\'');
    // Empty text gets here with nothing written; without the two quotes the word would vanish from
    // the command.
    if (out.empty()) out = "''";
    return out;
}

// pos is written back only on success, so after a failure the caller finds it unmoved. Adjacent
// quoted and plain parts join into one word until a blank or control byte outside quotes ends it.
std::optional<std::string> readShellWord(std::string_view line, std::size_t& pos) {
    std::size_t i = pos;
    while (i < line.size() && static_cast<std::uint8_t>(line[i]) <= ' ') ++i;
    if (i >= line.size()) return std::nullopt;
    std::string word;
    while (i < line.size()) {
        const auto b = static_cast<std::uint8_t>(line[i]);
        if (b <= ' ') break;
        if (b == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            word.append(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (b == '"') {
            ++i;
            while (true) {
                if (i >= line.size()) return std::nullopt;
                if (line[i] == '"') {
                    ++i;
                    break;
                }
                if (line.substr(i).starts_with("$(printf '\\")) {
                    const std::size_t d = i + kPrintfOpen.size() - 1;  // the first digit
                    if (d + 5 > line.size()) return std::nullopt;
                    int value = 0;
                    for (std::size_t k = 0; k < 3; ++k) {
                        const char digit = line[d + k];
                        if (digit < '0' || digit > '7') return std::nullopt;
                        value = value * 8 + (digit - '0');
                    }
                    // Three octal digits can reach 777 (511), which no byte holds. The closing
                    // double quote is left for the next turn of the loop.
                    if (value > 0xFF || line.substr(d + 3, 2) != "')") return std::nullopt;
                    word.push_back(static_cast<char>(value));
                    i = d + 5;
                    continue;
                }
                const char c = line[i];
                if (c == '$' || c == '`' || c == '\\') return std::nullopt;
                word.push_back(c);
                ++i;
            }
        } else {
            word.push_back(line[i]);
            ++i;
        }
    }
    pos = i;
    return word;
}

}  // namespace vx
