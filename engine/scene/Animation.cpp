/*
 * Plays keyframe clips by writing sampled values into the local transforms of their target nodes.
 * Update feeds frame time to Advance, which moves the current clip's time and calls Sample; Sample
 * evaluates each curve, sets the nodes and then updates the skins. Clips and states are parallel
 * lists sharing one index, and Play selects the entry the other methods work on.
 */
#include "engine/scene/Animation.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/core/Time.h"
#include "engine/scene/SkinnedMeshRenderer.h"

namespace engine {

void Animation::AddClip(AnimationClip clip) {
    // Any length passed in is replaced by the latest last key among the curves; without keys it
    // stays 0.
    clip.length = 0;
    for (const auto& curve : clip.curves)
        if (!curve.times.empty()) clip.length = std::max(clip.length, curve.times.back());
    clips_.push_back(std::move(clip));
    states_.emplace_back();
}

void Animation::Play(std::size_t clip) {
    if (clip >= clips_.size()) return;
    current_ = clip;
    // Only the time is reset; the state's speed carries over from earlier use.
    states_[clip].time = 0;
    playing_ = true;
    Sample();
}

Vec4 Animation::Evaluate(const AnimationCurve& curve, float time) {
    const auto& t = curve.times;
    const auto& v = curve.values;
    // Fewer values than times would put the lookups below out of range, so such a curve yields
    // zero.
    if (t.empty() || v.size() < t.size()) return Vec4(0);
    if (time <= t.front()) return v.front();
    if (time >= t.back()) return v[t.size() - 1];
    // Time lies strictly between the first and last key here, so both neighbours exist. With keys
    // at 1 and 3, time 2.5 gives next = 1, prev = 0 and f = 0.75.
    std::size_t next = std::upper_bound(t.begin(), t.end(), time) - t.begin();
    std::size_t prev = next - 1;
    if (curve.interpolation == AnimationCurve::Interpolation::Step) return v[prev];
    float span = t[next] - t[prev];
    float f = span > 0 ? (time - t[prev]) / span : 0.0f;
    if (curve.path == AnimationCurve::Path::Rotation) {
        Quat a = Math::Q(v[prev].x, v[prev].y, v[prev].z, v[prev].w);
        Quat b = Math::Q(v[next].x, v[next].y, v[next].z, v[next].w);
        Quat q = Math::Slerp(a, b, f);
        return Vec4(q.x, q.y, q.z, q.w);
    }
    return v[prev] + (v[next] - v[prev]) * f;
}

void Animation::Sample() {
    if (current_ >= clips_.size()) return;
    const AnimationClip& clip = clips_[current_];
    const float time = states_[current_].time;
    for (const auto& curve : clip.curves) {
        if (!curve.target) continue;
        Vec4 value = Evaluate(curve, time);
        switch (curve.path) {
        case AnimationCurve::Path::Translation: curve.target->SetLocalPosition(Vec3(value)); break;
        case AnimationCurve::Path::Rotation:
            curve.target->SetLocalRotation(Math::Normalized(Math::Q(value.x, value.y, value.z, value.w)));
            break;
        case AnimationCurve::Path::Scale: curve.target->SetLocalScale(Vec3(value)); break;
        }
    }
    // The subtree is searched once, on the first sample, so skinned renderers must be in place by
    // then and outlive this list.
    if (!skinsFound_) {
        skinsFound_ = true;
        std::function<void(Node&)> find = [&](Node& node) {
            if (auto* skin = node.Get<SkinnedMeshRenderer>()) skins_.push_back(skin);
            for (Node* child : node.Children()) find(*child);
        };
        find(GetNode());
    }
    // Skins come last because they need every node of the pose already moved.
    for (auto* skin : skins_) skin->UpdateSkin();
}

void Animation::Advance(float seconds) {
    if (!playing_ || current_ >= clips_.size()) return;
    AnimationState& state = states_[current_];
    if (state.speed == 0) return;
    const float length = clips_[current_].length;
    state.time += seconds * state.speed;
    if (length <= 0) {
        state.time = 0;
    } else if (looping_) {
        // fmod keeps the sign, so backward play needs the shift: with length 2, a time of -0.5
        // becomes 1.5.
        state.time = std::fmod(state.time, length);
        if (state.time < 0) state.time += length;
    } else if (state.time >= length || state.time <= 0) {
        // Either end stops a clip that does not loop, and the Sample below still applies the end
        // pose.
        state.time = std::clamp(state.time, 0.0f, length);
        playing_ = false;
    }
    Sample();
}

void Animation::Update() {
    Advance(static_cast<float>(Time::UnscaledDeltaTime()));
}

} // namespace engine
