// Boxes, prompts and messages: a message box that waits for a key (with an " Error " title for DOS
// errors) and a choice box that offers a row of choices and returns the one picked. Both open over
// the middle of the screen and leave the box stack as deep as they found it.
#pragma once

#include <span>
#include <string_view>

#include "config/config_area.h"
#include "launcher/core/key_source.h"
#include "launcher/core/launcher_state.h"
#include "launcher/screen/text_screen.h"

namespace vx {

// The row of the message line: T_height - X_sysl - (1 when the function-key line is shown).
int messageRow(const ConfigArea& cfg);

// The menu box that shows a configured choice list (S_copy) for askChoiceList.
class ChoiceMenu {
public:
    virtual ~ChoiceMenu() = default;
    // The chosen item's value, or -1 when the menu was left without a choice.
    virtual int chooseFromList(std::string_view title, const ChoiceArray& list) = 0;
};

class Boxes {
public:
    Boxes(LauncherState& state, TextScreen& screen, KeySource& keys);

    // Shows text centred (error: titled " Error "), beeps and waits for one key of getKey.
    void messageBox(std::string_view text, bool error);
    // A row of choices under the prompt; returns the index chosen, or -1 when cancelled. The
    // choices end at the span's end or at the first empty text; the item width is that of the
    // first choice plus one.
    int chooseBox(std::string_view prompt, std::span<const std::string_view> choices, int initial);
    // {"Yes", "No"} from 0: 0 yes, 1 no, -1 cancelled.
    int askYesNo(std::string_view prompt);
    // {"Yes", "No", "All"} from 0.
    int askYesNoAll(std::string_view prompt);
    // The same-name choices S_copy titled " <text> "; the chosen item's value, or -1.
    int askChoiceList(std::string_view text);
    // The menu askChoiceList shows S_copy in; without one the items are offered in a choice box.
    void setChoiceMenu(ChoiceMenu* menu) { menu_ = menu; }

private:
    LauncherState& state_;
    TextScreen& screen_;
    KeySource& keys_;
    ChoiceMenu* menu_ = nullptr;
};

}  // namespace vx
