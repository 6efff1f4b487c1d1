/*
 * Resolves which button a command sits on, with an entry in the overrides list taking precedence
 * over the Defaults table, and cleans such a list so that no two commands share a button of one
 * hand. Hand, default button and name are looked up through RowOf, which throws for a command
 * outside the table. Repair therefore drops undefined entries before MoveAside asks for the hand
 * of each override's command. No state is kept here; the list belongs to the caller and is edited
 * in place.
 */
#include "input/records/Bindings.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace qm {

namespace {

const Bindings::Row& RowOf(InputCommand command) {
    for (const auto& row : Bindings::Defaults)
        if (row.command == command) return row;
    throw std::out_of_range("command: value " + std::to_string(static_cast<int>(command)) +
                            " is not a defined input command");
}

// The enum can hold any int32 value, so a stored number needs a range test: 11 is the last valid
// command, 12 and -1 are rejected.
bool Defined(InputCommand c) {
    return static_cast<int>(c) >= 0 && static_cast<int>(c) < MemberCount(c);
}
bool Defined(ControllerButton b) {
    return static_cast<int>(b) >= 0 && static_cast<int>(b) < MemberCount(b);
}

bool HasOverride(const std::vector<ButtonBinding>& overrides, InputCommand command) {
    return std::any_of(overrides.begin(), overrides.end(),
                       [&](const ButtonBinding& b) { return b.command == command; });
}

} // namespace

Hand Bindings::HandOf(InputCommand command) {
    return RowOf(command).hand;
}

ControllerButton Bindings::DefaultOf(InputCommand command) {
    return RowOf(command).button;
}

std::string_view Bindings::NameOf(InputCommand command) {
    return RowOf(command).name;
}

std::string_view Bindings::EnumName(InputCommand command) {
    // Indexed by the command's numeric value, so the order must follow InputCommand: Undo is 9 and
    // reads the tenth entry.
    static constexpr std::string_view names[] = {
        "PlaceOrLock", "HideLayer",     "BringToHand", "Grab",   "Peek",          "OpacityUp",
        "OpacityDown", "PreviousImage", "NextImage",   "Undo",   "PreviousLayer", "NextLayer",
    };
    RowOf(command); // throws for a value not in the table
    return names[static_cast<int>(command)];
}

std::string Bindings::LabelOf(Hand hand, ControllerButton button) {
    const bool right = hand == Hand::Right;
    switch (button) {
    case ControllerButton::FaceBottom:
        return right ? "A" : "D-pad down";
    case ControllerButton::FaceTop:
        return right ? "Y" : "D-pad up";
    case ControllerButton::FaceOutside:
        return right ? "B" : "D-pad left";
    case ControllerButton::FaceInside:
        return right ? "X" : "D-pad right";
    default:
        break;
    }
    std::string letter = right ? "R" : "L";
    if (button == ControllerButton::Grip) return letter + " grip";
    if (button == ControllerButton::Shoulder) return letter + " bumper";
    return letter + " stick click";
}

ControllerButton Bindings::EffectiveButton(const std::vector<ButtonBinding>& overrides,
                                           InputCommand command) {
    for (const auto& b : overrides)
        if (b.command == command) return b.button;
    return DefaultOf(command);
}

void Bindings::MoveAside(std::vector<ButtonBinding>& overrides) {
    // Holds the buttons of all commands, overridden or not, so a command that moves cannot land on
    // one another command holds.
    std::set<std::pair<Hand, ControllerButton>> used;
    for (const auto& row : Defaults)
        used.insert({row.hand, EffectiveButton(overrides, row.command)});

    for (const auto& row : Defaults) {
        if (HasOverride(overrides, row.command)) continue;
        // An override stores no hand, so it comes from its command. With PlaceOrLock moved to
        // FaceOutside, HideLayer loses its default and goes to FaceBottom, which PlaceOrLock has
        // just freed.
        bool taken = std::any_of(overrides.begin(), overrides.end(), [&](const ButtonBinding& b) {
            return b.button == row.button && HandOf(b.command) == row.hand;
        });
        if (!taken) continue;
        for (ControllerButton button : Buttons) {
            if (used.count({row.hand, button})) continue;
            used.insert({row.hand, button});
            overrides.push_back({row.command, button});
            break;
        }
    }
}

void Bindings::Repair(std::vector<ButtonBinding>& overrides) {
    // 1. Entries whose command or button is not a defined value.
    std::erase_if(overrides,
                  [](const ButtonBinding& b) { return !Defined(b.command) || !Defined(b.button); });
    // 2. Repeats of a command: the first in list order wins.
    std::set<InputCommand> seen;
    std::erase_if(overrides, [&](const ButtonBinding& b) { return !seen.insert(b.command).second; });
    // 3.
    MoveAside(overrides);
    // 4. A list that still puts two commands on one button is beyond repair.
    std::set<std::pair<Hand, ControllerButton>> pairs;
    // Walks the table rather than the list so that commands on their defaults count too. If
    // PlaceOrLock and HideLayer are both overridden to Grip, the second insert fails and every
    // command returns to its default.
    for (const auto& row : Defaults) {
        if (!pairs.insert({row.hand, EffectiveButton(overrides, row.command)}).second) {
            overrides.clear();
            return;
        }
    }
}

} // namespace qm
