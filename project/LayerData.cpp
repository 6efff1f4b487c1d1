/*
 * Works out a layer's frame width, tint colour and paper fit, copies grid settings between layers
 * of a link group, and repairs the stored record. The colour and paper tables are indexed by enum
 * number; their lookups go through DefinedOr first, so they do not depend on Clamp having run.
 */
#include "project/LayerData.h"

#include <algorithm>
#include <cmath>

#include "project/Numbers.h"

namespace qm {

using engine::Vec2;
using engine::Vec4;

const std::array<Vec4, 8> LayerData::Tints{
    Vec4(1, 1, 1, 1),        Vec4(1, 0.25f, 0.2f, 1), Vec4(0.3f, 1, 0.3f, 1), Vec4(0.35f, 0.55f, 1, 1),
    Vec4(1, 0.95f, 0.3f, 1), Vec4(0.3f, 1, 1, 1),     Vec4(1, 0.35f, 1, 1),   Vec4(0, 0, 0, 1),
};

const Vec4 LayerData::AutoLineColor(0.1f, 0.95f, 1, 1);

// Free has no size, so PaperWidth gives 0 for it and FitToPaper leaves the width alone.
const std::array<Vec2, 7> LayerData::PaperSizesMM{
    Vec2(0, 0),     Vec2(148, 210),       Vec2(210, 297),       Vec2(297, 420),
    Vec2(420, 594), Vec2(215.9f, 279.4f), Vec2(279.4f, 431.8f),
};

namespace {

// Non-negative remainder: -1 becomes 3.
int Modulo4(int v) {
    return ((v % 4) + 4) % 4;
}

bool PlacementValid(engine::Vec3 p, engine::Quat q) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
        return false;
    float sq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Accepts lengths of roughly 0.995 to 1.005, which allows for rounding but rejects an all-zero
    // rotation.
    return std::fabs(sq - 1) < 0.01f;
}

} // namespace

float LayerData::FrameMM() const {
    if (frame == FrameStyle::None) return 0;
    // A 210 mm picture gets 12.6 mm; 100 mm would give 6 and is raised to 12, 2000 mm would give
    // 120 and is cut to 60.
    return std::clamp(widthMM * FrameShare, MinFrameMM, MaxFrameMM);
}

Vec4 LayerData::TintColor(bool soft) const {
    const Tint t = Numbers::DefinedOr(tint, Tint::Auto);
    const Vec4 base = (t == Tint::Auto && IsLineMode()) ? AutoLineColor : Tints[static_cast<int>(t)];
    // Auto outside the line modes is plain white and skips softening, which would darken it to
    // 0.85.
    if (!soft || (t == Tint::Auto && !IsLineMode())) return base;
    const float gray = 0.299f * base.r + 0.587f * base.g + 0.114f * base.b;
    // Moves the channel 35% of the way to the colour's gray, then dims it: for Red, gray is about
    // 0.47 and the red channel drops from 1 to about 0.69.
    auto soften = [&](float c) { return (c + (gray - c) * SoftDesaturation) * SoftBrightness; };
    return Vec4(soften(base.r), soften(base.g), soften(base.b), base.a);
}

float LayerData::PaperWidth(float aspect) const {
    const Vec2 size = PaperSizesMM[static_cast<int>(Numbers::DefinedOr(paper, Paper::Free))];
    const float w = size.x, h = size.y;
    // A landscape picture turns the sheet, so h limits the width and w the height. On A4, aspect
    // 1.5 gives 297 and aspect 1.2 gives 252.
    if (aspect >= 1) return std::min(h, w * aspect);
    return std::min(w, h * aspect);
}

void LayerData::FitToPaper(float aspect) {
    if (paper != Paper::Free) widthMM = PaperWidth(aspect);
}

void LayerData::ShareGrid(const List& layers) const {
    if (linkGroup == 0) return;
    for (const auto& other : layers) {
        if (!other || other.get() == this || other->linkGroup != linkGroup) continue;
        other->grid = grid;
        other->gridSquares = gridSquares;
    }
}

// Group 0 means unlinked. With no other member in the group, this layer keeps its own grid.
void LayerData::JoinGroup(int group, const List& layers) {
    linkGroup = group;
    if (group == 0) return;
    for (const auto& other : layers) {
        if (!other || other.get() == this || other->linkGroup != group) continue;
        grid = other->grid;
        gridSquares = other->gridSquares;
        return;
    }
}

void LayerData::Clamp() {
    opacity = Numbers::ClampOrDefault(opacity, MinOpacity, 1, DefaultOpacity);
    tint = Numbers::DefinedOr(tint, Tint::Auto);
    mode = Numbers::DefinedOr(mode, LayerMode::Image);
    grid = Numbers::DefinedOr(grid, GridStyle::Off);
    gridSquares = std::clamp(gridSquares, MinGridSquares, MaxGridSquares);
    linkGroup = std::clamp(linkGroup, 0, LinkGroups);
    rotation = Modulo4(rotation);
    paper = Numbers::DefinedOr(paper, Paper::Free);
    lineWidth = std::clamp(lineWidth, 1, MaxLineWidth);
    lineStyle = Numbers::DefinedOr(lineStyle, LineStyle::Solid);
    detail = std::clamp(detail, 1, MaxDetail);
    orientation = Numbers::DefinedOr(orientation, Orientation::Flat);
    frame = Numbers::DefinedOr(frame, FrameStyle::None);
    widthMM = Numbers::ClampOrDefault(widthMM, MinWidthMM, MaxWidthMM, DefaultWidthMM);
    pdfPage = std::clamp(pdfPage, 0, MaxPdfPage);
    modelLook = Numbers::DefinedOr(modelLook, ModelLook::Clay);
    sectionHeight = Numbers::ClampOrDefault(sectionHeight, 0, 1, 1);
    modelUp = Modulo4(modelUp);
    // 0 means no scale of its own, so ScaleWith uses the project-wide one; invalid values fall
    // back to that.
    scale = (!std::isfinite(scale) || scale <= 0) ? 0 : std::clamp(scale, MinScale, MaxScale);
    // One bad component discards position and rotation together, so no half-repaired placement
    // remains.
    if (!PlacementValid(placedPosition, placedRotation)) {
        placed = false;
        placedPosition = engine::Vec3(0, 0, 0);
        placedRotation = engine::Math::Identity();
    }
}

} // namespace qm
