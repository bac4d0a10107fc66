/*
 * Holds the configuration as one fixed block of bytes and finds everything in it by 16-bit
 * address. ConfigArea turns an address into an offset after a range check; keywords lead to an
 * address plus a mask or size. The table classes are views: they keep a pointer to the area and a
 * start address, and most of them measure their table once in the constructor. The area must
 * therefore outlive its views, and a view must be rebuilt after a change to its table's length.
 * Reads outside the block give 0 or an empty string.
 */
#include "config/config_area.h"

#include <algorithm>

#include "config/start_block.h"

namespace vx {

// The position in kKeywords is cast to the enum, so both must keep the same order. The match is
// exact, including case.
std::optional<Keyword> findKeyword(std::string_view name) {
    for (std::size_t i = 0; i < kKeywords.size(); ++i) {
        if (kKeywords[i].name == name) return static_cast<Keyword>(i);
    }
    return std::nullopt;
}

// ---- ConfigArea -------------------------------------------------------------------------------

ConfigArea::ConfigArea(std::span<const std::uint8_t> bytes) : bytes_{} {
    // Shorter input leaves the rest of the block zero; longer input is cut off at the block's
    // size.
    std::copy_n(bytes.begin(), std::min(bytes.size(), bytes_.size()), bytes_.begin());
}

ConfigArea ConfigArea::start() { return ConfigArea(startBlockBytes()); }

// Accepts a block only if the signature text is followed by a zero byte and the stored pool size
// equals kPoolSize.
bool ConfigArea::hasSignature() const {
    for (std::size_t i = 0; i < kSignature.size(); ++i) {
        if (bytes_[i] != static_cast<std::uint8_t>(kSignature[i])) return false;
    }
    return bytes_[kSignature.size()] == 0 && wordAtOffset(kOffsetPoolSize) == kPoolSize;
}

// Words are stored low byte first: bytes 34 12 read as 0x1234. An offset whose second byte would
// lie past the end reads as 0.
std::uint16_t ConfigArea::wordAtOffset(std::size_t offset) const {
    if (offset + 2 > bytes_.size()) return 0;
    return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

void ConfigArea::setWordAtOffset(std::size_t offset, std::uint16_t value) {
    if (offset + 2 > bytes_.size()) return;
    bytes_[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A 0 can be a stored zero or an address outside the block; the setters tell the two apart by
// returning false.
std::uint8_t ConfigArea::byteAt(std::uint16_t address) const {
    return addressInBlock(address) ? bytes_[offsetOfAddress(address)] : 0;
}

std::uint16_t ConfigArea::wordAt(std::uint16_t address) const {
    return addressInBlock(address, 2) ? wordAtOffset(offsetOfAddress(address)) : 0;
}

bool ConfigArea::setByteAt(std::uint16_t address, std::uint8_t value) {
    if (!addressInBlock(address)) return false;
    bytes_[offsetOfAddress(address)] = value;
    return true;
}

bool ConfigArea::setWordAt(std::uint16_t address, std::uint16_t value) {
    if (!addressInBlock(address, 2)) return false;
    setWordAtOffset(offsetOfAddress(address), value);
    return true;
}

// Address 0 stands for no string. The text runs to the next zero byte or the end of the block, and
// the result points into the block, so later writes show through it.
std::string_view ConfigArea::stringAt(std::uint16_t address) const {
    if (address == 0 || !addressInBlock(address)) return {};
    const std::size_t from = offsetOfAddress(address);
    std::size_t to = from;
    while (to < bytes_.size() && bytes_[to] != 0) ++to;
    return {reinterpret_cast<const char*>(bytes_.data() + from), to - from};
}

std::uint16_t ConfigArea::number(Keyword k) const { return wordAt(keywordInfo(k).address); }

void ConfigArea::setNumber(Keyword k, std::uint16_t value) { setWordAt(keywordInfo(k).address, value); }

// With a mask of several bits, one set bit is enough for true.
bool ConfigArea::flag(Keyword k) const {
    const KeywordInfo& info = keywordInfo(k);
    return (wordAt(info.address) & info.maskOrSize) != 0;
}

// Changes only the bits of the mask, as flags can share a word: 0x0005 with mask 0x0004 switched
// off becomes 0x0001.
void ConfigArea::setFlag(Keyword k, bool on) {
    const KeywordInfo& info = keywordInfo(k);
    const std::uint16_t w = wordAt(info.address);
    setWordAt(info.address, static_cast<std::uint16_t>(on ? (w | info.maskOrSize) : (w & ~info.maskOrSize)));
}

void ConfigArea::toggleFlag(Keyword k) {
    const KeywordInfo& info = keywordInfo(k);
    setWordAt(info.address, static_cast<std::uint16_t>(wordAt(info.address) ^ info.maskOrSize));
}

std::span<const std::uint8_t> ConfigArea::byteArray(Keyword k) const {
    const KeywordInfo& info = keywordInfo(k);
    return std::span<const std::uint8_t>(bytes_).subspan(offsetOfAddress(info.address), info.maskOrSize);
}

// Writes through this span change the block directly. Here maskOrSize is a length in bytes.
std::span<std::uint8_t> ConfigArea::byteArray(Keyword k) {
    const KeywordInfo& info = keywordInfo(k);
    return std::span<std::uint8_t>(bytes_).subspan(offsetOfAddress(info.address), info.maskOrSize);
}

// The array holds two-byte string addresses and its size is in bytes: size 8 means 4 elements, and
// element 3 has its address at offset 6.
std::string_view ConfigArea::stringElement(Keyword k, std::size_t i) const {
    const KeywordInfo& info = keywordInfo(k);
    if (i >= info.maskOrSize / 2u) return {};
    return stringAt(wordAt(static_cast<std::uint16_t>(info.address + 2 * i)));
}

ChoiceArray ConfigArea::choiceArray(Keyword k) const {
    const KeywordInfo& info = keywordInfo(k);
    return ChoiceArray(*this, info.address, info.maskOrSize / kMenuEntrySize);
}

// ---- Table views ------------------------------------------------------------------------------

namespace {

std::uint16_t advance(std::uint16_t address, std::size_t bytes) {
    return static_cast<std::uint16_t>(address + bytes);
}

MenuEntry readMenuEntry(const ConfigArea& a, std::uint16_t at) {
    return {a.wordAt(at), a.wordAt(advance(at, 2)), a.wordAt(advance(at, 4)), a.wordAt(advance(at, 6))};
}

}  // namespace

// Walks entry by entry to the one whose string is empty. That closing entry is counted, unlike in
// Menu; closed_ stays false if the block ends first.
AssocTable::AssocTable(const ConfigArea& area, std::uint16_t address) : area_(&area), address_(address) {
    if (address == 0) return;
    for (std::size_t at = address; addressInBlock(static_cast<std::uint16_t>(at), kAssocEntrySize) && at < kAreaEnd;
         at += kAssocEntrySize) {
        ++count_;
        if (area.stringAt(area.wordAt(static_cast<std::uint16_t>(at + 2))).empty()) {
            closed_ = true;
            break;
        }
    }
}

AssocEntry AssocTable::operator[](std::size_t i) const {
    if (i >= count_) return {0, 0, 0};
    const auto at = advance(address_, i * kAssocEntrySize);
    return {area_->wordAt(at), area_->wordAt(advance(at, 2)), area_->wordAt(advance(at, 4))};
}

// The menu ends at an entry whose first word is 0, which is not counted. The position is kept
// wider than 16 bits so that it cannot wrap round to the start.
Menu::Menu(const ConfigArea& area, std::uint16_t address) : area_(&area), address_(address) {
    if (address == 0) return;
    for (std::size_t at = address; at < kAreaEnd && addressInBlock(static_cast<std::uint16_t>(at), kMenuEntrySize);
         at += kMenuEntrySize) {
        if (area.wordAt(static_cast<std::uint16_t>(at)) == 0) {
            closed_ = true;
            break;
        }
        ++count_;
    }
}

MenuEntry Menu::operator[](std::size_t i) const {
    if (i >= count_) return {0, 0, 0, 0};
    return readMenuEntry(*area_, advance(address_, i * kMenuEntrySize));
}

// Menus lie back to back, so the next one starts after the closing entry: with 3 entries, 4 entry
// sizes on. Without a closing entry the end is unknown and the answer is 0.
std::uint16_t Menu::next() const {
    if (!closed_) return 0;
    const std::size_t at = std::size_t{address_} + (count_ + 1) * kMenuEntrySize;
    return at < kAreaEnd ? static_cast<std::uint16_t>(at) : 0;
}

// Steps over n menus one by one. If the chain ends early, the address is 0 and the result is an
// empty menu.
Menu MenuTable::menu(std::size_t n) const {
    std::uint16_t at = address_;
    for (std::size_t i = 0; i < n && at != 0; ++i) at = Menu(*area_, at).next();
    return Menu(*area_, at);
}

ChoiceArray::ChoiceArray(const ConfigArea& area, std::uint16_t address, std::size_t slots)
    : area_(&area), address_(address), slots_(slots) {
    while (count_ < slots_ && area.wordAt(advance(address_, count_ * kMenuEntrySize)) != 0) ++count_;
}

// The limit is the number of slots, not the count of used ones, so free slots can be read as well.
MenuEntry ChoiceArray::operator[](std::size_t i) const {
    if (i >= slots_) return {0, 0, 0, 0};
    return readMenuEntry(*area_, advance(address_, i * kMenuEntrySize));
}

// A pair with key 0 ends the map, so key 0 cannot be assigned.
Keymap::Keymap(const ConfigArea& area, std::uint16_t address) : area_(&area), address_(address) {
    if (address == 0) return;
    for (std::size_t at = address; at < kAreaEnd && addressInBlock(static_cast<std::uint16_t>(at), kKeymapPairSize);
         at += kKeymapPairSize) {
        if (area.wordAt(static_cast<std::uint16_t>(at)) == 0) break;
        ++count_;
    }
}

KeymapPair Keymap::operator[](std::size_t i) const {
    if (i >= count_) return {0, 0};
    const auto at = advance(address_, i * kKeymapPairSize);
    return {area_->wordAt(at), area_->wordAt(advance(at, 2))};
}

// If a key occurs twice, the first pair wins.
std::optional<std::uint16_t> Keymap::find(KeyCode key) const {
    for (std::size_t i = 0; i < count_; ++i) {
        const KeymapPair p = (*this)[i];
        if (p.key == key) return p.value;
    }
    return std::nullopt;
}

std::optional<KeyCommand> KeyCommandTable::entry(std::size_t n) const {
    if (address_ == 0) return std::nullopt;
    const std::size_t at = std::size_t{address_} + n * kKeyCommandSize;
    // The test against kAreaEnd comes before the cast, since a large n would otherwise be cut to
    // 16 bits and could land on a valid address.
    if (at >= kAreaEnd || !addressInBlock(static_cast<std::uint16_t>(at), kKeyCommandSize)) return std::nullopt;
    return KeyCommand{area_->wordAt(static_cast<std::uint16_t>(at)), area_->wordAt(static_cast<std::uint16_t>(at + 2))};
}

MacroCode MacroList::macro(std::size_t n) const {
    if (address_ == 0) return MacroCode(0);
    const std::size_t at = std::size_t{address_} + n * 2;
    if (at >= kAreaEnd || !addressInBlock(static_cast<std::uint16_t>(at), 2)) return MacroCode(0);
    return MacroCode(area_->wordAt(static_cast<std::uint16_t>(at)));
}

// The strings follow one another, each with its zero byte, and an empty one ends the list: C, 0,
// TXT, 0, 0 counts as two, the second at offset 2.
ExtensionList::ExtensionList(const ConfigArea& area, std::uint16_t address) : area_(&area), address_(address) {
    if (address == 0) return;
    std::size_t at = address;
    while (at < kAreaEnd && addressInBlock(static_cast<std::uint16_t>(at))) {
        const std::string_view s = area.stringAt(static_cast<std::uint16_t>(at));
        if (s.empty()) break;
        ++count_;
        at += s.size() + 1;
    }
}

// The strings differ in length, so reaching element i means walking over all those before it.
std::string_view ExtensionList::operator[](std::size_t i) const {
    std::size_t at = address_;
    for (std::size_t k = 0; k < count_; ++k) {
        const std::string_view s = area_->stringAt(static_cast<std::uint16_t>(at));
        if (k == i) return s;
        at += s.size() + 1;
    }
    return {};
}

bool ExtensionList::contains(std::string_view name) const {
    for (std::size_t i = 0; i < count_; ++i) {
        if ((*this)[i] == name) return true;
    }
    return false;
}

}  // namespace vx
