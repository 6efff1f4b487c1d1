/*
 * Builds a panel whose widgets act on the application through callbacks. The layer callbacks ask
 * for the active layer at each call, since it can change or be absent. Those that edit it change
 * the layer first, then refresh its view and schedule an autosave.
 */
#include "hosts/desktop/TestPanel.h"

#include <cmath>
#include <string>

#include "app/QuillmarenApp.h"
#include "app/log/AppLog.h"
#include "layers/LayerStack.h"
#include "project/Autosave.h"
#include "simulator/SimulatedRoom.h"
#include "ui/StatusCard.h"
#include "ui/UiPanel.h"

namespace host {

// The callbacks keep references to app and, for the press counter, to this object, so both must
// outlive any call to them.
TestPanel::TestPanel(qm::QuillmarenApp& app) {
    panel_ = std::make_unique<qm::UiPanel>("Test panel", app.GetNode(), engine::Vec2{200, 120});
    // Ahead of the seated user and to the right of the status card, facing them.
    panel_->Root().SetLocalPosition({0.3f, 1.0f, 0.6f});
    panel_->Button(qm::UiPanel::Centered(-45, 25, 80, 30), "Press", [this, &app] {
        ++presses_;
        qm::AppLog::Write("test_panel", "pressed count=" + std::to_string(presses_));
        app.Card().Toast("Pressed " + std::to_string(presses_) + " time(s)", 1.8);
    });
    // Until the layer editor places layers, this lays the active one on the simulated sheet.
    panel_->Button(qm::UiPanel::Centered(50, 25, 80, 30), "On the paper", [&app] {
        qm::LayerView* view = app.Layers().Active();
        if (!view) return;
        namespace room = simulator::room;
        view->Data->orientation = qm::Orientation::Flat;
        // The room's coordinates have z pointing backwards, hence the negated z. The extra 0.0005
        // in y keeps the layer just above the paper instead of in the same plane. The rotation
        // points the layer's forward axis straight down, with its up axis along the scene's +z.
        view->Transform->SetLocalPose({room::PaperCentre.x, room::PaperCentre.y + 0.0005f, -room::PaperCentre.z},
                                      engine::Math::LookRotation({0, -1, 0}, {0, 0, 1}));
        view->Aligned = true;
        view->Locked = false;
        app.Layers().Refresh(*view);
        app.GetAutosave().Schedule();
        qm::AppLog::Write("test_panel", "on the paper " + qm::PoseText(*view));
    });
    panel_->Label({-85, -12}, [] { return std::string("Opacity of the active layer"); }, 6);
    panel_->Slider(
        qm::UiPanel::Centered(-25, -32, 120, 14),
        [&app] {
            const qm::LayerView* view = app.Layers().Active();
            return view ? view->Data->opacity : 0.0f;
        },
        [&app](float value) {
            if (qm::LayerView* view = app.Layers().Active()) {
                view->Data->opacity = value;
                app.Layers().Refresh(*view);
                app.GetAutosave().Schedule();
            }
        },
        [&app] {
            const qm::LayerView* view = app.Layers().Active();
            // Rounds to the nearest whole percent, so an opacity of 0.456 reads "46%".
            return view ? std::to_string(int(std::lround(view->Data->opacity * 100))) + "%" : std::string("-");
        });
    panel_->Handle(qm::UiPanel::Centered(0, -54, 60, 6), "Move the panel");
    app.AddPanelForTests(*panel_);
}

// Defined here because the header only forward-declares UiPanel, and unique_ptr needs the complete
// type to delete it.
TestPanel::~TestPanel() = default;

void TestPanel::Refresh() {
    panel_->Refresh();
}

} // namespace host
