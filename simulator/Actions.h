#pragma once
// Paths and the action system: action sets, actions, suggested bindings and attachment to a
// session. The bound sources and the action states are the simulated controllers'
// (simulator/Controllers.h).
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

class ActionSystem {
public:
    std::vector<std::unique_ptr<ActionSet>> sets;
    // Suggested bindings by interaction profile: the actions and binding paths last suggested.
    std::map<XrPath, std::vector<XrActionSuggestedBinding>> suggested;

    bool SetNameTaken(const std::string& name, const std::string& localized, bool& localizedTaken) const;
};

// Action and action-set names: lower-case letters, digits, '-', '_' and '.'.
bool WellFormedName(const char* name, std::size_t capacity);

} // namespace simulator
