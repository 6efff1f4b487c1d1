#pragma once
// One stored override: a command moved off its default button.
#include "input/records/InputTypes.h"

namespace qm {

struct ButtonBinding {
    InputCommand command = InputCommand::PlaceOrLock;
    ControllerButton button = ControllerButton::FaceBottom;

    bool operator==(const ButtonBinding&) const = default;
};

} // namespace qm
