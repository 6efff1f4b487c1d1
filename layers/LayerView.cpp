/*
 * Answers size, pose and visibility questions for one layer and tears it down. While a model
 * exists it stands in for the board: sizes, grab box and visibility come from it, otherwise from
 * the board. The normal, the rest gap and the pose text use the anchor's local pose.
 */
#include "layers/LayerView.h"

#include "app/log/AppLog.h"
#include "engine/scene/Objects.h"

namespace qm {

LayerView::LayerView(std::shared_ptr<LayerData> data, engine::Node& anchor, int order)
    : Data(std::move(data)), Transform(&anchor), Board(anchor, order) {}

engine::Vec3 LayerView::SizeMM() const {
    if (Model) return Model->SizeMM();
    engine::Vec2 mm = Board.Millimetres();
    return {mm.x, mm.y, 0};
}

engine::Vec3 LayerView::OuterSizeMM() const {
    if (Model) return Model->SizeMM();
    engine::Vec2 mm = Board.OuterMillimetres();
    return {mm.x, mm.y, 0};
}

engine::Bounds LayerView::GrabBounds() const {
    if (Model) return Model->AnchorBounds();
    engine::Vec2 outer = Board.OuterMillimetres();
    // Bounds hold a centre and half sizes in metres, hence 2000: a board 210 mm wide gets 0.105.
    return {{0, 0, 0}, {outer.x / 2000.0f, outer.y / 2000.0f, 0}};
}

engine::Vec3 LayerView::Normal() const {
    return Transform->LocalRotation() * engine::Vec3(0, 0, -1);
}

std::optional<float> LayerView::RestGapMM() const {
    if (!RestPoint) return std::nullopt;
    // Positive on the side the front faces: a point 0.005 m in front gives 5.
    return glm::dot(*RestPoint - Transform->LocalPosition(), Normal()) * 1000.0f;
}

std::string LayerView::LoadKey(const LayerData& data) {
    if (ContentKinds::Of(data.imageFile) == ContentKind::Pdf)
        return data.imageFile + "#" + std::to_string(data.pdfPage);
    return data.imageFile;
}

void LayerView::SetVisible(bool visible) {
    Board.SetVisible(visible && !Model);
    if (Model) Model->SetVisible(visible);
}

void LayerView::DropModel() {
    if (!Model) return;
    // Read before the model goes, because Visible asks the model while there is one.
    const bool visible = Visible();
    Model->Dispose();
    Model.reset();
    Turntable = false;
    SetVisible(visible);
}

void LayerView::Dispose() {
    LoadingId.reset();
    // The model hangs under the anchor, so it is disposed while the anchor still exists.
    if (Model) Model->Dispose();
    Model.reset();
    Board.Dispose();
    if (Transform) engine::Objects::Discard(Transform);
    Transform = nullptr;
    if (Texture) engine::Objects::Discard(std::move(Texture));
    Texture.reset();
}

std::string PoseText(const LayerView& view) {
    engine::Vec3 size = view.SizeMM();
    return AppLog::Pose(view.Transform->LocalPosition(), view.Transform->LocalRotation(), {size.x, size.y});
}

} // namespace qm
