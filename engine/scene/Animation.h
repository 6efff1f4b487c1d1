#pragma once
// Animation clips of an imported model and their playback: each clip moves nodes' local
// translation, rotation or scale along keyframe curves. The component plays one clip at a
// time (the first by default), advanced by the frame loop's unscaled time times the clip
// state's speed; skinned renderers under its node are deformed after every step.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Node.h"

namespace engine {

class SkinnedMeshRenderer;

struct AnimationCurve {
    enum class Path { Translation, Rotation, Scale };
    enum class Interpolation { Linear, Step };
    Node* target = nullptr;
    Path path = Path::Translation;
    Interpolation interpolation = Interpolation::Linear;
    std::vector<float> times;  // ascending
    std::vector<Vec4> values;  // one per time: xyz, or a quaternion as x, y, z, w
};

struct AnimationClip {
    std::string name;
    std::vector<AnimationCurve> curves;
    float length = 0; // seconds: the last key time of any curve
};

// How one clip plays: its time and speed (0 holds it still).
struct AnimationState {
    float time = 0;
    float speed = 1;
};

class Animation : public Behaviour {
public:
    using Behaviour::Behaviour;

    void AddClip(AnimationClip clip);
    const std::vector<AnimationClip>& Clips() const { return clips_; }
    std::vector<AnimationState>& States() { return states_; }

    bool Looping() const { return looping_; }
    void SetLooping(bool looping) { looping_ = looping; }
    // Starts the clip (index into Clips) from its beginning.
    void Play(std::size_t clip = 0);
    void Stop() { playing_ = false; }
    bool IsPlaying() const { return playing_; }
    std::size_t Current() const { return current_; }

    // Samples the current clip at its state's time and applies it (also skins).
    void Sample();
    // Advances by seconds × speed and samples.
    void Advance(float seconds);
    void Update() override;

    static Vec4 Evaluate(const AnimationCurve& curve, float time);

private:
    std::vector<AnimationClip> clips_;
    std::vector<AnimationState> states_;
    std::vector<SkinnedMeshRenderer*> skins_;
    bool skinsFound_ = false;
    std::size_t current_ = 0;
    bool playing_ = false;
    bool looping_ = true;
};

} // namespace engine
