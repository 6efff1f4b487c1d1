// The headset's time-zone source, through the platform's Java classes (JNI). Built with the
// NDK by the Android packaging, not on desktop machines. Any JNI failure becomes a C++
// exception so that the clock falls back to the runtime's local offset.
#include <jni.h>

#include <stdexcept>
#include <string>

#include "engine/os/TimeZone.h"
#include "hosts/android/BatteryAndroid.h"

namespace {

// The Java VM, set by the host's JNI_OnLoad.
JavaVM* javaVm = nullptr;

// Lives in an unnamed namespace, so code outside this file cannot name it and has to catch
// std::runtime_error or a wider type. The message names the step that failed.
struct JniError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A JNIEnv belongs to one thread, so each public method fetches its own here instead of keeping
// one. Attaching a thread that is already attached changes nothing and just returns its
// environment.
JNIEnv* Env() {
    JNIEnv* env = nullptr;
    if (!javaVm || javaVm->AttachCurrentThread(&env, nullptr) != JNI_OK || !env) throw JniError("no Java VM");
    return env;
}

// Most JNI calls are not allowed while a Java exception is pending, so it is cleared before the
// C++ throw and the thread can go on using JNI. The Java exception's own text is dropped; only the
// given step name survives.
void Check(JNIEnv* env, const char* what) {
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        throw JniError(what);
    }
}

// Deletes a local reference when it goes out of scope.
struct Local {
    // Must be the environment of the thread that made the reference, as local references are valid
    // on that thread only. Build a Local in place and don't copy it: each copy would delete the
    // same reference.
    JNIEnv* env;
    // May be null, in which case the destructor does nothing.
    jobject ref;
    ~Local() {
        if (ref) env->DeleteLocalRef(ref);
    }
};

// Null gives an empty string. The characters are copied into the result before they are released,
// so nothing returned points into Java memory.
std::string ToString(JNIEnv* env, jstring s) {
    if (!s) return "";
    const char* chars = env->GetStringUTFChars(s, nullptr);
    std::string out = chars ? chars : "";
    if (chars) env->ReleaseStringUTFChars(s, chars);
    return out;
}

// Holds no state: classes and method IDs are looked up again on each call, and the references made
// are local ones that end with it.
class AndroidTimeZone final : public engine::TimeZoneSource {
public:
    std::string DefaultId() override {
        JNIEnv* env = Env();
        jclass tzClass = env->FindClass("java/util/TimeZone");
        Check(env, "java.util.TimeZone");
        Local cls{env, tzClass};
        jmethodID getDefault = env->GetStaticMethodID(tzClass, "getDefault", "()Ljava/util/TimeZone;");
        jmethodID getId = env->GetMethodID(tzClass, "getID", "()Ljava/lang/String;");
        Check(env, "TimeZone methods");
        Local zone{env, env->CallStaticObjectMethod(tzClass, getDefault)};
        Check(env, "TimeZone.getDefault");
        Local id{env, env->CallObjectMethod(zone.ref, getId)};
        Check(env, "TimeZone.getID");
        // The text is copied out before the Locals above are destroyed, in reverse order of
        // declaration.
        return ToString(env, static_cast<jstring>(id.ref));
    }

    // Runs "getprop <name>" and reads the first line of its output.
    std::string SystemProperty(std::string_view name) override {
        JNIEnv* env = Env();
        jclass runtimeClass = env->FindClass("java/lang/Runtime");
        Check(env, "java.lang.Runtime");
        Local rcls{env, runtimeClass};
        jmethodID getRuntime = env->GetStaticMethodID(runtimeClass, "getRuntime", "()Ljava/lang/Runtime;");
        // The signature picks the exec overload that takes a String array, not the one that splits
        // a single command line.
        jmethodID exec = env->GetMethodID(runtimeClass, "exec", "([Ljava/lang/String;)Ljava/lang/Process;");
        Check(env, "Runtime methods");
        Local runtime{env, env->CallStaticObjectMethod(runtimeClass, getRuntime)};
        Check(env, "Runtime.getRuntime");

        // The property name goes in as its own argument, never through a shell.
        jclass stringClass = env->FindClass("java/lang/String");
        Local scls{env, stringClass};
        Local argv{env, env->NewObjectArray(2, stringClass, nullptr)};
        Local arg0{env, env->NewStringUTF("getprop")};
        // A string_view need not end in a zero byte, which NewStringUTF requires, hence the
        // std::string in between.
        Local arg1{env, env->NewStringUTF(std::string(name).c_str())};
        env->SetObjectArrayElement(static_cast<jobjectArray>(argv.ref), 0, arg0.ref);
        env->SetObjectArrayElement(static_cast<jobjectArray>(argv.ref), 1, arg1.ref);
        Check(env, "arguments");
        Local process{env, env->CallObjectMethod(runtime.ref, exec, argv.ref)};
        Check(env, "Runtime.exec");

        jclass processClass = env->GetObjectClass(process.ref);
        Local pcls{env, processClass};
        jmethodID getInput = env->GetMethodID(processClass, "getInputStream", "()Ljava/io/InputStream;");
        jmethodID waitFor = env->GetMethodID(processClass, "waitFor", "()I");
        jmethodID destroy = env->GetMethodID(processClass, "destroy", "()V");
        Check(env, "Process methods");
        Local input{env, env->CallObjectMethod(process.ref, getInput)};
        Check(env, "Process.getInputStream");

        jclass isrClass = env->FindClass("java/io/InputStreamReader");
        jclass brClass = env->FindClass("java/io/BufferedReader");
        Check(env, "reader classes");
        Local icls{env, isrClass}, bcls{env, brClass};
        Local isr{env, env->NewObject(isrClass, env->GetMethodID(isrClass, "<init>", "(Ljava/io/InputStream;)V"), input.ref)};
        Check(env, "InputStreamReader");
        Local reader{env, env->NewObject(brClass, env->GetMethodID(brClass, "<init>", "(Ljava/io/Reader;)V"), isr.ref)};
        Check(env, "BufferedReader");
        // readLine returns null when the output ends without a line, and ToString turns that into
        // an empty string, so no output and a blank line look the same to the caller.
        Local line{env, env->CallObjectMethod(reader.ref, env->GetMethodID(brClass, "readLine", "()Ljava/lang/String;"))};
        Check(env, "BufferedReader.readLine");
        // Comes after the read, so the line is already held when the process ends. The exit status
        // is ignored; only the text counts.
        env->CallIntMethod(process.ref, waitFor);
        Check(env, "Process.waitFor");
        // Closing the outer reader also closes the InputStreamReader and the process stream it
        // wraps.
        env->CallVoidMethod(reader.ref, env->GetMethodID(brClass, "close", "()V"));
        Check(env, "BufferedReader.close");
        env->CallVoidMethod(process.ref, destroy);
        Check(env, "Process.destroy");
        return ToString(env, static_cast<jstring>(line.ref));
    }

    // Gives the offset from UTC in milliseconds, daylight saving included, at the moment of the
    // call by Java's own clock. A zone two hours ahead gives 7200000; one west of Greenwich gives
    // a negative number.
    std::int64_t OffsetMillis(const std::string& zone, std::int64_t) override {
        JNIEnv* env = Env();
        jclass tzClass = env->FindClass("java/util/TimeZone");
        jclass sysClass = env->FindClass("java/lang/System");
        Check(env, "classes");
        Local tcls{env, tzClass}, scls{env, sysClass};
        jmethodID getTimeZone = env->GetStaticMethodID(tzClass, "getTimeZone", "(Ljava/lang/String;)Ljava/util/TimeZone;");
        jmethodID getOffset = env->GetMethodID(tzClass, "getOffset", "(J)I");
        jmethodID now = env->GetStaticMethodID(sysClass, "currentTimeMillis", "()J");
        Check(env, "methods");
        Local id{env, env->NewStringUTF(zone.c_str())};
        // Java answers an ID it does not know with GMT instead of throwing, so such a zone yields
        // 0 and no JniError.
        Local tz{env, env->CallStaticObjectMethod(tzClass, getTimeZone, id.ref)};
        Check(env, "TimeZone.getTimeZone");
        jlong millis = env->CallStaticLongMethod(sysClass, now);
        Check(env, "System.currentTimeMillis");
        jint offset = env->CallIntMethod(tz.ref, getOffset, millis);
        Check(env, "TimeZone.getOffset");
        return offset;
    }
};

// Static storage keeps the pointer handed to SetPlatform valid for as long as the library is
// loaded.
AndroidTimeZone androidZone;

} // namespace

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
    // Set before the source is registered, because Env throws while this is null.
    javaVm = vm;
    engine::TimeZoneSource::SetPlatform(&androidZone);
    qm::android::InstallBattery(vm);
    return JNI_VERSION_1_6;
}
