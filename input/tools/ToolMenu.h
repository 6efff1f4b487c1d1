#pragma once
// What the height check, corner alignment and measure tool need of the main menu: they end
// when it opens, close it as they start, and tell the user why they cannot start on the menu
// itself while it shows (a toast would be hidden behind it). Main thread.
#include <string>

namespace qm {

class StatusCard;

class ToolMenu {
public:
    virtual ~ToolMenu() = default;
    virtual bool Visible() const = 0;
    virtual void Close() = 0;
    // A short notice shown on the open menu.
    virtual void Notice(const std::string& text) = 0;

    // Why a tool cannot start: on the menu while it shows, else as a toast of `seconds`.
    static void Refuse(ToolMenu& menu, StatusCard& card, const std::string& text, double seconds);
};

} // namespace qm
