#pragma once
// The command table (hand, default button, name), button labels and the repair of a stored
// overrides list. The instance side (reading controllers, formatting hint texts, rebinding)
// joins this class later; everything here is static and needs no controllers.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "input/records/ButtonBinding.h"
#include "input/records/InputTypes.h"

namespace qm {

class Bindings {
public:
    struct Row {
        InputCommand command;
        Hand hand;
        ControllerButton button;
        std::string_view name;
    };

    // One row per command; the row order is the order every walk over the commands uses.
    static constexpr std::array<Row, 12> Defaults{{
        {InputCommand::PlaceOrLock, Hand::Right, ControllerButton::FaceBottom, "Place / lock"},
        {InputCommand::HideLayer, Hand::Right, ControllerButton::FaceOutside, "Hide layer"},
        {InputCommand::BringToHand, Hand::Right, ControllerButton::FaceTop, "Bring to hand"},
        {InputCommand::Grab, Hand::Right, ControllerButton::Grip, "Grab (right) / peek"},
        {InputCommand::Peek, Hand::Left, ControllerButton::Grip, "Grab (left) / peek"},
        {InputCommand::OpacityUp, Hand::Left, ControllerButton::FaceTop, "Opacity up"},
        {InputCommand::OpacityDown, Hand::Left, ControllerButton::FaceBottom, "Opacity down"},
        {InputCommand::PreviousImage, Hand::Left, ControllerButton::FaceOutside, "Previous image"},
        {InputCommand::NextImage, Hand::Left, ControllerButton::FaceInside, "Next image"},
        {InputCommand::Undo, Hand::Left, ControllerButton::StickClick, "Undo"},
        {InputCommand::PreviousLayer, Hand::Left, ControllerButton::Shoulder, "Previous layer"},
        {InputCommand::NextLayer, Hand::Right, ControllerButton::Shoulder, "Next layer"},
    }};

    static constexpr std::array<InputCommand, 12> CommandList{
        InputCommand::PlaceOrLock, InputCommand::HideLayer,     InputCommand::BringToHand,
        InputCommand::Grab,        InputCommand::Peek,          InputCommand::OpacityUp,
        InputCommand::OpacityDown, InputCommand::PreviousImage, InputCommand::NextImage,
        InputCommand::Undo,        InputCommand::PreviousLayer, InputCommand::NextLayer,
    };

    // All seven buttons in numeric order: the search order for a free button.
    static constexpr std::array<ControllerButton, 7> Buttons{
        ControllerButton::FaceBottom, ControllerButton::FaceTop, ControllerButton::FaceOutside,
        ControllerButton::FaceInside, ControllerButton::Grip,    ControllerButton::Shoulder,
        ControllerButton::StickClick,
    };

    static const std::array<InputCommand, 12>& Commands() { return CommandList; }

    // These throw std::out_of_range naming the parameter "command" for a value not in the table.
    static Hand HandOf(InputCommand command);
    static ControllerButton DefaultOf(InputCommand command);
    static std::string_view NameOf(InputCommand command);

    // "A", "D-pad down", "R grip", …; any value that is not a face button, grip or shoulder
    // reads as the stick click.
    static std::string LabelOf(Hand hand, ControllerButton button);

    // Cleans a loaded overrides list in place: drops invalid and repeated entries, moves
    // default-placed commands out of the way, and empties the list when it still clashes.
    static void Repair(std::vector<ButtonBinding>& overrides);
    // Gives every command that sits on its default button, where an override of the same hand
    // has taken that button, the first free button of its hand.
    static void MoveAside(std::vector<ButtonBinding>& overrides);

    // The first override for the command in list order, else its default button.
    static ControllerButton EffectiveButton(const std::vector<ButtonBinding>& overrides,
                                            InputCommand command);
};

} // namespace qm
