/*
 * Works out the head's pose at a given time from one linear move between two poses. Set and Move
 * store the end poses and times, At interpolates between them, and PoseAt adds jitter and converts
 * the angles to a quaternion. Queries change no state, so they may come in any order of time.
 */
#include "simulator/Head.h"

#include <algorithm>

#include "simulator/SimulatedRoom.h"

namespace simulator {

namespace {

// Angles blend as plain numbers: 170 to -170 degrees passes through 0, not 180.
HeadPose Mix(const HeadPose& a, const HeadPose& b, float t) {
    return {a.position + (b.position - a.position) * t, a.yawDegrees + (b.yawDegrees - a.yawDegrees) * t,
            a.pitchDegrees + (b.pitchDegrees - a.pitchDegrees) * t, a.rollDegrees + (b.rollDegrees - a.rollDegrees) * t};
}

// Six numbers in [-1, 1] from the time (splitmix64).
void Jitter(XrTime time, float out[6]) {
    uint64_t x = uint64_t(time);
    for (int i = 0; i < 6; ++i) {
        uint64_t z = (x += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        // The shift keeps 53 bits, as many as a double holds exactly, so the quotient is in [0, 1)
        // before scaling.
        out[i] = float(double(z >> 11) / double(1ull << 53) * 2.0 - 1.0);
    }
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
    // Must come before the fields are overwritten: a move interrupted halfway continues from the
    // pose it had reached.
    from_ = At(now);
    to_ = target;
    start_ = now;
    end_ = now + XrTime(std::max(0.0, seconds) * 1e9);
}

HeadPose SimulatedHead::At(XrTime time) const {
    // Also covers Set and zero-length moves, where the division below would be by zero.
    if (time >= end_ || end_ <= start_) return to_;
    if (time <= start_) return from_;
    return Mix(from_, to_, float(double(time - start_) / double(end_ - start_)));
}

Pose SimulatedHead::PoseAt(XrTime time) const {
    HeadPose h = At(time);
    if (noiseMetres_ > 0 || noiseDegrees_ > 0) {
        float j[6];
        Jitter(time, j);
        h.position += glm::vec3(j[0], j[1], j[2]) * noiseMetres_;
        h.yawDegrees += j[3] * noiseDegrees_;
        h.pitchDegrees += j[4] * noiseDegrees_;
        h.rollDegrees += j[5] * noiseDegrees_;
    }
    return {OrientationFromAngles(h.yawDegrees, h.pitchDegrees, h.rollDegrees), h.position};
}

} // namespace simulator
