// The instance side of Bindings (the table and the repair are in input/records).
#include "input/records/Bindings.h"

#include <glm/geometric.hpp>

#include "input/Controllers.h"
#include "project/Project.h"

namespace qm {

using engine::input::ButtonControl;
using engine::input::ControllerDevice;

namespace {

// The default branch reads the stick click, so a value outside the listed buttons is treated as
// one. IsStickClick splits the values the same way, and the two switches have to stay in step.
const ButtonControl& ControlOf(const ControllerDevice& c, ControllerButton button) {
    switch (button) {
    case ControllerButton::FaceBottom:
        return c.faceBottom;
    case ControllerButton::FaceTop:
        return c.faceTop;
    case ControllerButton::FaceOutside:
        return c.faceOutside;
    case ControllerButton::FaceInside:
        return c.faceInside;
    case ControllerButton::Grip:
        return c.gripPressed;
    case ControllerButton::Shoulder:
        return c.shoulder;
    default:
        return c.thumbstickClicked;
    }
}

bool IsStickClick(ControllerButton button) {
    switch (button) {
    case ControllerButton::FaceBottom:
    case ControllerButton::FaceTop:
    case ControllerButton::FaceOutside:
    case ControllerButton::FaceInside:
    case ControllerButton::Grip:
    case ControllerButton::Shoulder:
        return false;
    default:
        return true;
    }
}

} // namespace

Bindings::Bindings(Controllers& controllers, Project& project) : controllers_(controllers), project_(project) {}

std::vector<ButtonBinding>& Bindings::Overrides() const {
    return project_.settings.buttonBindings;
}

ControllerButton Bindings::ButtonOf(InputCommand command) const {
    return EffectiveButton(Overrides(), command);
}

std::string Bindings::Label(InputCommand command) const {
    return LabelOf(HandOf(command), ButtonOf(command));
}

// Null while Paused is set, or when the command's hand has no tracked controller. WasPressed and
// IsPressed turn that null into false, so they need no checks of their own.
const ButtonControl* Bindings::Control(InputCommand command) const {
    if (Paused) return nullptr;
    Hand hand = HandOf(command);
    const ControllerDevice* controller = controllers_[hand];
    if (!controller || !controllers_.IsTracked(hand)) return nullptr;
    return &ControlOf(*controller, ButtonOf(command));
}

bool Bindings::WasPressed(InputCommand command) const {
    const ButtonControl* control = Control(command);
    if (!control || !control->WasPressedThisFrame()) return false;
    // A stick click counts only while the stick is near its centre, so pushing the stick past
    // StickPushedLimit does not fire the command. The controller exists here, because Control
    // returned non-null.
    if (IsStickClick(ButtonOf(command))) {
        const ControllerDevice* controller = controllers_[HandOf(command)];
        if (glm::length(controller->thumbstick.ReadValue()) > StickPushedLimit) return false;
    }
    return true;
}

bool Bindings::IsPressed(InputCommand command) const {
    const ButtonControl* control = Control(command);
    return control && control->IsPressed();
}

void Bindings::Set(InputCommand command, ControllerButton button) {
    auto& overrides = Overrides();
    // The old entry goes first, so a command has at most one override, and a command back on its
    // default button has none.
    std::erase_if(overrides, [&](const ButtonBinding& b) { return b.command == command; });
    if (button != DefaultOf(command)) overrides.push_back({command, button});
}

// Swaps rather than refuses: a command of the same hand already on the wanted button takes the old
// one. With A on Grip and B on Shoulder, moving A to Shoulder puts B on Grip and returns B.
// Choosing the current button changes nothing and returns nullopt.
std::optional<InputCommand> Bindings::Rebind(InputCommand command, ControllerButton button) {
    const ControllerButton old = ButtonOf(command);
    if (button == old) return std::nullopt;
    ++version_;
    const Hand hand = HandOf(command);
    std::optional<InputCommand> displaced;
    for (InputCommand other : CommandList) {
        if (other == command || HandOf(other) != hand || ButtonOf(other) != button) continue;
        displaced = other;
        Set(other, old);
    }
    Set(command, button);
    return displaced;
}

void Bindings::ResetAll() {
    Overrides().clear();
    ++version_;
}

std::string Bindings::Format(const std::string& text) {
    // Keyed by the overrides' contents: a project switch or a settings reset replaces the list
    // in place (same address, often the same size), and its labels must not outlive it.
    const auto& overrides = Overrides();
    if (formattedVersion_ != version_ || formattedOverrides_ != overrides) {
        formatted_.clear();
        formattedOverrides_ = overrides;
        formattedVersion_ = version_;
    }
    // The cache is keyed by the unformatted text, so a message shown again skips the search over
    // the commands.
    if (auto it = formatted_.find(text); it != formatted_.end()) return it->second;

    std::string result = text;
    for (InputCommand command : CommandList) {
        if (result.find('{') == std::string::npos) break;
        const std::string placeholder = "{" + std::string(EnumName(command)) + "}";
        std::size_t at = result.find(placeholder);
        if (at == std::string::npos) continue;
        const std::string label = Label(command);
        while (at != std::string::npos) {
            result.replace(at, placeholder.size(), label);
            // The search resumes after the inserted label, so inserted text is not scanned again
            // for the same placeholder and the loop must end.
            at = result.find(placeholder, at + label.size());
        }
    }
    // Once MaxFormatted texts are stored, further ones are formatted anew on each call until a
    // change of bindings clears the cache.
    if (formatted_.size() < MaxFormatted) formatted_.emplace(text, result);
    return result;
}

// Reads the controls directly instead of through Control, so a button can be captured while Paused
// is set. The first pressed button in the order of Buttons wins. On false, button holds FaceBottom
// as a mere placeholder and must not be used as a choice.
bool Bindings::TryCapture(InputCommand command, ControllerButton& button) const {
    button = ControllerButton::FaceBottom;
    Hand hand = HandOf(command);
    const ControllerDevice* controller = controllers_[hand];
    if (!controller || !controllers_.IsTracked(hand)) return false;
    for (ControllerButton candidate : Buttons) {
        if (ControlOf(*controller, candidate).WasPressedThisFrame()) {
            button = candidate;
            return true;
        }
    }
    return false;
}

} // namespace qm
