// The model visual and its pins on models built here: size and place on the layer, looks and
// depth writes, the section plane, see-through walls, the animation toggle, and the pins'
// names, labels and gaze.
#include <gtest/gtest.h>

#include "engine/core/Time.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Objects.h"
#include "engine/scene/Scene.h"
#include "engine/text/TextLabel.h"
#include "layers/ModelVisual.h"
#include "layers/tables/ShaderIds.h"
#include "models/ModelSurface.h"
#include "ui/theme/Theme.h"

namespace {

using engine::Quat;
using engine::Vec3;
using engine::Vec4;
using qm::ModelLook;
using qm::ModelPins;
using qm::ModelVisual;
using qm::PinKind;
namespace M = engine::Math;

class ModelVisualTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(qm::Theme::Load(error)) << error;
        anchor = &scene.Create("Layer");
    }
    void TearDown() override {
        visual.reset();
        engine::Objects::ReleaseDiscarded();
        scene.EndFrame();
    }
    // A model whose one mesh is a box from min to max, under a top node; named children
    // (empty nodes) may be added under it.
    std::unique_ptr<qm::ModelLoader::Result> Box(Vec3 min, Vec3 max, std::vector<std::string> children = {},
                                                 const std::string& meshNode = "Box") {
        auto result = std::make_unique<qm::ModelLoader::Result>();
        result->Root = &scene.Create("Top");
        engine::Node& node = scene.Create(meshNode, result->Root);
        auto mesh = std::make_shared<engine::Mesh>();
        mesh->SetPositions({min, {max.x, min.y, min.z}, {min.x, max.y, min.z}, max});
        mesh->SetIndices({0, 1, 2, 1, 3, 2});
        auto material = qm::ModelSurface::NewMaterial(Vec4(1), nullptr);
        auto& renderer = node.Add<engine::MeshRenderer>();
        renderer.SetMesh(mesh);
        renderer.SetMaterial(material);
        result->Materials.push_back(material);
        result->Owned.push_back(mesh);
        for (const auto& name : children) scene.Create(name, result->Root);
        return result;
    }
    ModelVisual& Show(std::unique_ptr<qm::ModelLoader::Result> model) {
        visual = std::make_unique<ModelVisual>(*anchor, std::move(model));
        return *visual;
    }
    static float Float(const engine::Material& m, int id) { return m.GetFloat(id); }

    engine::Scene scene;
    engine::Node* anchor = nullptr;
    qm::LayerData layer;
    std::unique_ptr<ModelVisual> visual;
};

TEST_F(ModelVisualTest, StandsOnTheLayerScaledToItsWidth) {
    // A 2 m tall figure on a 300 mm layer lying flat at table height.
    anchor->SetLocalPose({0, 0.75f, 0}, M::LookRotation({0, -1, 0}, {0, 0, 1}));
    ModelVisual& v = Show(Box({-0.2f, 0, -0.1f}, {0.2f, 2, 0.1f}));
    layer.widthMM = 300;
    v.Apply(layer, false, 1, false, 1);
    EXPECT_NEAR(v.Root()->LocalScale().x, 0.15f, 1e-6f);
    EXPECT_NEAR(v.SizeMM().z, 300, 1e-3f);
    EXPECT_NEAR(v.SizeMM().x, 60, 1e-3f);
    EXPECT_NEAR(v.NativeSizeMM(), 2000, 1e-2f);
    // Its feet on the plane, its head 0.3 m above, straight up.
    auto renderers = qm::ModelSurface::Renderers(*v.Root());
    engine::Bounds world = qm::ModelSurface::BoundsIn(nullptr, renderers);
    EXPECT_NEAR(world.Min().y, 0.75f, 1e-5f);
    EXPECT_NEAR(world.Max().y, 1.05f, 1e-5f);
    EXPECT_NEAR(v.AnchorBounds().center.z, -0.15f, 1e-6f);
    // A file whose up is z: modelUp 1 stands it up; 0 keeps the file's own axis.
    ModelVisual& z = Show(Box({-0.2f, -0.1f, 0}, {0.2f, 0.1f, 2}));
    layer.modelUp = 1;
    z.Apply(layer, false, 1, false, 1);
    EXPECT_NEAR(z.SizeMM().z, 300, 1e-3f);
    layer.modelUp = 0;
    z.Apply(layer, false, 1, false, 1);
    EXPECT_NEAR(z.SizeMM().y, 300, 1e-3f); // lying along the depth
}

TEST_F(ModelVisualTest, AModelWithoutRenderersIsAUnitBox) {
    auto empty = std::make_unique<qm::ModelLoader::Result>();
    empty->Root = &scene.Create("Empty");
    ModelVisual& v = Show(std::move(empty));
    layer.widthMM = 100;
    v.Apply(layer, false, 1, false, 1);
    EXPECT_NEAR(v.NativeSizeMM(), 1000, 1e-3f);
    EXPECT_NEAR(v.SizeMM().z, 100, 1e-3f);
}

TEST_F(ModelVisualTest, DepthIsWrittenOnlyWhenFullyShownAndNeverInXRay) {
    ModelVisual& v = Show(Box(Vec3(0), Vec3(1)));
    const auto& m = *v.Materials()[0];
    struct Case {
        ModelLook look;
        float fade;
        float depthWrite;
    } cases[] = {{ModelLook::Clay, 1, 1},      {ModelLook::Clay, 0.5f, 0},  {ModelLook::Textured, 1, 1},
                 {ModelLook::Ghost, 1, 1},     {ModelLook::XRay, 1, 0},     {ModelLook::XRay, 0.5f, 0}};
    for (const auto& c : cases) {
        layer.modelLook = c.look;
        v.SetFade(c.fade);
        v.Apply(layer, false, 1, false, 1);
        EXPECT_EQ(Float(m, qm::ShaderIds::DepthWrite), c.depthWrite) << int(c.look) << " " << c.fade;
        EXPECT_EQ(Float(m, qm::ShaderIds::Look), float(c.look));
    }
    // X-ray lines take the auto line colour; clay the clay colour; a tint wins over both.
    layer.modelLook = ModelLook::XRay;
    v.Apply(layer, false, 1, false, 1);
    EXPECT_EQ(m.GetColor(qm::ShaderIds::Tint), qm::LayerData::AutoLineColor);
    layer.modelLook = ModelLook::Clay;
    v.Apply(layer, true, 1, false, 1);
    EXPECT_EQ(m.GetColor(qm::ShaderIds::Tint), ModelVisual::ClayColor);
    EXPECT_EQ(Float(m, qm::ShaderIds::Highlight), 1);
}

TEST_F(ModelVisualTest, TheSectionPlaneFollowsTheLayer) {
    // A flat layer at 0.75 m with a 300 mm tall model cut at half its height: y = 0.9.
    anchor->SetLocalPose({0.2f, 0.75f, 0.1f}, M::LookRotation({0, -1, 0}, {0, 0, 1}));
    ModelVisual& v = Show(Box(Vec3(0), Vec3(1, 3, 1)));
    layer.widthMM = 300;
    layer.sectionHeight = 0.5f;
    v.Apply(layer, false, 1, false, 1);
    Vec4 plane = v.Materials()[0]->GetVector(qm::ShaderIds::Section);
    EXPECT_NEAR(glm::length(Vec3(plane) - Vec3(0, 1, 0)), 0, 1e-5f);
    EXPECT_NEAR(plane.w, 0.9f, 1e-5f);
    // Carried up by 10 cm, the cut goes with it.
    anchor->SetLocalPosition({0.2f, 0.85f, 0.1f});
    v.UpdateSection();
    EXPECT_NEAR(v.Materials()[0]->GetVector(qm::ShaderIds::Section).w, 1.0f, 1e-5f);
    // Uncut: nothing is cut away.
    layer.sectionHeight = 1;
    v.Apply(layer, false, 1, false, 1);
    EXPECT_EQ(v.Materials()[0]->GetVector(qm::ShaderIds::Section), Vec4(0, 1, 0, ModelVisual::NoSection));
}

TEST_F(ModelVisualTest, SeeThroughWallsHaveTheirOwnMaterials) {
    ModelVisual& v = Show(Box(Vec3(0), Vec3(1), {}, " Wall: north"));
    ASSERT_TRUE(v.HasWalls());
    ASSERT_EQ(v.Materials().size(), 2u); // the model's material and the wall copy
    const engine::Material& model = *v.Materials()[0];
    const engine::Material& wall = *v.Materials()[1];
    layer.seeThroughWalls = true;
    v.Apply(layer, false, 1, false, 1);
    EXPECT_EQ(Float(wall, qm::ShaderIds::Look), float(ModelLook::Ghost));
    EXPECT_FLOAT_EQ(Float(wall, qm::ShaderIds::Opacity), 0.3f);
    EXPECT_EQ(wall.RenderQueue(), 2991);
    EXPECT_EQ(Float(model, qm::ShaderIds::Look), float(ModelLook::Clay));
    // In the ghost look every material is a ghost already, and walls keep queue 2990.
    layer.modelLook = ModelLook::Ghost;
    v.Apply(layer, false, 1, false, 1);
    EXPECT_EQ(Float(wall, qm::ShaderIds::Look), float(ModelLook::Ghost));
    EXPECT_EQ(wall.RenderQueue(), 2990);
}

TEST_F(ModelVisualTest, PausingAndResumingKeepsTheSpeed) {
    auto model = Box(Vec3(0), Vec3(1));
    auto& animation = model->Root->Add<engine::Animation>();
    engine::AnimationClip clip;
    engine::AnimationCurve curve;
    curve.target = model->Root->Children()[0];
    curve.times = {0, 1};
    curve.values = {Vec4(0), Vec4(1, 0, 0, 0)};
    clip.curves.push_back(curve);
    animation.AddClip(clip);
    ModelVisual& v = Show(std::move(model));
    ASSERT_TRUE(v.HasAnimation());
    EXPECT_TRUE(v.Playing());
    animation.States()[0].speed = 0.5f; // a slowed clip
    v.ToggleAnimation();
    EXPECT_FALSE(v.Playing());
    EXPECT_EQ(animation.States()[0].speed, 0);
    v.ToggleAnimation();
    EXPECT_TRUE(v.Playing());
    EXPECT_EQ(animation.States()[0].speed, 0.5f);
}

TEST(ModelPins, NamesParseIntoKindsAndSafeLabels) {
    std::string error;
    ASSERT_TRUE(qm::Theme::Load(error)) << error;
    struct Case {
        std::string name;
        bool pin;
        PinKind kind;
        std::string label;
    } cases[] = {
        {" done: Buy milk ", true, PinKind::Done, "Buy milk"},
        {"TODO: check the roof", true, PinKind::Todo, "check the roof"},
        {"Warn: low beam", true, PinKind::Warning, "low beam"},
        {"pin:", true, PinKind::Note, ""},
        {"pin note", false, PinKind::Note, ""},
        {"pins: many", false, PinKind::Note, ""},
        {"wall: north", false, PinKind::Note, ""},
        {"pin: <color=#FF0000>red</color> <b>x", true, PinKind::Note, "color=#FF0000red/color bx"},
        {"pin: " + std::string(45, 'a'), true, PinKind::Note, std::string(39, 'a') + "~"},
    };
    for (const auto& c : cases) {
        PinKind kind;
        std::string label;
        EXPECT_EQ(ModelPins::TryParse(c.name, kind, label), c.pin) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(label, c.label) << c.name;
    }
    EXPECT_EQ(ModelPins::Text(PinKind::Todo, "Buy milk"), "<color=#FFB45C>To do</color>  Buy milk");
    EXPECT_EQ(ModelPins::Text(PinKind::Note, "Buy milk"), "Buy milk");
    EXPECT_TRUE(ModelPins::IsWall("  WALL:east"));
    EXPECT_FALSE(ModelPins::IsWall("wallpaper"));
}

TEST_F(ModelVisualTest, PinsLabelTheOneLookedAtAndKeepTheirSize) {
    auto model = Box(Vec3(0), Vec3(1), {"pin: a", "todo: b", "done: c", "warn: d"});
    std::vector<engine::Node*> nodes;
    for (int i = 0; i < 4; ++i) {
        nodes.push_back(model->Root->Children()[i + 1]);
        nodes.back()->SetLocalPosition({i * 1.0f, 0, 0});
    }
    ModelVisual& v = Show(std::move(model));
    EXPECT_EQ(v.PinCount(), 4);
    layer.widthMM = 1000; // the pins end up 1/3 m apart along the layer
    v.Apply(layer, false, 1, false, 1);
    v.SetVisible(true);
    const ModelPins& pins = *v.Pins();
    auto labelled = [&] {
        std::vector<int> shown;
        for (int i = 0; i < pins.Count(); ++i)
            if (pins.LabelOf(i)->GetNode().ActiveSelf()) shown.push_back(i);
        return shown;
    };
    // The eye 0.8 m above pin 1: looking at a pin labels it alone; looking away labels none.
    const Vec3 eye = nodes[1]->Position() + Vec3(0, 0.8f, 0);
    for (int i : {1, 2}) {
        v.UpdatePins(eye, nodes[i]->Position() - eye);
        EXPECT_EQ(labelled(), std::vector<int>({i}));
    }
    v.UpdatePins(eye, Vec3(0, 1, 0));
    EXPECT_TRUE(labelled().empty());
    // At 0.8 m the dot is 10 mm across; at 1.6 m it is drawn twice as large.
    EXPECT_NEAR(pins.DotOf(1)->LossyScale().x, 0.01f, 1e-6f);
    v.UpdatePins(nodes[1]->Position() + Vec3(0, 1.6f, 0), Vec3(0, -1, 0));
    EXPECT_NEAR(pins.DotOf(1)->LossyScale().x, 0.02f, 1e-6f);
    // Hidden with the model (or its layer's pins).
    v.SetVisible(false);
    v.UpdatePins(eye, Vec3(0, -1, 0));
    EXPECT_FALSE(pins.DotOf(1)->ActiveInHierarchy());
}

TEST_F(ModelVisualTest, AtMostAHundredPinsInNodeOrder) {
    std::vector<std::string> names;
    for (int i = 0; i < 150; ++i) names.push_back("pin: " + std::to_string(i));
    ModelVisual& v = Show(Box(Vec3(0), Vec3(1), names));
    ASSERT_EQ(v.PinCount(), ModelPins::MaxPins);
    EXPECT_EQ(v.Pins()->LabelTextOf(0), "0");
    EXPECT_EQ(v.Pins()->LabelTextOf(99), "99");
}

} // namespace
