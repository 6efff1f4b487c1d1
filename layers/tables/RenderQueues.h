#pragma once
// Drawing order numbers; lower draws first.
namespace qm {

struct RenderQueues {
    static constexpr int Models = 2990;
    static constexpr int Layers = 3000; // + the layer's index in the stack
    static constexpr int Gizmo = 3040;
    static constexpr int PanelBackground = 3050;
    static constexpr int PanelShapes = 3060;
    static constexpr int PanelImages = 3065;
    static constexpr int Text = 3100;
    static constexpr int Pointer = 3200;
};

} // namespace qm
