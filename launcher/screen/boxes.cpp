#include "launcher/screen/boxes.h"

#include <algorithm>
#include <array>
#include <string>

namespace vx {

namespace {

constexpr std::string_view kErrorTitle = " Error ";
constexpr std::array<std::string_view, 2> kYesNo = {"Yes", "No"};
constexpr std::array<std::string_view, 3> kYesNoAll = {"Yes", "No", "All"};

bool isLead(std::uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }

// The longest prefix of text of at most room bytes that ends on a whole character.
std::string_view cutWhole(std::string_view text, int room) {
    if (room <= 0) return {};
    std::size_t n = 0;
    while (n < text.size()) {
        const std::size_t len = isLead(static_cast<std::uint8_t>(text[n])) ? 2 : 1;
        if (n + len > static_cast<std::size_t>(room) || n + len > text.size()) break;
        n += len;
    }
    return text.substr(0, n);
}

// Texts end at their first zero, as the config area stores them.
std::string_view untilZero(std::string_view text) {
    const auto z = text.find('\0');
    return z == std::string_view::npos ? text : text.substr(0, z);
}

std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

int messageRow(const ConfigArea& cfg) {
    return static_cast<int>(cfg.T_height()) - static_cast<int>(cfg.X_sysl()) - (cfg.X_func() ? 1 : 0);
}

Boxes::Boxes(LauncherState& state, TextScreen& screen, KeySource& keys)
    : state_(state), screen_(screen), keys_(keys) {}

void Boxes::messageBox(std::string_view text, bool error) {
    const ConfigArea& cfg = state_.config;
    const int width = static_cast<int>(cfg.T_width());
    // A text too long for the screen is cut so that the frame stays on it.
    text = cutWhole(untilZero(text), width - 4);
    // The title must lie on the top edge between the corners: a shorter text gets a wider box, so
    // that nothing is drawn outside the region the box saved.
    const int titleRoom = static_cast<int>(kErrorTitle.size()) - 1;
    const int len = error ? std::max(static_cast<int>(text.size()), titleRoom) : static_cast<int>(text.size());
    const int x = (width - len) / 2;
    const int y = messageRow(cfg) / 2;

    screen_.openBox(x - 2, y - 1, x + len + 1, y + 1, low(cfg.C_winbox()));
    if (error) screen_.putText(x, y - 1, low(cfg.C_err()), kErrorTitle);
    screen_.putText(x, y, low(cfg.C_mes()), text);
    screen_.beep();
    (void)keys_.getKey();
    screen_.restoreRect();
}

int Boxes::chooseBox(std::string_view prompt, std::span<const std::string_view> choices, int initial) {
    const ConfigArea& cfg = state_.config;
    std::size_t count = 0;
    while (count < choices.size() && !untilZero(choices[count]).empty()) ++count;
    if (count == 0) return -1;

    const int width = static_cast<int>(cfg.T_width());
    const int room = width - 4;
    const int n = static_cast<int>(count);
    int w = static_cast<int>(untilZero(choices[0]).size()) + 1;
    // Too wide for the screen: the prompt gives way first, then the items.
    const bool squeezed = n * w > room;
    if (squeezed) w = std::max(1, room / n);
    prompt = cutWhole(untilZero(prompt), room - n * w);
    const int p = static_cast<int>(prompt.size());
    const int total = p + n * w;
    const int x = (width - total) / 2;
    const int y = messageRow(cfg) / 2;
    const auto menu = cfg.C_menu();
    const std::uint8_t normal = menu.size() > 0 ? menu[0] : 0x07;
    const std::uint8_t promptColour = menu.size() > 1 ? menu[1] : 0x07;
    const std::uint8_t selected = menu.size() > 2 ? menu[2] : 0x70;

    screen_.openBox(x - 2, y - 2, x + total + 1, y + 1, low(cfg.C_winbox()));
    screen_.putText(x, y - 1, promptColour, prompt);
    screen_.beep();

    // A choice may be as long as its item ("Q:Chdir" in items of 7); beyond that it is cut so that
    // it never runs over the frame.
    auto choiceText = [&](int i) {
        const int left = x + p + 1 + i * w;
        const int limit = squeezed ? w - 1 : x + total + 1 - left;
        return cutWhole(untilZero(choices[static_cast<std::size_t>(i)]), limit);
    };
    auto choiceAt = [&](MouseCell m) -> int {
        const int dx = m.col - x;
        if (m.row != y || dx <= p || dx > total) return -1;
        return std::min((dx - p - 1) / w, n - 1);
    };

    int sel = std::clamp(initial, 0, n - 1);
    int result = -1;
    for (bool done = false; !done;) {
        for (int i = 0; i < n; ++i)
            screen_.putText(x + p + 1 + i * w, y, i == sel ? selected : normal, choiceText(i));
        const KeyCode key = keys_.readKey(KM_CHOICE);
        switch (key) {
        case KC_BS:
        case KC_ESC:
        case KC_MOUSERU:
            done = true;
            break;
        case KC_ENTER:
            result = sel;
            done = true;
            break;
        case KC_UP:
        case KC_LEFT:
            sel = sel == 0 ? n - 1 : sel - 1;
            break;
        case KC_RIGHT:
        case KC_DOWN:
            sel = sel == n - 1 ? 0 : sel + 1;
            break;
        case KC_SHIFT | KC_UP:
        case KC_SHIFT | KC_LEFT:
            sel = 0;
            break;
        case KC_SHIFT | KC_RIGHT:
        case KC_SHIFT | KC_DOWN:
            sel = n - 1;
            break;
        case KC_MOUSELD:
            if (const int hit = choiceAt(keys_.mouseCell()); hit >= 0) sel = hit;
            break;
        case KC_MOUSELU:
            if (choiceAt(keys_.mouseCell()) == sel) {
                result = sel;
                done = true;
            }
            break;
        default:
            if (key <= 0xFF) {
                for (int i = 0; i < n; ++i) {
                    if (static_cast<std::uint8_t>(untilZero(choices[static_cast<std::size_t>(i)])[0]) == key) {
                        result = sel = i;
                        done = true;
                        break;
                    }
                }
            }
            break;
        }
    }
    screen_.restoreRect();
    return result;
}

int Boxes::askYesNo(std::string_view prompt) { return chooseBox(prompt, kYesNo, 0); }

int Boxes::askYesNoAll(std::string_view prompt) { return chooseBox(prompt, kYesNoAll, 0); }

int Boxes::askChoiceList(std::string_view text) {
    if (menu_ != nullptr) {
        std::string title = " <";
        title += untilZero(text);
        title += "> ";
        return menu_->chooseFromList(title, state_.config.S_copy());
    }
    // Without a menu box the S_copy items are offered in a choice box: each item by the
    // first word of its title (its first character is the key that picks it), all items as wide
    // as the longest; the answer is the item's value.
    const ConfigArea& cfg = state_.config;
    const ChoiceArray list = cfg.S_copy();
    constexpr std::size_t kMaxItems = 16;
    std::array<std::string, kMaxItems> items;
    std::array<std::string_view, kMaxItems> views;
    std::array<std::uint16_t, kMaxItems> values{};
    std::size_t count = 0;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < list.size() && count < kMaxItems; ++i) {
        const MenuEntry e = list[i];
        std::string_view title = cfg.stringAt(e.title);
        title = title.substr(0, title.find(' '));
        if (title.empty()) continue;
        items[count] = std::string(title);
        values[count] = e.flags;
        longest = std::max(longest, title.size());
        ++count;
    }
    if (count == 0) return -1;
    for (std::size_t i = 0; i < count; ++i) {
        items[i].resize(longest, ' ');
        views[i] = items[i];
    }
    std::string title = " <";
    title += untilZero(text);
    title += "> ";
    const int chosen = chooseBox(title, std::span(views.data(), count), 0);
    return chosen < 0 ? -1 : values[static_cast<std::size_t>(chosen)];
}

}  // namespace vx
