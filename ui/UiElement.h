#pragma once
// One control of a panel: a button, slider, picture tile, label, drag handle or picture. Its
// owner creates it once through a UiPanel factory and hands it closures that report its
// current text, state, value and picture; the panel re-reads them when it restyles.
// The pointer (later) keeps HoverCount and calls Press and Drag; tests call them directly.
// Main thread only.
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Math.h"

namespace engine {
class MeshRenderer;
class Node;
class TextLabel;
class Texture;
} // namespace engine

namespace qm {

class UiPanel;

// A rectangle on a panel in millimetres: lower-left corner and size.
struct UiRect {
    float xMin = 0, yMin = 0, width = 0, height = 0;

    float XMax() const { return xMin + width; }
    float YMax() const { return yMin + height; }
    engine::Vec2 Center() const { return {xMin + width / 2, yMin + height / 2}; }
    // Half-open: the left and bottom edges are inside, the right and top edges are not.
    bool Contains(engine::Vec2 p) const { return xMin <= p.x && p.x < XMax() && yMin <= p.y && p.y < YMax(); }
    // Each side moved out by `by` millimetres (in for a negative value).
    UiRect Grown(float by) const { return {xMin - by, yMin - by, width + 2 * by, height + 2 * by}; }
};

class UiElement {
public:
    enum class Kind { Button = 0, Slider = 1, Tile = 2, Label = 3, Handle = 4, Picture = 5 };

    // How long a pressed button or tile is drawn as on.
    static constexpr double ClickFlashSeconds = 0.18;
    // The slider's ends: this far in from each end of the track maps to 0 and to 1.
    static constexpr float SliderMargin = 6;

    UiElement(UiPanel& panel, engine::Node& group, Kind type, UiRect box)
        : Type(type), Box(box), panel_(panel), group_(group) {}
    UiElement(const UiElement&) = delete;
    UiElement& operator=(const UiElement&) = delete;

    const Kind Type;
    const UiRect Box; // a label's anchor point with zero size

    std::function<bool()> IsOn;
    std::function<bool()> IsEnabled; // absent: enabled
    std::function<std::string()> Text;
    std::function<std::string()> Icon;
    bool IconAbove = false;
    std::function<bool()> Reveal; // present: decides whether the element is shown
    std::string Tip;
    std::function<float()> GetValue;
    std::function<void(float)> SetValue;
    std::function<std::shared_ptr<engine::Texture>()> Image;
    std::function<void()> Clicked;

    engine::MeshRenderer* Shape = nullptr;   // face or track
    engine::MeshRenderer* Fill = nullptr;    // slider fill
    engine::MeshRenderer* Picture = nullptr; // picture quad
    UiRect PictureBox;
    engine::TextLabel* Placeholder = nullptr;
    std::function<std::string()> PlaceholderText;
    engine::TextLabel* Label = nullptr;
    engine::TextLabel* IconMesh = nullptr;

    // What the labels show now, so that an unchanged text is not written (and laid out) again.
    std::string ShownText, ShownIcon, ShownPlaceholder, LaidOutText;
    float IconSize = -1;

    int HoverCount = 0;
    double FlashUntil = -std::numeric_limits<double>::infinity();
    bool Revealed = true;

    UiPanel& Panel() const { return panel_; }
    engine::Node& Group() const { return group_; }
    bool Enabled() const { return !IsEnabled || IsEnabled(); }
    bool Hovered() const { return HoverCount > 0; }
    // Its group node and every node above it are active.
    bool InShownGroup() const;
    bool IsShown() const { return Revealed && InShownGroup(); }

    // Sets the icon (fixed, or a function) and where it goes, creates the icon label when the
    // element has none, and returns the element so that calls chain on a factory's result.
    UiElement& WithIcon(std::string_view icon, bool above = false);
    UiElement& WithIcon(std::function<std::string()> icon, bool above = false);

    bool Contains(engine::Vec2 mm) const { return Box.Contains(mm); }
    // Sliders: the value under the point, from SliderMargin inside one end to SliderMargin
    // inside the other. A track too narrow for both margins cannot be dragged.
    void Drag(engine::Vec2 mm);
    // Buttons and tiles: runs Clicked, draws the element as on for ClickFlashSeconds and
    // marks the panel dirty. Does nothing when the element is disabled.
    void Press();

    // "Button \"Save\" at (12.00, -4.00) in Page": names the element in layout reports.
    std::string Description() const;

private:
    UiPanel& panel_;
    engine::Node& group_;
};

} // namespace qm
