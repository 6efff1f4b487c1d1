#pragma once
// One layer in the room: its record, its anchor node under the layers' root, its board, the
// loaded picture and its placement state. Made and changed by the layer stack. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "content/ContentKinds.h"
#include "engine/core/Math.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Node.h"
#include "engine/scene/Texture.h"
#include "layers/LayerBoard.h"
#include "layers/ModelVisual.h"
#include "project/LayerData.h"

namespace qm {

class LayerView {
public:
    LayerView(std::shared_ptr<LayerData> data, engine::Node& anchor, int order);
    LayerView(const LayerView&) = delete;
    LayerView& operator=(const LayerView&) = delete;

    // The record is the project's; callers may exchange it.
    std::shared_ptr<LayerData> Data;
    engine::Node* Transform;
    LayerBoard Board;
    // The 3D model shown instead of the board; none for pictures.
    std::unique_ptr<ModelVisual> Model;
    float Fade = 0;
    // Application time at which the corner flash ends; 0 = none.
    double GlowUntil = 0;
    bool Turntable = false;
    // The picture shown; owned by the view.
    std::shared_ptr<engine::Texture> Texture;
    // Load keys: of the content now shown, and of the content being loaded.
    std::optional<std::string> LoadedId;
    std::optional<std::string> LoadingId;
    // The last load's error; empty when it worked.
    std::string Error;
    // Pages of the document shown; 1 until a newly chosen document has loaded.
    int PageCount = 1;
    // The paper and width the layer had before content of its own real size (a PDF page, a
    // drawing, a guide) made it Free: the next picture without a real size goes back to them.
    struct SizeChoice {
        Paper paper;
        float widthMM;
    };
    std::optional<SizeChoice> SizeBeforeRealSize;
    bool Aligned = false;
    bool Locked = false;
    // Where the controller rested when the layer was placed, in the root's space.
    std::optional<engine::Vec3> RestPoint;

    ContentKind Kind() const { return ContentKinds::Of(Data->imageFile); }
    bool IsModel() const { return Kind() == ContentKind::Model; }
    bool IsLoading() const { return LoadingId.has_value(); }
    bool HasError() const { return !Error.empty(); }
    // Everything may lie flat; a model may not stand upright.
    bool Allows(Orientation orientation) const { return !(orientation == Orientation::Upright && IsModel()); }
    // Real size in millimetres (depth 0 for a board), without and with the frame.
    engine::Vec3 SizeMM() const;
    engine::Vec3 OuterSizeMM() const;
    // The box that grabbing and pointing use, in the anchor's space, metres.
    engine::Bounds GrabBounds() const;
    bool Visible() const { return Model ? Model->Visible() : Board.Visible(); }
    // The board shows only while there is no model; a model gets the value.
    void SetVisible(bool visible);
    // The direction the board's front faces.
    engine::Vec3 Normal() const;
    // The rest point's signed height above the board's plane in millimetres; none without one.
    std::optional<float> RestGapMM() const;

    // "#page" is added for a PDF, so that each page is its own load.
    static std::string LoadKey(const LayerData& data);

    // Disposes the model, if any, keeping what is shown (the board then shows instead).
    void DropModel();
    // Releases the model, the board's material, the anchor and the picture at the end of the frame.
    void Dispose();
};

// The pose text of a layer for the event log: `AppLog::Pose` of the view's anchor (local to the
// layers' root) and its size in millimetres, "<SpaceTag> position=(...) rotation=(...)
// sizeMM=210.0x297.0".
std::string PoseText(const LayerView& view);

} // namespace qm
