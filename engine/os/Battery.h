#pragma once
// The device's battery: its charge level (0 to 1) and whether it is charging. A device may
// know neither (a desktop without a battery, a platform that does not say): the level is then
// negative. The desktop source reads the power-supply class in sysfs; the headset's source
// (hosts/android) asks the platform's battery service; tests install a FixedBattery.
// Read may be called from any thread (the status card reads on a worker, as a platform call
// can take longer than a frame can spare).
#include <filesystem>
#include <mutex>

namespace engine {

enum class BatteryState { Unknown, Charging, Discharging, NotCharging, Full };

struct BatteryStatus {
    float level = -1; // 0..1, negative when unknown
    BatteryState state = BatteryState::Unknown;
    bool Known() const { return level >= 0; }
    // Charging or full: on the charger.
    bool OnCharger() const { return state == BatteryState::Charging || state == BatteryState::Full; }
};

class BatterySource {
public:
    virtual ~BatterySource() = default;
    virtual BatteryStatus Read() = 0;

    // The platform's source; hosts and tests may install their own (nullptr restores it).
    static BatterySource& Platform();
    static void SetPlatform(BatterySource* source);
};

// Linux: the first present system battery under the power-supply class folder.
class SysfsBattery final : public BatterySource {
public:
    explicit SysfsBattery(std::filesystem::path root = "/sys/class/power_supply") : root_(std::move(root)) {}
    BatteryStatus Read() override;

private:
    std::filesystem::path root_;
};

// Reports what it was last told; for tests and the simulated headset.
class FixedBattery final : public BatterySource {
public:
    explicit FixedBattery(BatteryStatus status = {}) : status_(status) {}
    void Set(BatteryStatus status) {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    BatteryStatus Read() override {
        std::lock_guard lock(mutex_);
        return status_;
    }

private:
    std::mutex mutex_;
    BatteryStatus status_;
};

} // namespace engine
