#pragma once
// Notes a model file carries for the person drawing it: a node whose name begins with "pin:",
// "todo:", "done:" or "warn:" becomes a coloured dot with a short label at that node, kept
// facing the viewer at a readable size. With more than three pins only the one looked at is
// labelled. The same naming marks walls ("wall:"), which the model visual can make see-through.
// Main thread; dots and labels hang under the layer's anchor and are built on first display.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace engine {
class Material;
class MeshRenderer;
class Node;
class TextLabel;
} // namespace engine

namespace qm {

enum class PinKind { Note = 0, Todo = 1, Done = 2, Warning = 3 };

class ModelPins {
public:
    static constexpr float DotMM = 10.0f;
    static constexpr float TextEm = 0.012f;
    static constexpr float LabelLiftMetres = 0.02f;
    static constexpr int MaxLabelLength = 40;
    static constexpr float SteadyMetres = 0.8f;
    static constexpr int AlwaysLabelled = 3;
    static constexpr float LookDegrees = 12.0f;
    // More are not shown: a file cannot flood the room with labels.
    static constexpr int MaxPins = 100;
    static constexpr std::string_view WallPrefix = "wall:";

    // Finds the pins of the model (its top node and every node below, inactive ones included,
    // in hierarchy order, the first MaxPins); dots and labels will hang under parent.
    ModelPins(engine::Node& model, engine::Node& parent);
    ~ModelPins();
    ModelPins(const ModelPins&) = delete;
    ModelPins& operator=(const ModelPins&) = delete;

    int Count() const { return static_cast<int>(found_.size()); }
    // The name trimmed, a prefix matched ignoring case; the rest trimmed, without "<" and ">"
    // (labels are rich text: a file's name must not bring its own markup), at most 40
    // characters. False (Note, no label) without a prefix.
    static bool TryParse(std::string_view name, PinKind& kind, std::string& label);
    static bool IsWall(std::string_view name);
    static engine::Vec4 ColourOf(PinKind kind);
    // The label as shown: the kind's coloured word and the label, or the label alone for notes.
    static std::string Text(PinKind kind, const std::string& label);

    // Every frame: visible says whether the pins are to be shown at all.
    void Update(bool visible, engine::Vec3 eye, engine::Vec3 gaze);
    void Dispose();

    // For tests: the built dot and label of pin i (null before the first visible update).
    engine::Node* DotOf(int i) const;
    engine::TextLabel* LabelOf(int i) const;
    PinKind KindOf(int i) const { return found_[std::size_t(i)].kind; }
    const std::string& LabelTextOf(int i) const { return found_[std::size_t(i)].label; }

private:
    struct Found {
        engine::Node* node;
        PinKind kind;
        std::string label;
    };
    struct Built {
        engine::Node* node;
        engine::MeshRenderer* dot;
        engine::TextLabel* label;
        bool labelShown;
    };
    void Build();

    std::vector<Found> found_;
    std::vector<Built> pins_;
    engine::Node& parent_;
    engine::Node* holder_ = nullptr;
    std::shared_ptr<engine::Material> material_;
    bool shown_ = true;
};

} // namespace qm
