/*
 * Sends a refusal to exactly one place; seconds matters only for the toast.
 */
#include "input/tools/ToolMenu.h"

#include "ui/StatusCard.h"

namespace qm {

void ToolMenu::Refuse(ToolMenu& menu, StatusCard& card, const std::string& text, double seconds) {
    if (menu.Visible())
        menu.Notice(text);
    else
        card.Toast(text, seconds);
}

} // namespace qm
