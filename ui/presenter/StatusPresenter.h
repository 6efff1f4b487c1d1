#pragma once
// Decides once a frame what state the user is in (placing, editing, locked, height check,
// alignment, measuring, blocked), which hint to give, what the status card shows and where,
// and whether the head-locked banner is needed. It changes nothing but the card and the
// banner, and writes a "status" line whenever the state or the hint changes. Main thread only.
//
// It sits above the tools (it reads the height check, the corner alignment and the measure
// tool), so it is a library of its own over the panels, the session gate and the tools.
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Math.h"
#include "engine/scene/PropertyBlock.h"

namespace engine {
class Material;
class MeshRenderer;
class Node;
class TextLabel;
} // namespace engine

namespace qm {

class Controllers;
class HeightCheck;
class LayerContent;
class LayerStack;
class LayerView;
class MeasureTool;
class PointAlignment;
class Project;
class SessionGate;
class StatusCard;
class ToolMenu;

class StatusPresenter {
public:
    static constexpr int BannerLineLength = 62;
    static constexpr int LabelLength = 22;
    static constexpr int HeaderLength = 110;
    static constexpr float BannerEm = 0.016f;                // m
    static constexpr engine::Vec3 BannerOffset{0, -0.2f, 0.9f}; // in the head's frame
    // The banner's text sits on a dark plate, so that it reads over white paper as over a dark
    // room: this much of a line's height beside and above and below the text, this opaque,
    // corners this round.
    static constexpr engine::Vec2 BannerPaddingEm{0.9f, 0.5f};
    static constexpr float BannerBackingOpacity = 0.82f;
    static constexpr float BannerBackingRadiusMM = 5;
    // While the hand bar sits on the left wrist the card rides this much higher (times the
    // interface scale), clear of the bar's top edge.
    static constexpr float WristLiftOverHandBar = 0.04f;

    StatusPresenter(const SessionGate& gate, LayerStack& layers, const LayerContent& content, const Project& project,
                    Controllers& controllers, const HeightCheck& height, const PointAlignment& alignment,
                    const MeasureTool& measure, const ToolMenu& menu, StatusCard& card, engine::Node& head);
    StatusPresenter(const StatusPresenter&) = delete;
    StatusPresenter& operator=(const StatusPresenter&) = delete;

    // Once a frame, after the parts it reads have updated.
    void Update();
    // The card is composed again on the next update (the bindings or a layer's size changed).
    void MarkDirty() {
        cardKey_.valid = false;
        bannerKeyValid_ = false;
    }
    // The menu header's default line.
    std::string ActiveLayerSummary() const;

    // The hand bar is shown on the left hand (where the wrist card also sits); set each frame.
    bool HandBarShown = false;

    const std::string& State() const { return state_; }
    const std::string& Hint() const { return hint_; }
    const std::string& BannerText() const { return bannerText_; }
    bool BannerShown() const { return bannerShown_; }
    // The plate behind the banner's text (drawn while the banner has text).
    const engine::MeshRenderer& BannerBacking() const { return *backing_; }

private:
    struct CardKey {
        bool valid = false;
        std::string state, hint, contentId;
        int active = -1, count = -1, mode = -1, lineStyle = -1, opacity = -1, widthMM = -1, heightMM = -1;
        int movedMM = 0;
        bool loading = false, error = false, hints = false;
        bool operator==(const CardKey&) const = default;
    };

    const char* LayerHint(const LayerView* view, bool rightTracked) const;
    // The hint for this frame: its text with the live measure reading (shown), and the same
    // without the reading (compared and logged, so a moving reading is not a change).
    void ComposeHint(const LayerView* view, bool rightTracked, bool height, bool align, bool measuring);
    void UpdateCard(const LayerView* view, bool guided, bool ok);
    void ComposeCard(const LayerView* view, bool height);
    void UpdateBanner();
    // Fits the plate to the banner's text, in the palette of the moment.
    void FitBacking();

    const SessionGate& gate_;
    LayerStack& layers_;
    const LayerContent& content_;
    const Project& project_;
    Controllers& controllers_;
    const HeightCheck& height_;
    const PointAlignment& alignment_;
    const MeasureTool& measure_;
    const ToolMenu& menu_;
    StatusCard& card_;
    engine::Node& head_;
    engine::TextLabel* banner_ = nullptr;
    engine::MeshRenderer* backing_ = nullptr;
    std::shared_ptr<engine::Material> backingMaterial_;
    engine::PropertyBlock backingBlock_;

    std::string blocker_;
    std::string state_, hint_, hintKey_;
    std::string loggedState_, loggedHint_;
    CardKey cardKey_, composed_;
    bool bannerShown_ = false;
    std::string bannerState_, bannerHint_;
    bool bannerKeyValid_ = false;
    std::string bannerText_;
};

} // namespace qm
