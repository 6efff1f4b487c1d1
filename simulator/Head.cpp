#include "simulator/Head.h"

#include <algorithm>

#include "simulator/SimulatedRoom.h"

namespace simulator {

namespace {

HeadPose Mix(const HeadPose& a, const HeadPose& b, float t) {
    return {a.position + (b.position - a.position) * t, a.yawDegrees + (b.yawDegrees - a.yawDegrees) * t,
            a.pitchDegrees + (b.pitchDegrees - a.pitchDegrees) * t, a.rollDegrees + (b.rollDegrees - a.rollDegrees) * t};
}

} // namespace

SimulatedHead::SimulatedHead() {
    HeadPose start;
    start.position = {room::DefaultHeadPosition.x, room::DefaultHeadPosition.y, room::DefaultHeadPosition.z};
    start.yawDegrees = room::DefaultHeadYawDegrees;
    start.pitchDegrees = room::DefaultHeadPitchDegrees;
    Set(start);
}

void SimulatedHead::Set(const HeadPose& pose) {
    from_ = to_ = pose;
    start_ = end_ = 0;
}

void SimulatedHead::Move(const HeadPose& target, XrTime now, double seconds) {
    from_ = At(now);
    to_ = target;
    start_ = now;
    end_ = now + XrTime(std::max(0.0, seconds) * 1e9);
}

HeadPose SimulatedHead::At(XrTime time) const {
    if (time >= end_ || end_ <= start_) return to_;
    if (time <= start_) return from_;
    return Mix(from_, to_, float(double(time - start_) / double(end_ - start_)));
}

Pose SimulatedHead::PoseAt(XrTime time) const {
    HeadPose h = At(time);
    return {OrientationFromAngles(h.yawDegrees, h.pitchDegrees, h.rollDegrees), h.position};
}

} // namespace simulator
