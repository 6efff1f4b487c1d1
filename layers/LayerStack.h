#pragma once
// The runtime side of the project's layers: one LayerView per record of the project, in the
// same order. Loads each view's content, refreshes how the layers look, fades them in and
// out, flashes their corners, picks the layer under a hand or a pointer ray, and makes the
// structural edits (add, remove, reorder, replace, rebuild) on views and records together.
// Main thread; loads are stepwise routines on the host's runner.
//
// Contents: views and selection, loading (RequestImage and its results), looks and
// visibility, picking, placements, structural edits, stepping, description.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/core/Routine.h"
#include "engine/scene/Node.h"
#include "layers/LayerContent.h"
#include "layers/LayerView.h"
#include "project/UndoHistory.h"

namespace qm {

class Project;

class LayerStack : public UndoHistory::Views {
public:
    static constexpr float FadeSeconds = 0.18f;
    static constexpr float GlowSeconds = 0.45f;
    static constexpr float NewLayerGapMetres = 0.03f;

    // host runs the loading routines; without one nothing loads. Adds a view for every
    // record of the project.
    LayerStack(Project& project, LayerContent& images, engine::RoutineRunner* host, engine::Node& root);
    ~LayerStack() override;
    LayerStack(const LayerStack&) = delete;
    LayerStack& operator=(const LayerStack&) = delete;

    const std::vector<std::shared_ptr<LayerView>>& Views() const { return views_; }
    LayerView* Active() const;
    int ActiveIndex() const;
    bool CanAdd() const;
    // -1 when the view is not in the stack.
    int IndexOf(const LayerView* view) const;
    LayerView* Hovered() const { return hovered_; }
    void SetHovered(LayerView* view);

    // Raised with the view after each accepted load result (success or error).
    engine::Event<LayerView&> ImageLoaded;

    // Starts loading the view's content unless it is loading or shown already. realSize:
    // take the content's real width when it has one (a newly chosen picture). Without it the
    // picture is fitted to the layer's paper, except on a layer locked when the load was
    // asked for, which keeps its width (only the height follows the new picture's aspect).
    void RequestImage(LayerView& view, bool realSize);

    // Once per frame: models turn, follow their section plane and update their pins (eye and
    // gaze in world space).
    void Animate(float deltaSeconds, engine::Vec3 eye, engine::Vec3 gaze);
    // Once per frame: fades every view towards shown or hidden and runs the corner flashes.
    // solo, when set, is the only layer that stays shown.
    void UpdateVisibility(bool ready, bool peeking, const LayerView* solo);

    void Refresh(LayerView& view);
    // The layer's own scale, else the project's global scale.
    float ScaleOf(const LayerView& view) const;
    void RefreshAll();
    void Flash(LayerView& view);
    void HideAll();

    // The view touched by the hand, else hit by the ray, else aimed at; none when nothing.
    // Locked layers are never picked but stop the ray.
    LayerView* Pick(engine::Vec3 hand, const engine::Ray* ray) const;
    bool AnyAligned() const;

    static void WritePlacement(const LayerView& view, LayerData& data);
    // Writes every aligned view's place into its own record (before saving).
    void CapturePlacements();
    LayerView* ViewOf(const LayerData& data) const;
    // Some layer has a saved place that is not shown.
    bool CanRestore() const;
    // Puts every such layer back at its saved place; returns how many.
    int RestorePlacements();
    // Tracking was lost: no layer has a place any more.
    void InvalidateAll();

    void Select(int index);
    // A copy of template (or a new layer) beside the active one; none at the limit.
    LayerView* Add(const LayerData* templateLayer);
    void Remove(int index);
    void Reorder(int index, int direction);
    void ReplaceAll(const std::vector<UndoHistory::Snapshot::Layer>& state, int active) override;
    // Another project was opened: new views for all its records, none placed.
    void Rebuild();

    // The record shows another content id; a model's own scale goes when flat content takes
    // its place.
    static void ChangeContent(LayerData& data, std::string id);
    // Next or previous page of a PDF, else the next or previous catalogue entry; returns
    // what the user is told.
    std::string StepImage(LayerView& view, int direction);
    std::string DescribeActive() const override;
    bool WriteAlignedPlacement(const LayerData& record, LayerData& copy) const override;
    void Dispose();

private:
    LayerView& AddView(std::shared_ptr<LayerData> data);
    void OnLoaded(const std::weak_ptr<LayerView>& weak, const std::string& key,
                  std::shared_ptr<engine::Texture> texture, const std::string& error, ContentInfo info,
                  bool realSize, bool keepWidth);
    void OnModelLoaded(const std::weak_ptr<LayerView>& weak, const std::string& key,
                       std::unique_ptr<ModelLoader::Result> result, const std::string& error, bool realSize);
    // A model may not stand upright: it lies on its base, its top away from where the board faced.
    static void StandUp(LayerView& view);
    void UpdateGlow(LayerView& view, double now);
    bool Contains(const LayerView* view) const { return IndexOf(view) >= 0; }

    Project& project_;
    LayerContent& images_;
    engine::RoutineRunner* host_;
    engine::Node& root_;
    std::vector<std::shared_ptr<LayerView>> views_;
    LayerView* hovered_ = nullptr;
    // Results of loads that outlive the stack find it gone.
    std::shared_ptr<LayerStack*> self_;
};

} // namespace qm
