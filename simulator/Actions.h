#pragma once
// Paths and the action system: action sets, actions, suggested bindings, attachment to a
// session, and action states. Until the simulated controllers exist nothing is bound, so every
// action is inactive and no interaction profile is current; `InputSource` is where the
// controllers will plug in (they answer for the bound sources of an action).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/OpenXr.h"

namespace simulator {

class Session;

// Paths of one instance: XrPath n names the n-th distinct path string.
class PathTable {
public:
    // False for a string that is not a well-formed path.
    static bool WellFormed(std::string_view path);
    XrPath Intern(const std::string& path);
    // Null for a path this instance never made.
    const std::string* Find(XrPath path) const;

private:
    std::vector<std::string> strings_;
    std::map<std::string, XrPath, std::less<>> ids_;
};

struct ActionSet;

struct Action {
    uint64_t handle = 0;
    ActionSet* set = nullptr;
    std::string name, localizedName;
    XrActionType type = XR_ACTION_TYPE_BOOLEAN_INPUT;
    std::vector<XrPath> subactionPaths;
};

struct ActionSet {
    uint64_t handle = 0;
    std::string name, localizedName;
    uint32_t priority = 0;
    std::vector<std::unique_ptr<Action>> actions;
    bool attached = false; // to a session; then nothing about it may change
};

// What the controllers will provide: the state of an action's bound source. None: inactive.
class InputSource {
public:
    virtual ~InputSource() = default;
    virtual std::optional<XrActionStateFloat> Float(const Action& action, XrPath subactionPath) = 0;
};

class ActionSystem {
public:
    std::vector<std::unique_ptr<ActionSet>> sets;
    // Suggested bindings by interaction profile: the actions and binding paths last suggested.
    std::map<XrPath, std::vector<XrActionSuggestedBinding>> suggested;
    InputSource* input = nullptr; // none until the controllers exist

    bool SetNameTaken(const std::string& name, const std::string& localized, bool& localizedTaken) const;
    // A boolean, float or vector state for the action (inactive without input).
    XrActionStateFloat FloatState(const Action& action, XrPath subactionPath) const;
};

// Action and action-set names: lower-case letters, digits, '-', '_' and '.'.
bool WellFormedName(const char* name, std::size_t capacity);

} // namespace simulator
