#pragma once
// Counts the time spent tracing (the session ready) and every 20 minutes of it reminds the
// user to rest the eyes: a toast, a short pulse and a "break_reminder" line. Main thread only.
namespace qm {

class Controllers;
class Project;
class StatusCard;

class BreakReminder {
public:
    static constexpr double IntervalSeconds = 1200;
    static constexpr double ToastSeconds = 20;
    static constexpr float PulseAmplitude = 0.3f;
    static constexpr float PulseSeconds = 0.1f;

    BreakReminder(const Project& project, StatusCard& card, const Controllers& controllers);

    // Once a frame; tracing is the session's readiness.
    void Update(bool tracing);
    double Elapsed() const { return elapsed_; }

private:
    const Project& project_;
    StatusCard& card_;
    const Controllers& controllers_;
    double elapsed_ = 0;
};

} // namespace qm
