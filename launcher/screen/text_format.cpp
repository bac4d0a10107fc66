#include "launcher/screen/text_format.h"

namespace vx {

namespace {

// Reads the arguments from left to right; past the last one every read gives 0 or "".
class ArgReader {
public:
    explicit ArgReader(std::span<const FormatArg> args) : args_(args) {}

    std::uint16_t word() { return next().word(); }
    std::uint32_t dword() {
        const std::uint32_t low = word();
        const std::uint32_t high = word();
        return low | (high << 16);
    }
    const char* text() { return next().text(); }

private:
    FormatArg next() { return index_ < args_.size() ? args_[index_++] : FormatArg(); }

    std::span<const FormatArg> args_;
    std::size_t index_ = 0;
};

// Writes `value` in `base` right-aligned in a field of `width` characters padded with `pad`.
// Digits come from the least significant end; once the field is full the rest is dropped. With
// `grouped` a "," goes before every digit that follows a group of three. Width 0 makes the field
// as wide as the number.
void putNumber(TextCursor& out, std::uint32_t value, unsigned base, std::uint8_t width, char pad,
               bool grouped) {
    // 32 binary digits is the longest form; grouped decimal needs 10 digits and 3 commas.
    char digits[40];
    std::size_t n = 0;
    unsigned inGroup = 0;
    do {
        if (grouped && inGroup == 3) {
            digits[n++] = ',';
            inGroup = 0;
        }
        const unsigned d = value % base;
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
        ++inGroup;
        value /= base;
    } while (value != 0 && n < sizeof digits);

    const std::size_t field = width == 0 ? n : width;
    const std::size_t shown = n < field ? n : field;
    for (std::size_t i = shown; i < field; ++i) out.put(pad);
    for (std::size_t i = shown; i > 0; --i) out.put(digits[i - 1]);
}

void putString(TextCursor& out, const char* text, std::uint8_t width, char pad) {
    if (width == 0) {
        while (*text != '\0') out.put(*text++);
        return;
    }
    std::size_t i = 0;
    for (; i < width && text[i] != '\0'; ++i) out.put(text[i]);
    for (; i < width; ++i) out.put(pad);
}

// Two digits of a value: tens and units. Values of 100 and more (years from 2080 on, shown as
// year + 80) keep only their last two digits.
void putTwoDigits(TextCursor& out, unsigned value, char leadingZero) {
    const unsigned tens = (value / 10) % 10;
    out.put(tens == 0 ? leadingZero : static_cast<char>('0' + tens));
    out.put(static_cast<char>('0' + value % 10));
}

}  // namespace

std::size_t formatText(std::span<char> out, const char* format, std::span<const FormatArg> args) {
    if (out.empty()) return 0;
    // One byte stays free for the terminating 00h.
    TextCursor cur(out.data(), out.data() + out.size() - 1);
    ArgReader arg(args);
    const char* f = format ? format : "";

    while (*f != '\0') {
        if (*f != '%') {
            cur.put(*f++);
            continue;
        }
        ++f;
        char c = *f;
        std::uint8_t width = 0;
        char pad = ' ';
        if (c == '*') {
            width = static_cast<std::uint8_t>(arg.word() & 0xFFu);
            c = *++f;
        } else {
            if (static_cast<unsigned char>(c) < '0') {
                // "%%", "% ", "%-": the byte itself. A "%" at the very end stops the text.
                if (c == '\0') break;
                cur.put(c);
                ++f;
                continue;
            }
            if (c == '0') {
                pad = '0';
                c = *++f;
            }
            while (c >= '0' && c <= '9') {
                width = static_cast<std::uint8_t>(width * 10 + (c - '0'));
                c = *++f;
            }
        }
        bool isLong = false;
        if (c == 'l') {
            isLong = true;
            c = *++f;
        }
        if (c == '\0') break;  // a directive cut off by the end of the format
        ++f;

        if (!isLong && c == 's') {
            putString(cur, arg.text(), width, pad);
        } else if (!isLong && c == 'c') {
            cur.put(static_cast<char>(arg.word() & 0xFFu));
        } else {
            const std::uint32_t value = isLong ? arg.dword() : arg.word();
            switch (c) {
                case 'd': putNumber(cur, value, 10, width, pad, false); break;
                case 'x': putNumber(cur, value, 16, width, pad, false); break;
                case 'p': putNumber(cur, value, 10, width, ' ', true); break;
                default: putNumber(cur, value, 2, width, pad, false); break;
            }
        }
    }
    *cur.pos() = '\0';
    return static_cast<std::size_t>(cur.pos() - out.data());
}

TextCursor formatDate(TextCursor out, std::uint16_t date) {
    putTwoDigits(out, ((date >> 9) & 0x7Fu) + 80u, '0');
    out.put('-');
    putTwoDigits(out, (date >> 5) & 0x0Fu, '0');
    out.put('-');
    putTwoDigits(out, date & 0x1Fu, '0');
    return out;
}

TextCursor formatTime(TextCursor out, std::uint16_t time) {
    putTwoDigits(out, (time >> 11) & 0x1Fu, ' ');
    out.put(':');
    putTwoDigits(out, (time >> 5) & 0x3Fu, '0');
    out.put(':');
    putTwoDigits(out, (time & 0x1Fu) * 2u, '0');
    return out;
}

TextCursor formatBcdPair(TextCursor out, std::uint8_t bcd) {
    out.put(static_cast<char>('0' + (bcd >> 4)));
    out.put(static_cast<char>('0' + (bcd & 0x0F)));
    return out;
}

TextCursor formatDecimal(TextCursor out, std::uint32_t value, std::uint8_t width) {
    putNumber(out, value, 10, width, ' ', false);
    return out;
}

TextCursor formatGrouped(TextCursor out, std::uint32_t value, std::uint8_t width) {
    putNumber(out, value, 10, width, ' ', true);
    return out;
}

}  // namespace vx
