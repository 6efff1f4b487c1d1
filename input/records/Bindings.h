#pragma once
// The command table (hand, default button, name), button labels and the repair of a stored
// overrides list (static, in the records library, which the settings need), and the instance
// side: which button a command is on, its reads from the controllers, rebinding and the
// formatting of hint texts. The instance side is defined in the input library (input/Bindings.cpp),
// above the project and the controllers it reads; the records library only declares it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <optional>
#include <vector>

#include "input/records/ButtonBinding.h"
#include "input/records/InputTypes.h"

namespace engine::input {
class ButtonControl;
}

namespace qm {

class Controllers;
class Project;

class Bindings {
public:
    static constexpr float StickPushedLimit = 0.5f;
    static constexpr std::size_t MaxFormatted = 64;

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
    // The command's name in placeholders: "PlaceOrLock" for {PlaceOrLock}.
    static std::string_view EnumName(InputCommand command);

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

    // The instance: reads the overrides through the project on every call, so a replaced
    // project or settings object takes effect at once.
    Bindings(Controllers& controllers, Project& project);

    // While true every command reads as not pressed (the Controls page waits for a button).
    bool Paused = false;

    ControllerButton ButtonOf(InputCommand command) const;
    std::string Label(InputCommand command) const;
    // The command's button control; none while paused, or when its controller is missing or
    // not tracked.
    const engine::input::ButtonControl* Control(InputCommand command) const;
    // Went down this frame; a stick click while that stick is pushed past StickPushedLimit is
    // a stick motion and does not count.
    bool WasPressed(InputCommand command) const;
    bool IsPressed(InputCommand command) const;
    // Moves a command to a button of its hand; the command that sat there takes the command's
    // old button and is returned.
    std::optional<InputCommand> Rebind(InputCommand command, ControllerButton button);
    void ResetAll();
    // Replaces each "{CommandName}" by that command's current label.
    std::string Format(const std::string& text);
    // The first button in Buttons order that went down this frame on the command's controller.
    // Ignores Paused. button is FaceBottom when nothing was pressed.
    bool TryCapture(InputCommand command, ControllerButton& button) const;
    std::uint32_t Version() const { return version_; }

private:
    std::vector<ButtonBinding>& Overrides() const;
    void Set(InputCommand command, ControllerButton button);

    Controllers& controllers_;
    Project& project_;
    std::uint32_t version_ = 0;
    std::unordered_map<std::string, std::string> formatted_;
    std::vector<ButtonBinding> formattedOverrides_;
    std::uint32_t formattedVersion_ = 0;
};

} // namespace qm
