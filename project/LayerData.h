#pragma once
// One layer's persisted record. Fields are in file order; Clamp repairs every stored value.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "project/Enums.h"

namespace qm {

class LayerData {
public:
    static constexpr int MaxLineWidth = 4;
    static constexpr int MaxDetail = 5;
    static constexpr float MinWidthMM = 20;
    static constexpr float MaxWidthMM = 10'000'000;
    static constexpr float DefaultWidthMM = 210;
    static constexpr float MinOpacity = 0.05f;
    static constexpr float DefaultOpacity = 0.45f;
    static constexpr int MinGridSquares = 2;
    static constexpr int MaxGridSquares = 24;
    static constexpr int LinkGroups = 3;
    static constexpr int MaxPdfPage = 9999;
    static constexpr float FrameShare = 0.06f;
    static constexpr float MinFrameMM = 12;
    static constexpr float MaxFrameMM = 60;
    static constexpr float SoftDesaturation = 0.35f;
    static constexpr float SoftBrightness = 0.85f;
    static constexpr float MinScale = 0.001f;
    static constexpr float MaxScale = 1000;

    static constexpr std::array<std::string_view, 6> ModeNames{"Image", "Gray",   "Lines",
                                                               "Edges", "Values", "Squint"};
    static constexpr std::array<std::string_view, 3> OrientationNames{"Flat (table)", "Upright (wall)",
                                                                      "Free"};
    static constexpr std::array<std::string_view, 3> LineStyleNames{"Solid", "Dashed", "Dotted"};
    static constexpr std::array<std::string_view, 4> FrameNames{"None", "Black", "Wood", "White mat"};
    static constexpr std::array<std::string_view, 5> GridNames{"Off", "1 cm ruler", "3 x 3", "6 x 6",
                                                               "Squares"};
    static constexpr std::array<std::string_view, 7> PaperNames{"Free", "A5",     "A4",     "A3",
                                                                "A2",   "Letter", "Tabloid"};
    // Red, green, blue, alpha per Tint.
    static const std::array<engine::Vec4, 8> Tints;
    // Lines in a line look with tint Auto.
    static const engine::Vec4 AutoLineColor;
    // Width × height in millimetres, portrait, per Paper.
    static const std::array<engine::Vec2, 7> PaperSizesMM;

    std::string imageFile;
    float opacity = DefaultOpacity;
    Tint tint = Tint::Auto;
    LayerMode mode = LayerMode::Image;
    GridStyle grid = GridStyle::Off;
    int gridSquares = 8;
    int linkGroup = 0;
    int rotation = 0;
    Paper paper = Paper::A4;
    int lineWidth = 2;
    LineStyle lineStyle = LineStyle::Solid;
    int detail = 3;
    Orientation orientation = Orientation::Flat;
    FrameStyle frame = FrameStyle::None;
    bool mirror = false;
    bool corners = true;
    bool visible = true;
    float widthMM = DefaultWidthMM;
    std::string lastLockedPose;
    int pdfPage = 0;
    ModelLook modelLook = ModelLook::Clay;
    float sectionHeight = 1;
    int modelUp = 0;
    bool seeThroughWalls = false;
    bool hidePins = false;
    float scale = 0;
    bool placed = false;
    engine::Vec3 placedPosition{0, 0, 0};
    engine::Quat placedRotation = engine::Math::Identity();
    bool placedLocked = false;

    bool operator==(const LayerData&) const = default;

    using List = std::vector<std::shared_ptr<LayerData>>;

    bool IsLineMode() const { return mode == LayerMode::Lines || mode == LayerMode::Edges; }
    // The layer's own scale when it has one, else the project-wide one.
    float ScaleWith(float globalScale) const { return scale > 0 ? scale : globalScale; }
    // Width of the frame border in millimetres; 0 without a frame.
    float FrameMM() const;
    engine::Vec4 TintColor(bool soft) const;
    // The widest picture width that fits on the sheet for a picture of aspect width/height.
    float PaperWidth(float aspect) const;
    // Sets widthMM to PaperWidth unless the paper is Free.
    void FitToPaper(float aspect);
    // Copies this record's grid to every other record of its link group (nothing when alone).
    void ShareGrid(const List& layers) const;
    // Joins a group, taking the grid of the first other member already in it.
    void JoinGroup(int group, const List& layers);
    std::shared_ptr<LayerData> Clone() const { return std::make_shared<LayerData>(*this); }
    void Clamp();
};

} // namespace qm
