#pragma once
// The headset's battery source; the host's JNI_OnLoad installs it with the Java VM.
#include <jni.h>

namespace qm::android {

void InstallBattery(JavaVM* vm);

} // namespace qm::android
