// PDF pages on the headset, through the platform's PDF renderer (android.graphics.pdf) over
// JNI. Built with the NDK by the Android packaging in place of engine/os/PdfPagesPoppler.cpp,
// not on desktop machines. Each call opens its own descriptor, renderer and page, attaches
// its thread to the VM for the call (and detaches it again if it attached it), and turns any
// Java exception into a std::runtime_error with a short message.
#include <jni.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/assets/Image.h"
#include "engine/core/Format.h"
#include "engine/os/PdfPages.h"

namespace engine {

namespace {

// The Java VM, handed over by the host's JNI_OnLoad through PdfPagesUseJavaVm.
JavaVM* javaVm = nullptr;

constexpr jint RenderModeForDisplay = 1;
constexpr jint White = -1; // 0xFFFFFFFF

// Holds the JNIEnv of the calling thread for one call. When the constructor throws, the destructor
// does not run, and at that point nothing has been attached that would need detaching. A thread
// that already had an environment is left attached, since its Java callers still depend on it.
struct Attached {
    JNIEnv* env = nullptr;
    bool attachedHere = false;
    Attached() {
        if (!javaVm) throw std::runtime_error("no Java VM");
        if (javaVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) return;
        if (javaVm->AttachCurrentThread(&env, nullptr) != JNI_OK || !env) throw std::runtime_error("no Java VM");
        attachedHere = true;
    }
    ~Attached() {
        if (attachedHere) javaVm->DetachCurrentThread();
    }
};

// Deletes a local reference when it goes out of scope.
struct Local {
    JNIEnv* env;
    jobject ref;
    Local(JNIEnv* e, jobject r) : env(e), ref(r) {}
    // A copy would delete the same reference twice.
    Local(const Local&) = delete;
    ~Local() {
        if (ref) env->DeleteLocalRef(ref);
    }
    operator jobject() const { return ref; }
};

// Copies the text out so that the Java buffer can be released at once. A null string, such as the
// message of an exception that has none, reads as empty.
std::string ToString(JNIEnv* env, jstring s) {
    if (!s) return "";
    const char* chars = env->GetStringUTFChars(s, nullptr);
    std::string out = chars ? chars : "";
    if (chars) env->ReleaseStringUTFChars(s, chars);
    return out;
}

// A pending Java exception becomes a C++ one: the given text, or the exception's own message.
void Check(JNIEnv* env, const char* text = nullptr) {
    if (!env->ExceptionCheck()) return;
    jthrowable thrown = env->ExceptionOccurred();
    // Cleared before anything else, because the lookups below may not be made while an exception
    // is pending.
    env->ExceptionClear();
    std::string message = text ? text : "";
    if (!text && thrown) {
        Local throwable(env, thrown);
        jclass cls = env->GetObjectClass(thrown);
        Local clsRef(env, cls);
        jmethodID getMessage = env->GetMethodID(cls, "getMessage", "()Ljava/lang/String;");
        if (getMessage) {
            Local s(env, env->CallObjectMethod(thrown, getMessage));
            // If getMessage itself throws, the message stays empty and the general text at the end
            // is used.
            if (!env->ExceptionCheck()) message = ToString(env, static_cast<jstring>(s.ref));
            env->ExceptionClear();
        }
    } else if (thrown) {
        // No Local owns the throwable on this path, so it is released by hand.
        env->DeleteLocalRef(thrown);
    }
    throw std::runtime_error(message.empty() ? "the PDF could not be opened" : message);
}

// The caller owns the returned local reference and wraps it in a Local. The names asked for are
// platform classes, which FindClass also finds from a freshly attached native thread, where an
// application's own classes would not be found.
jclass Class(JNIEnv* env, const char* name) {
    jclass cls = env->FindClass(name);
    Check(env);
    return cls;
}

// The first check covers a missing field, the second an exception from reading it. As with Class,
// the returned reference is the caller's to delete.
jobject StaticField(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    jfieldID id = env->GetStaticFieldID(cls, name, signature);
    Check(env);
    jobject value = env->GetStaticObjectField(cls, id);
    Check(env);
    return value;
}

// Looks close() up on the object's actual class, so one function serves the page, the renderer and
// the descriptor. It runs from destructors, also while a C++ exception unwinds, so it must not
// throw, and it leaves no Java exception pending for the next close.
void Close(JNIEnv* env, jobject object) {
    if (!object) return;
    jclass cls = env->GetObjectClass(object);
    Local clsRef(env, cls);
    jmethodID close = env->GetMethodID(cls, "close", "()V");
    if (close) env->CallVoidMethod(object, close);
    env->ExceptionClear(); // closing is best effort
}

// Puts the temporary file beside the target, so the later rename stays within one file system. Two
// 64-bit draws, each padded with zeros to 16 digits, give 32 hex digits: a draw printed as "1f3"
// gets 13 zeros in front. The generator is per thread, so concurrent renders share no state.
std::string TempFor(const std::filesystem::path& path) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string digits;
    for (int i = 0; i < 2; ++i) {
        std::string part = Format::Hex(random());
        digits += std::string(16 - part.size(), '0') + part;
    }
    return path.string() + "." + digits + ".part";
}

// Renders the page into a new bitmap of size and writes it as a PNG at pngPath through a
// temporary file. The bitmap is recycled in every case.
void RenderPage(JNIEnv* env, jobject page, std::pair<int, int> size, const std::filesystem::path& pngPath) {
    Local bitmapClass(env, Class(env, "android/graphics/Bitmap"));
    Local configClass(env, Class(env, "android/graphics/Bitmap$Config"));
    Local formatClass(env, Class(env, "android/graphics/Bitmap$CompressFormat"));
    jclass bitmapCls = static_cast<jclass>(bitmapClass.ref);
    Local argb(env, StaticField(env, static_cast<jclass>(configClass.ref), "ARGB_8888",
                                "Landroid/graphics/Bitmap$Config;"));
    jmethodID create = env->GetStaticMethodID(bitmapCls, "createBitmap",
                                              "(IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;");
    jmethodID erase = env->GetMethodID(bitmapCls, "eraseColor", "(I)V");
    jmethodID compress = env->GetMethodID(bitmapCls, "compress",
                                          "(Landroid/graphics/Bitmap$CompressFormat;ILjava/io/OutputStream;)Z");
    jmethodID recycle = env->GetMethodID(bitmapCls, "recycle", "()V");
    Check(env);
    Local bitmap(env, env->CallStaticObjectMethod(bitmapCls, create, size.first, size.second, argb.ref));
    Check(env, "the page could not be drawn");
    // Frees the pixel memory at once instead of leaving it to the garbage collector. Declared
    // after the bitmap's Local, it is destroyed first, while the reference is still valid.
    struct Recycle {
        JNIEnv* env;
        jobject bitmap;
        jmethodID recycle;
        ~Recycle() {
            env->CallVoidMethod(bitmap, recycle);
            env->ExceptionClear();
        }
    } recycleLater{env, bitmap.ref, recycle};
    // A new bitmap is transparent and a page draws only its own content, so without this fill the
    // paper would be missing from the PNG.
    env->CallVoidMethod(bitmap.ref, erase, White);
    Check(env, "the page could not be drawn");

    jclass pageCls = env->GetObjectClass(page);
    Local pageClass(env, pageCls);
    jmethodID render = env->GetMethodID(pageCls, "render",
                                        "(Landroid/graphics/Bitmap;Landroid/graphics/Rect;Landroid/graphics/Matrix;I)V");
    Check(env);
    // No clip and no transform: the page is scaled to fill the bitmap.
    env->CallVoidMethod(page, render, bitmap.ref, nullptr, nullptr, RenderModeForDisplay);
    Check(env, "the page could not be drawn");

    // The name is chosen only after drawing succeeded, so a page that fails to draw leaves no file
    // behind.
    const std::string temp = TempFor(pngPath);
    bool committed = false;
    // Holds references, so it sees the value committed has on leaving the function: every exit
    // before the rename succeeds removes the partial file. The error code overload keeps the
    // destructor from throwing.
    struct RemoveTemp {
        const std::string& temp;
        const bool& committed;
        ~RemoveTemp() {
            std::error_code ec;
            if (!committed) std::filesystem::remove(temp, ec);
        }
    } removeLater{temp, committed};

    Local streamClass(env, Class(env, "java/io/FileOutputStream"));
    jclass streamCls = static_cast<jclass>(streamClass.ref);
    jmethodID streamNew = env->GetMethodID(streamCls, "<init>", "(Ljava/lang/String;)V");
    jmethodID streamClose = env->GetMethodID(streamCls, "close", "()V");
    Check(env);
    Local tempName(env, env->NewStringUTF(temp.c_str()));
    Local stream(env, env->NewObject(streamCls, streamNew, tempName.ref));
    Check(env, "the page could not be saved");
    Local png(env, StaticField(env, static_cast<jclass>(formatClass.ref), "PNG",
                               "Landroid/graphics/Bitmap$CompressFormat;"));
    // PNG is lossless, so the quality of 100 has no effect on the picture.
    jboolean ok = env->CallBooleanMethod(bitmap.ref, compress, png.ref, jint(100), stream.ref);
    // The exception is noted and cleared rather than thrown, so that the stream can still be
    // closed. A failing close counts as a failed save too, as the file may then be incomplete.
    bool failed = env->ExceptionCheck();
    env->ExceptionClear();
    env->CallVoidMethod(stream.ref, streamClose);
    failed |= env->ExceptionCheck();
    env->ExceptionClear();
    if (failed || !ok) throw std::runtime_error("the page could not be saved");

    std::error_code ec;
    // Renamed only after the stream is closed. An existing PNG at the target is replaced in one
    // step, so a reader finds the old picture or the whole new one.
    std::filesystem::rename(temp, pngPath, ec);
    if (ec) throw std::runtime_error("the page could not be saved");
    committed = true;
}

// Opens file, descriptor, renderer and page in that order. Each closing guard is declared after
// the Local it uses, so on return or exception the page closes first, then the renderer, then the
// descriptor, with their references still valid. The order matters: the platform's renderer
// refuses to close while a page is open. Without renderPage only the facts are read and pngPath is
// not used.
PdfPages::Facts RenderOnAndroid(JNIEnv* env, const std::filesystem::path& pdfPath, int page,
                                const std::filesystem::path& pngPath, bool renderPage) {
    Local fileClass(env, Class(env, "java/io/File"));
    Local pfdClass(env, Class(env, "android/os/ParcelFileDescriptor"));
    Local rendererClass(env, Class(env, "android/graphics/pdf/PdfRenderer"));
    jclass fileCls = static_cast<jclass>(fileClass.ref), pfdCls = static_cast<jclass>(pfdClass.ref),
           rendererCls = static_cast<jclass>(rendererClass.ref);

    jmethodID fileNew = env->GetMethodID(fileCls, "<init>", "(Ljava/lang/String;)V");
    Check(env);
    Local name(env, env->NewStringUTF(pdfPath.string().c_str()));
    Local file(env, env->NewObject(fileCls, fileNew, name.ref));
    Check(env);

    jfieldID modeField = env->GetStaticFieldID(pfdCls, "MODE_READ_ONLY", "I");
    Check(env);
    jint mode = env->GetStaticIntField(pfdCls, modeField);
    jmethodID open = env->GetStaticMethodID(pfdCls, "open",
                                            "(Ljava/io/File;I)Landroid/os/ParcelFileDescriptor;");
    Check(env);
    Local descriptor(env, env->CallStaticObjectMethod(pfdCls, open, file.ref, mode));
    Check(env); // the system's own message: missing file, no access
    struct CloseDescriptor {
        JNIEnv* env;
        jobject d;
        ~CloseDescriptor() { Close(env, d); }
    } closeDescriptor{env, descriptor.ref};

    jmethodID rendererNew = env->GetMethodID(rendererCls, "<init>", "(Landroid/os/ParcelFileDescriptor;)V");
    Check(env);
    Local renderer(env, env->NewObject(rendererCls, rendererNew, descriptor.ref));
    Check(env); // damaged or password-protected documents fail here with the system's message
    struct CloseRenderer {
        JNIEnv* env;
        jobject r;
        ~CloseRenderer() { Close(env, r); }
    } closeRenderer{env, renderer.ref};

    jmethodID pageCount = env->GetMethodID(rendererCls, "getPageCount", "()I");
    jmethodID openPage = env->GetMethodID(rendererCls, "openPage", "(I)Landroid/graphics/pdf/PdfRenderer$Page;");
    Check(env);
    jint count = env->CallIntMethod(renderer.ref, pageCount);
    Check(env);
    // Also keeps the clamp below valid, whose upper bound would be -1 for a count of 0.
    if (count < 1) throw std::runtime_error("the PDF has no pages");
    // Pages count from 0, and a number out of range shows the nearest page: of 3 pages, 7 gives 2
    // and -1 gives 0. Facts.Page reports the page actually used.
    int shown = std::clamp(page, 0, int(count) - 1);
    Local pageObject(env, env->CallObjectMethod(renderer.ref, openPage, jint(shown)));
    Check(env);
    struct ClosePage {
        JNIEnv* env;
        jobject p;
        ~ClosePage() { Close(env, p); }
    } closePage{env, pageObject.ref};

    jclass pageCls = env->GetObjectClass(pageObject.ref);
    Local pageClass(env, pageCls);
    jmethodID getWidth = env->GetMethodID(pageCls, "getWidth", "()I");
    jmethodID getHeight = env->GetMethodID(pageCls, "getHeight", "()I");
    Check(env);
    jint width = env->CallIntMethod(pageObject.ref, getWidth);
    jint height = env->CallIntMethod(pageObject.ref, getHeight);
    Check(env);

    if (renderPage) RenderPage(env, pageObject.ref, PdfPages::PixelSize(width, height), pngPath);

    PdfPages::Facts facts;
    // The platform gives whole points, so an A4 page 595.28 points wide arrives without its
    // fraction, and the width in millimetres inherits that.
    facts.WidthPoints = width;
    facts.HeightPoints = height;
    facts.WidthMM = float(width * PdfPages::MillimetresPerPoint);
    facts.PageCount = count;
    facts.Page = shown;
    return facts;
}

} // namespace

// Called once by the host's JNI_OnLoad.
void PdfPagesUseJavaVm(JavaVM* vm);
void PdfPagesUseJavaVm(JavaVM* vm) {
    // Keeps the VM rather than a JNIEnv, which is valid on one thread only. Until this has run,
    // Render throws "no Java VM".
    javaVm = vm;
}

PdfPages::Facts PdfPages::Render(const std::filesystem::path& pdfPath, int page,
                                 const std::filesystem::path& pngPath, bool renderPage) {
    // Lives outside RenderOnAndroid so that its local references and closing guards, which need
    // the environment, are gone before the thread detaches, also when an exception passes through.
    Attached attached;
    return RenderOnAndroid(attached.env, pdfPath, page, pngPath, renderPage);
}

PdfPages::Facts PdfPages::RenderPixels(const std::filesystem::path&, int, int, int, Image&) {
    // Only the desktop's tests and benchmarks draw pages into memory.
    throw std::runtime_error("drawing a page into memory is not available on this platform");
}

} // namespace engine
