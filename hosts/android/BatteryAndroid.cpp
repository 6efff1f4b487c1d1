// The headset's battery, through the platform's battery service: the sticky
// ACTION_BATTERY_CHANGED broadcast, read with a null receiver (nothing is registered), gives
// the level, the scale and the status. Built with the NDK by the Android packaging, not on
// desktop machines. Read runs on a worker thread (the status card polls on one), so it
// attaches that thread to the VM for the call. Any JNI failure reads as "unknown".
#include <jni.h>

#include "engine/os/Battery.h"
#include "hosts/android/BatteryAndroid.h"

namespace {

JavaVM* javaVm = nullptr;

// Deletes a local reference when it goes out of scope.
struct Local {
    JNIEnv* env;
    jobject ref;
    ~Local() {
        if (ref) env->DeleteLocalRef(ref);
    }
};

// The calling thread's JNIEnv, attaching a worker thread for the call and detaching it after,
// as the runtime aborts when an attached native thread ends without detaching.
struct Attachment {
    JNIEnv* env = nullptr;
    bool attached = false;
    Attachment() {
        if (!javaVm) return;
        if (javaVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) return;
        env = nullptr;
        if (javaVm->AttachCurrentThread(&env, nullptr) == JNI_OK) attached = true;
        else env = nullptr;
    }
    ~Attachment() {
        if (attached) javaVm->DetachCurrentThread();
    }
};

bool Failed(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

// android.os.BatteryManager's BATTERY_STATUS_* values.
engine::BatteryState StateOf(jint status) {
    switch (status) {
    case 2: return engine::BatteryState::Charging;
    case 3: return engine::BatteryState::Discharging;
    case 4: return engine::BatteryState::NotCharging;
    case 5: return engine::BatteryState::Full;
    default: return engine::BatteryState::Unknown;
    }
}

class AndroidBattery final : public engine::BatterySource {
public:
    engine::BatteryStatus Read() override {
        Attachment attachment;
        JNIEnv* env = attachment.env;
        if (!env) return {};
        return Query(env);
    }

private:
    // Local references go before the thread detaches.
    static engine::BatteryStatus Query(JNIEnv* env) {
        // The application's context, without needing the activity object.
        jclass threadClass = env->FindClass("android/app/ActivityThread");
        if (Failed(env) || !threadClass) return {};
        Local tcls{env, threadClass};
        jmethodID current = env->GetStaticMethodID(threadClass, "currentApplication", "()Landroid/app/Application;");
        if (Failed(env)) return {};
        Local context{env, env->CallStaticObjectMethod(threadClass, current)};
        if (Failed(env) || !context.ref) return {};

        jclass filterClass = env->FindClass("android/content/IntentFilter");
        if (Failed(env)) return {};
        Local fcls{env, filterClass};
        Local action{env, env->NewStringUTF("android.intent.action.BATTERY_CHANGED")};
        jmethodID filterInit = env->GetMethodID(filterClass, "<init>", "(Ljava/lang/String;)V");
        if (Failed(env)) return {};
        Local filter{env, env->NewObject(filterClass, filterInit, action.ref)};
        if (Failed(env)) return {};

        jclass contextClass = env->GetObjectClass(context.ref);
        Local ccls{env, contextClass};
        jmethodID registerReceiver = env->GetMethodID(
            contextClass, "registerReceiver",
            "(Landroid/content/BroadcastReceiver;Landroid/content/IntentFilter;)Landroid/content/Intent;");
        if (Failed(env)) return {};
        Local intent{env, env->CallObjectMethod(context.ref, registerReceiver, nullptr, filter.ref)};
        if (Failed(env) || !intent.ref) return {};

        jclass intentClass = env->GetObjectClass(intent.ref);
        Local icls{env, intentClass};
        jmethodID getInt = env->GetMethodID(intentClass, "getIntExtra", "(Ljava/lang/String;I)I");
        jmethodID getBool = env->GetMethodID(intentClass, "getBooleanExtra", "(Ljava/lang/String;Z)Z");
        if (Failed(env)) return {};
        auto extra = [&](const char* name) {
            Local key{env, env->NewStringUTF(name)};
            jint value = env->CallIntMethod(intent.ref, getInt, key.ref, jint(-1));
            return Failed(env) ? jint(-1) : value;
        };
        Local presentKey{env, env->NewStringUTF("present")};
        jboolean present = env->CallBooleanMethod(intent.ref, getBool, presentKey.ref, jboolean(true));
        if (Failed(env) || !present) return {};
        jint level = extra("level"), scale = extra("scale"), status = extra("status");

        engine::BatteryStatus result;
        if (level >= 0 && scale > 0) result.level = float(level > scale ? scale : level) / float(scale);
        result.state = StateOf(status);
        return result;
    }
};

AndroidBattery battery;

} // namespace

namespace qm::android {

void InstallBattery(JavaVM* vm) {
    javaVm = vm;
    engine::BatterySource::SetPlatform(&battery);
}

} // namespace qm::android
