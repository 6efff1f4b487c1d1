/*
 * Shows the simulated headset's left eye in a desktop window and turns the keyboard, mouse and
 * first gamepad into head and controller input. Apply reads the input gathered since the last
 * frame, changes the instance and, while a take is open, writes the resulting changes as script
 * lines. Show draws the eye, the controllers' marks and the text in the window's own context, then
 * polls for new input, which the next Apply picks up. CallerContext hands the application's
 * graphics context back after the window's drawing. The surface normal kept for a hand links the
 * pointer to the mark: ApplyPointer lifts the grip along it and DrawOverlay lowers it again.
 */
#include "simulator/Window.h"

#include "simulator/GlFunctions.h"
#include "simulator/Graphics.h"
#include "simulator/WindowLibraries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "simulator/Runtime.h"
#include "simulator/SimulatedRoom.h"

namespace simulator {

namespace {

// When this font cannot be opened, TextTexture still makes its panels, without letters.
constexpr const char* FontFile = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
constexpr float LookDegreesPerPixel = 0.2f;
constexpr float WalkMetresPerSecond = 0.8f;
// With nine skipped periods and its own, one frame covers at most ten, which also bounds how far a
// walk step goes.
constexpr int MaxSkippedPeriods = 9;
// Text is drawn at its own pixel size, never scaled: the guide's panel and each bottom line.
constexpr int GuideWidthPixels = 820, LineWidthPixels = 2048;

// A key (or mouse button) that holds one control of one hand.
struct KeyControl {
    // A GLFW key in Keys, a gamepad button index in PadButtons; the two number ranges are never
    // mixed.
    int key;
    int hand;
    Control control;
};
// Apply reads the whole table each frame and joins the results, so two keys on the same control
// hold it until both are let go.
const KeyControl Keys[] = {
    // Right: the face buttons as a diamond (I top, K bottom, J inside, L outside).
    {GLFW_KEY_K, 1, Control::FaceBottom},  {GLFW_KEY_I, 1, Control::FaceTop},
    {GLFW_KEY_L, 1, Control::FaceOutside}, {GLFW_KEY_J, 1, Control::FaceInside},
    {GLFW_KEY_H, 1, Control::Squeeze},     {GLFW_KEY_U, 1, Control::Shoulder},
    {GLFW_KEY_O, 1, Control::Menu},        {GLFW_KEY_N, 1, Control::StickClick},
    {GLFW_KEY_SPACE, 1, Control::Trigger},
    // Left: the D-pad as W A S D.
    {GLFW_KEY_S, 0, Control::FaceBottom},  {GLFW_KEY_W, 0, Control::FaceTop},
    {GLFW_KEY_A, 0, Control::FaceOutside}, {GLFW_KEY_D, 0, Control::FaceInside},
    {GLFW_KEY_Q, 0, Control::Squeeze},     {GLFW_KEY_E, 0, Control::Shoulder},
    {GLFW_KEY_TAB, 0, Control::Menu},      {GLFW_KEY_Z, 0, Control::StickClick},
    {GLFW_KEY_C, 0, Control::Trigger},
};
// Gamepad buttons (GLFW's standard layout).
const KeyControl PadButtons[] = {
    {GLFW_GAMEPAD_BUTTON_A, 1, Control::FaceBottom},      {GLFW_GAMEPAD_BUTTON_Y, 1, Control::FaceTop},
    {GLFW_GAMEPAD_BUTTON_B, 1, Control::FaceOutside},     {GLFW_GAMEPAD_BUTTON_X, 1, Control::FaceInside},
    {GLFW_GAMEPAD_BUTTON_DPAD_DOWN, 0, Control::FaceBottom}, {GLFW_GAMEPAD_BUTTON_DPAD_UP, 0, Control::FaceTop},
    {GLFW_GAMEPAD_BUTTON_DPAD_LEFT, 0, Control::FaceOutside}, {GLFW_GAMEPAD_BUTTON_DPAD_RIGHT, 0, Control::FaceInside},
    {GLFW_GAMEPAD_BUTTON_LEFT_BUMPER, 0, Control::Shoulder}, {GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER, 1, Control::Shoulder},
    {GLFW_GAMEPAD_BUTTON_BACK, 0, Control::Menu},         {GLFW_GAMEPAD_BUTTON_START, 1, Control::Menu},
    {GLFW_GAMEPAD_BUTTON_LEFT_THUMB, 0, Control::StickClick}, {GLFW_GAMEPAD_BUTTON_RIGHT_THUMB, 1, Control::StickClick},
};

const char* const GuideLines[] = {
    "Quillmaren simulated headset  -  F1 hides this guide",
    "",
    "Head:  hold the right mouse button and move to look;  arrow keys walk;  Page Up / Page Down rise and sink",
    "Right controller:  the mouse lays it on the table, paper, wall or floor; the mark is where A places the picture",
    "   K = A: place, then lock   L = B: hide the layer   I = Y: bring it to the hand   H = grip: grab, or peek",
    "   U = bumper: next layer   J = X   O = menu   N = stick click   Space or left mouse = trigger: point, click",
    "   Ctrl + arrows = right stick: up, down resize an unlocked layer; a flick left, right: another layer",
    "Left controller:  D = D-pad right: next picture   A = left: previous picture",
    "   W = up: more opaque   S = down: less opaque   Z = stick click: undo   E = bumper: previous layer",
    "   Q = grip: grab, or peek   Tab = view   C = trigger",
    "   Shift + arrows = left stick: fade a locked layer, move an unlocked one",
    "Gamepad:  A B X Y = right A B X Y   D-pad = left D-pad   LB / RB = bumpers   LT / RT = grips",
    "   Back = view   Start = menu   stick clicks   left and right sticks",
    "Your pictures: --pictures DIR, the data folder's images, ~/Downloads, ~/Documents, ~/Pictures (or --shared DIR)",
    "F2 starts or stops recording (each take its own file: recording.txt, recording-2.txt, ...)",
    "Esc or closing the window ends the session",
};

const char* HandName(int hand) { return hand == 1 ? "right" : "left"; }

// The words RecordChanges writes into a take, so a changed name changes what recordings say. A
// control and its click share one word.
const char* ControlName(Control c) {
    switch (c) {
    case Control::Trigger: return "trigger";
    case Control::TriggerClick: return "trigger";
    case Control::Squeeze: return "grip";
    case Control::SqueezeClick: return "grip";
    case Control::StickX: case Control::StickY: return "stick";
    case Control::StickClick: return "stick-click";
    case Control::FaceBottom: return "face-bottom";
    case Control::FaceTop: return "face-top";
    case Control::FaceOutside: return "face-outside";
    case Control::FaceInside: return "face-inside";
    case Control::Shoulder: return "shoulder";
    case Control::Menu: return "menu";
    default: return "?";
    }
}

// The label a person reads on that hand's control.
const char* Label(int hand, Control c) {
    // Both tables are indexed by the control's number and must follow the order of the Control
    // enum.
    static const char* right[] = {"trigger", "", "grip", "", "", "", "stick", "A", "Y", "B", "X", "bumper", "menu"};
    static const char* left[] = {"trigger", "", "grip", "", "", "", "stick", "D-down", "D-up", "D-left", "D-right", "bumper", "view"};
    return (hand == 1 ? right : left)[int(c)];
}

// Nine significant digits are enough to read a float back to exactly the same value, so a replay
// gets the recorded pose and not a rounded one.
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

std::string PoseText(const HeadPose& p) {
    return Number(p.position.x) + " " + Number(p.position.y) + " " + Number(p.position.z) + " yaw " +
           Number(p.yawDegrees) + " pitch " + Number(p.pitchDegrees) + " roll " + Number(p.rollDegrees);
}

// Compares exactly, without a tolerance, so that slow small movements are recorded too.
bool SamePose(const HeadPose& a, const HeadPose& b) {
    return a.position == b.position && a.yawDegrees == b.yawDegrees && a.pitchDegrees == b.pitchDegrees &&
           a.rollDegrees == b.rollDegrees;
}

unsigned Compile(GLenum type, const char* source) {
    unsigned s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
}

// The caller's current context, given back after the window has drawn.
struct CallerContext {
    // Takes the caller's context away on construction. The destructor lets the window's context go
    // before it restores the caller's, since a thread has one current context at a time.
    CurrentContext saved = CurrentContext::Release();
    ~CallerContext() {
        glfwMakeContextCurrent(nullptr);
        saved.Restore();
    }
};

} // namespace

// Finds the nearest of table, wall and floor along the ray; hit and normal stay untouched when it
// returns false. From (0, 1.2, 0) along (0, -1, -1) the table is met at t = 0.46, at z = -0.46,
// within its edges -0.98 and -0.28. The wall at t = 1 and the floor at t = 1.2 are farther and
// lose.
bool HitRoom(const glm::vec3& origin, const glm::vec3& direction, glm::vec3& hit, glm::vec3& normal) {
    float best = 1e9f;
    auto plane = [&](int axis, float value, glm::vec3 n, auto inside) {
        float d = direction[axis];
        // A ray nearly parallel to the plane has no usable crossing and would divide by almost
        // zero.
        if (std::fabs(d) < 1e-6f) return;
        float t = (value - origin[axis]) / d;
        // Leaves out planes behind the origin and those farther than the best so far, so the order
        // of the calls below does not matter.
        if (t <= 0 || t >= best) return;
        glm::vec3 p = origin + direction * t;
        if (!inside(p)) return;
        best = t;
        hit = p;
        normal = n;
    };
    plane(1, room::TableHeight, {0, 1, 0}, [](const glm::vec3& p) {
        return std::fabs(p.x) <= room::TableWidth / 2 && p.z >= room::TableBackZ && p.z <= room::TableFrontZ;
    });
    plane(2, room::WallZ, {0, 0, 1}, [](const glm::vec3& p) { return p.y >= 0; });
    // The floor has no edges; the table and the wall win over it by being nearer.
    plane(1, 0.0f, {0, 1, 0}, [](const glm::vec3&) { return true; });
    return best < 1e9f;
}

// Lifts the grip off the surface along its normal and turns it the way the head faces. Table and
// floor have normal.y = 1 and the wall has 0, so the test at 0.5 separates flat from upright
// surfaces.
HeadPose GripForPlacing(const glm::vec3& point, const glm::vec3& normal, float headYawDegrees) {
    HeadPose grip;
    grip.yawDegrees = headYawDegrees;
    // On the table it lies nearly flat (the tip just above the paper); at the wall it points in.
    grip.pitchDegrees = normal.y > 0.5f ? -5.0f : 40.0f;
    grip.position = point + normal * SimulatorWindow::RestHeightMetres;
    return grip;
}

// The inverse of the lift in GripForPlacing. It gives the same point back only with the same
// normal, which is why the window keeps one for each hand.
glm::vec3 PlacingPoint(const HeadPose& grip, const glm::vec3& normal) {
    return grip.position - normal * SimulatorWindow::RestHeightMetres;
}

// Gives recording.txt, then recording-2.txt, recording-3.txt and so on, the first that does not
// exist. A path that cannot be examined counts as free, so the loop ends and opening the file
// reports the trouble.
std::filesystem::path NextTake(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return file;
    for (int take = 2;; ++take) {
        std::filesystem::path next =
            file.parent_path() / (file.stem().string() + "-" + std::to_string(take) + file.extension().string());
        if (!std::filesystem::exists(next, ec)) return next;
    }
}

// Measured from the bottom left, as OpenGL does, with the text strip below the eye. A window 1000
// wide and 800 plus the strip high gives a square of 800 at x = 100, directly above the strip. The
// size is at least 1, because callers divide by it.
EyeArea EyeArea::For(int width, int height) {
    EyeArea a;
    a.size = std::max(1, std::min(width, height - StripPixels));
    a.x = (width - a.size) / 2;
    a.y = StripPixels + std::max(0, height - StripPixels - a.size) / 2;
    return a;
}

EyeArea SimulatorWindow::Area() const {
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(window_, &fw, &fh);
    return EyeArea::For(fw, fh);
}

// Looks for a display before it touches GLFW; an empty variable counts as unset. On failure it
// returns null with the reason in error, also when the recording named in the environment cannot
// be started.
std::unique_ptr<SimulatorWindow> SimulatorWindow::Open(std::string& error) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        error = "no display";
        return nullptr;
    }
    std::unique_ptr<SimulatorWindow> window(new SimulatorWindow());
    if (!window->Init(error)) return nullptr;
    if (const char* file = std::getenv("QM_SIM_RECORD"); file && *file)
        if (!window->Record(file, error)) return nullptr;
    return window;
}

bool SimulatorWindow::Init(std::string& error) {
    if (!LoadGlfw(error) || !LoadEgl(error) || !LoadGles(error)) return false;
    if (!glfwInit()) {
        error = "GLFW cannot start";
        return false;
    }
    // From here on the application's context is put aside, and it comes back however Init ends.
    CallerContext caller;
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // The eye at its own size when the screen has room for it, else as large as fits.
    int side = int(EyePixels);
    int wx = 0, wy = 0, ww = 0, wh = 0;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorWorkarea(monitor, &wx, &wy, &ww, &wh);
    // Nine tenths of the free height, less the strip, but not under 256 pixels nor over the eye's
    // own size. A free height of 1000 gives 900 minus the strip.
    if (wh > 0) side = std::clamp(wh * 9 / 10 - EyeArea::StripPixels, 256, side);
    if (ww > 0) side = std::min(side, std::max(256, ww * 9 / 10));
    window_ = glfwCreateWindow(side, side + EyeArea::StripPixels, "Quillmaren simulated headset (F1: guide)", nullptr,
                               nullptr);
    // GLFW is ended here because the destructor does nothing while window_ is null.
    if (!window_) {
        error = "GLFW cannot open a window";
        glfwTerminate();
        return false;
    }
    glfwMakeContextCurrent(window_);
    // Swapping does not wait for the monitor: the session's own pacing sets the frame rate.
    glfwSwapInterval(0);
    glfwSetWindowUserPointer(window_, this);
    // A key pressed and released within one poll already reads as up afterwards. The set keeps
    // such taps until Apply has seen them.
    glfwSetKeyCallback(window_, [](GLFWwindow* w, int key, int, int action, int) {
        if (action == GLFW_PRESS) static_cast<SimulatorWindow*>(glfwGetWindowUserPointer(w))->tappedKeys_.insert(key);
    });
    glfwSetMouseButtonCallback(window_, [](GLFWwindow* w, int button, int action, int) {
        if (action == GLFW_PRESS)
            static_cast<SimulatorWindow*>(glfwGetWindowUserPointer(w))->tappedButtons_.insert(button);
    });
    // Needs no vertex buffer: the vertex numbers 0 to 3 give the corners (0,0), (1,0), (0,1) and
    // (1,1) of a strip. The texture's y is flipped, so vertex 2, the top left, samples row 0, and
    // images stored top row first stand upright.
    const char* vs = "#version 300 es\n"
                     "uniform vec4 rect; out vec2 uv;\n"
                     "void main() { vec2 c = vec2(gl_VertexID & 1, gl_VertexID >> 1); uv = vec2(c.x, 1.0 - c.y);\n"
                     "  gl_Position = vec4(rect.xy + c * rect.zw, 0, 1); }\n";
    const char* fs = "#version 300 es\nprecision mediump float;\n"
                     "uniform sampler2D image; in vec2 uv; out vec4 colour;\n"
                     "void main() { colour = texture(image, uv); }\n";
    program_ = glCreateProgram();
    glAttachShader(program_, Compile(GL_VERTEX_SHADER, vs));
    glAttachShader(program_, Compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(program_);
    glGenVertexArrays(1, &vertexArray_);
    glGenTextures(1, &eyeTexture_);
    // The guide does not change, so its texture is made once and kept until the window closes.
    std::string guide;
    for (const char* line : GuideLines) guide += std::string(line) + "\n";
    guideWidth_ = GuideWidthPixels;
    guideTexture_ = TextTexture(guide, guideWidth_, guideHeight_);
    return true;
}

// The take is closed first, even without a window. The inner block ends before the window is
// destroyed, so its context is no longer current by then. OpenGL ignores a texture name of 0, so a
// status text never drawn needs no test.
SimulatorWindow::~SimulatorWindow() {
    if (record_.is_open()) EndTake();
    if (!window_) return;
    {
        CallerContext caller;
        glfwMakeContextCurrent(window_);
        unsigned textures[] = {eyeTexture_, guideTexture_, statusTexture_};
        glDeleteTextures(3, textures);
        glDeleteProgram(program_);
        glDeleteVertexArrays(1, &vertexArray_);
    }
    glfwDestroyWindow(window_);
    glfwTerminate();
}

// True while the key is held and also for a tap since the last Apply, so a short tap lasts for one
// frame.
bool SimulatorWindow::Down(int key) const {
    return glfwGetKey(window_, key) == GLFW_PRESS || tappedKeys_.count(key) != 0;
}

bool SimulatorWindow::ButtonDown(int button) const {
    return glfwGetMouseButton(window_, button) == GLFW_PRESS || tappedButtons_.count(button) != 0;
}

bool SimulatorWindow::CloseRequested() const {
    return glfwWindowShouldClose(window_) || Down(GLFW_KEY_ESCAPE);
}

// Ends the running take, if there is one, and starts the next; an empty path just stops. Later
// takes are named from recordBase_, not from the last take, so recording-2.txt is followed by
// recording-3.txt.
bool SimulatorWindow::Record(const std::filesystem::path& file, std::string& error) {
    if (record_.is_open()) EndTake();
    // Makes the next RecordChanges write the full state, so a take does not depend on what came
    // before it.
    recordedAny_ = false;
    exitRecorded_ = false;
    if (file.empty()) return true;
    recordBase_ = file;
    // A take never replaces one made before.
    std::filesystem::path take = NextTake(file);
    record_.open(take, std::ios::out | std::ios::trunc);
    if (!record_) {
        error = "cannot write " + take.string();
        return false;
    }
    // Kept after the take ends, for the "last take" text in the status line.
    recordFile_ = take;
    record_ << "# Recorded in the simulator window; replays with --script.\n";
    return true;
}

// Callers must have checked that the file is open. A take without a recorded frame gets no end
// line.
void SimulatorWindow::EndTake() {
    // The take's last frame, so that a replay without --frames ends where the take ended.
    if (recordedAny_) record_ << "at " << TakeFrame(lastFrame_) << " end\n";
    record_.close();
}

// Needs the window's context to be current. The caller owns the texture returned, and height is
// set from the number of lines: two lines give 2 * 20 + 16 = 56 pixels.
unsigned SimulatorWindow::TextTexture(const std::string& text, int width, int& height) {
    // White text on a dark translucent panel, one line per "\n".
    constexpr int Pixels = 15, LineHeight = 20, Margin = 8;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty lines in the middle are kept, while a line break at the very end adds none.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    height = int(lines.size()) * LineHeight + 2 * Margin;
    std::vector<unsigned char> rgba(std::size_t(width) * std::size_t(height) * 4, 0);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = rgba[i + 1] = rgba[i + 2] = 20;
        rgba[i + 3] = 200;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string error;
    // If the library or the font is missing, the loop is skipped and the plain panel is uploaded.
    // Both pointers start as null, so the clean-up below frees just what was made.
    if (LoadFreeType(error) && FT_Init_FreeType(&library) == 0 && FT_New_Face(library, FontFile, 0, &face) == 0) {
        FT_Set_Pixel_Sizes(face, 0, Pixels);
        for (std::size_t l = 0; l < lines.size(); ++l) {
            int penX = Margin;
            // The first line's baseline lies at 8 + 15 = 23 pixels, the second's at 43.
            int baseline = Margin + int(l) * LineHeight + Pixels;
            for (unsigned char ch : lines[l]) {
                if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) continue;
                const FT_Bitmap& bm = face->glyph->bitmap;
                for (unsigned y = 0; y < bm.rows; ++y)
                    for (unsigned x = 0; x < bm.width; ++x) {
                        int px = penX + face->glyph->bitmap_left + int(x);
                        int py = baseline - face->glyph->bitmap_top + int(y);
                        // Text is not wrapped: what reaches past the panel is cut pixel by pixel,
                        // which also keeps the writes inside the buffer.
                        if (px < 0 || py < 0 || px >= width || py >= height) continue;
                        unsigned char a = bm.buffer[y * unsigned(bm.pitch) + x];
                        unsigned char* p = &rgba[(std::size_t(py) * std::size_t(width) + std::size_t(px)) * 4];
                        // The glyph's coverage lightens the panel but never darkens it: 0 leaves
                        // the grey of 20 and the alpha of 200, and 255 gives solid white. Where
                        // glyphs overlap, the brighter one stays.
                        p[0] = p[1] = p[2] = std::max<unsigned char>(p[0], a);
                        p[3] = std::max<unsigned char>(p[3], a);
                    }
                // FreeType gives the advance in 64ths of a pixel, so 640 moves the pen by 10.
                penX += int(face->glyph->advance.x >> 6);
            }
        }
    }
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    unsigned texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return texture;
}

// Draws the eye first and the overlay over it, then swaps. The caller's context is current again
// when it returns.
void SimulatorWindow::Show(const engine::Image& eye, const Instance& instance) {
    CallerContext caller;
    glfwMakeContextCurrent(window_);
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(window_, &fw, &fh);
    glViewport(0, 0, fw, fh);
    glDisable(GL_SCISSOR_TEST);
    // Set anew each time, as the marks in DrawOverlay change the clear colour.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program_);
    glBindVertexArray(vertexArray_);
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(glGetUniformLocation(program_, "image"), 0);
    const GLint rect = glGetUniformLocation(program_, "rect");
    // Without a picture to show, the text and the marks are still drawn and input is still polled.
    if (eye.width > 0) {
        glBindTexture(GL_TEXTURE_2D, eyeTexture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Rows of three-byte pixels need not end on a multiple of four: five pixels take 15 bytes.
        // The default alignment would then read them shifted.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        GLenum format = eye.channels == 4 ? GL_RGBA : GL_RGB;
        glTexImage2D(GL_TEXTURE_2D, 0, eye.channels == 4 ? GL_RGBA8 : GL_RGB8, eye.width, eye.height, 0, format,
                     GL_UNSIGNED_BYTE, eye.pixels.data());
        // Rows top first: the quad's top samples row 0. Square, whatever the window's shape.
        const EyeArea area = EyeArea::For(fw, fh);
        // From pixels to the range -1 to 1: x = 100 in a window 1000 wide becomes -0.8, and a size
        // of 800 becomes 1.6.
        glUniform4f(rect, 2.0f * float(area.x) / float(fw) - 1, 2.0f * float(area.y) / float(fh) - 1,
                    2.0f * float(area.size) / float(fw), 2.0f * float(area.size) / float(fh));
        glDisable(GL_BLEND);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    DrawOverlay(instance);
    glfwSwapBuffers(window_);
    // Runs the callbacks that fill the tap sets, so what is pressed now reaches the instance in
    // the next Apply.
    glfwPollEvents();
}

void SimulatorWindow::DrawOverlay(const Instance& instance) {
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(window_, &fw, &fh);
    const EyeArea area = EyeArea::For(fw, fh);
    // Each controller's mark: where the application would place a picture from it (the grip
    // lowered onto the surface it lies on), seen from the left eye.
    Pose head = instance.head.PoseAt(instance.displayTime);
    // Must be the same left-eye pose as in Apply, or the mark would drift from the mouse.
    Pose eye = head * Pose{{1, 0, 0, 0}, {-0.5f * room::InterpupillaryDistance, 0, 0}};
    XrFovf fov = Device::EyeFov(0);
    glEnable(GL_SCISSOR_TEST);
    for (int h = 0; h < 2; ++h) {
        const SimulatedHand& hand = instance.controllers.hands[std::size_t(h)];
        glm::vec3 point = PlacingPoint(hand.pose.At(instance.displayTime), surfaceNormals_[std::size_t(h)]);
        // The inverse rotation brings the point into the eye's axes, where forward is -z.
        glm::vec3 p = glm::conjugate(eye.orientation) * (point - eye.position);
        // Points behind the eye or almost at it have no place in the picture, and the division by
        // -p.z needs a distance.
        if (p.z >= -0.01f) continue;
        float tx = p.x / -p.z, ty = p.y / -p.z;
        // The share of the view from its left edge to its right, measured in tangents because the
        // picture is flat. For a view of 45 degrees to each side the tangents run from -1 to 1,
        // and tx = 0 gives 0.5.
        float u = (tx - std::tan(fov.angleLeft)) / (std::tan(fov.angleRight) - std::tan(fov.angleLeft));
        float v = (ty - std::tan(fov.angleDown)) / (std::tan(fov.angleUp) - std::tan(fov.angleDown));
        int x = area.x + int(u * float(area.size)), y = area.y + int(v * float(area.size));
        if (y < area.y) continue; // below the eye: the text lines
        bool pressed = false;
        // Analogue values count as pressed above one half, the same limit as in the status line
        // and in recordings.
        for (float value : hand.values) pressed |= value > 0.5f;
        // Clearing a small scissored area paints a square without a shader: first 14 pixels of
        // black as a border, then 8 pixels of colour. Grey for an untracked hand comes before
        // yellow for a pressed one.
        for (int ring = 0; ring < 2; ++ring) {
            int r = ring == 0 ? 7 : 4;
            glScissor(x - r, y - r, 2 * r, 2 * r);
            if (ring == 0)
                glClearColor(0, 0, 0, 1);
            else if (!hand.tracked)
                glClearColor(0.5f, 0.5f, 0.5f, 1);
            else if (pressed)
                glClearColor(1, 0.85f, 0.1f, 1);
            else
                glClearColor(h == 1 ? 0.1f : 0.9f, h == 1 ? 0.8f : 0.2f, h == 1 ? 1.0f : 0.6f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    glDisable(GL_SCISSOR_TEST);

    // The first line: what each hand holds, and the recording; the second: the application's
    // status text (its status card: the picture's name, the hint, a message).
    std::string status = "F1 guide   F2 record";
    if (Recording())
        status += " (recording " + recordFile_.filename().string() + ")";
    else if (!recordFile_.empty())
        status += " (last take " + recordFile_.filename().string() + ")";
    for (int h = 1; h >= 0; --h) {
        const SimulatedHand& hand = instance.controllers.hands[std::size_t(h)];
        std::string held;
        for (Control c : {Control::Trigger, Control::Squeeze, Control::StickClick, Control::FaceBottom, Control::FaceTop,
                          Control::FaceOutside, Control::FaceInside, Control::Shoulder, Control::Menu})
            if (hand.values[std::size_t(c)] > 0.5f) held += std::string(" ") + Label(h, c);
        float sx = hand.values[std::size_t(Control::StickX)], sy = hand.values[std::size_t(Control::StickY)];
        // Rounded to tenths, so that small stick movements do not change the text and force a new
        // texture.
        if (sx != 0 || sy != 0) held += " stick(" + Number(std::round(sx * 10) / 10) + "," + Number(std::round(sy * 10) / 10) + ")";
        if (!hand.tracked) held += " untracked";
        status += std::string("   ") + (h == 1 ? "R:" : "L:") + (held.empty() ? " -" : held);
    }
    status += "\n" + (instance.statusText.empty() ? std::string("-") : instance.statusText);
    // Drawing the text is slow beside showing it, so the texture is remade only when the words
    // change or none exists yet.
    if (status != statusText_ || !statusTexture_) {
        if (statusTexture_) glDeleteTextures(1, &statusTexture_);
        statusWidth_ = LineWidthPixels;
        statusTexture_ = TextTexture(status, statusWidth_, statusHeight_);
        statusText_ = status;
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const GLint rect = glGetUniformLocation(program_, "rect");
    // At one texel a pixel, from the top-left corner `top` pixels below the window's top.
    auto draw = [&](unsigned texture, int width, int height, int top) {
        glBindTexture(GL_TEXTURE_2D, texture);
        float w = 2.0f * float(width) / float(fw), h = 2.0f * float(height) / float(fh);
        // The quad is placed by its bottom edge, so its height is taken off as well. A text 56
        // pixels high at the top of a window of 1000 gets h = 0.112 and starts at 0.888.
        glUniform4f(rect, -1, 1 - 2.0f * float(top) / float(fh) - h, w, h);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    };
    // The status lines start at the top of the strip below the eye, the guide at the top edge of
    // the eye's square.
    draw(statusTexture_, statusWidth_, statusHeight_, fh - EyeArea::StripPixels);
    if (guide_) draw(guideTexture_, guideWidth_, guideHeight_, fh - area.y - area.size);
    glDisable(GL_BLEND);
}

// Sends a ray from the left eye through the cursor and lays the right controller where it meets
// the room. It undoes the projection in DrawOverlay, so the mark appears under the mouse. Apply
// must have set head_ first, as the grip takes its yaw from there.
void SimulatorWindow::ApplyPointer(Instance& instance, const Pose& eye) {
    double x = 0, y = 0;
    glfwGetCursorPos(window_, &x, &y);
    int ww = 0, wh = 0, fw = 0, fh = 0;
    glfwGetWindowSize(window_, &ww, &wh);
    glfwGetFramebufferSize(window_, &fw, &fh);
    // A minimised window can have no size, and the scaling below divides by it.
    if (ww <= 0 || wh <= 0) return;
    // The cursor in framebuffer pixels from the top left, then in the eye's square.
    const EyeArea area = EyeArea::For(fw, fh);
    // On scaled screens the cursor counts in window units, not pixels: x = 100 in a window 800
    // wide with 1600 pixels is pixel 200.
    const double px = x * fw / ww, py = y * fh / wh;
    const double top = fh - area.y - area.size;
    float u = float((px - area.x) / area.size), v = float((py - top) / area.size);
    // Outside the eye's square, over the text or the black borders, the controller stays where it
    // was.
    if (u < 0 || v < 0 || u >= 1 || v >= 1) return;
    XrFovf fov = Device::EyeFov(0);
    float tx = std::tan(fov.angleLeft) + u * (std::tan(fov.angleRight) - std::tan(fov.angleLeft));
    // Here v runs downwards from the top edge, so it goes from the upper angle to the lower,
    // unlike in DrawOverlay.
    float ty = std::tan(fov.angleUp) + v * (std::tan(fov.angleDown) - std::tan(fov.angleUp));
    glm::vec3 direction = glm::normalize(eye.orientation * glm::vec3(tx, ty, -1));
    glm::vec3 hit, normal;
    if (!HitRoom(eye.position, direction, hit, normal)) return;
    // The point the application places at goes under the mouse.
    instance.SetController(1, GripForPlacing(hit, normal, head_.yawDegrees));
    // Stored together with the new pose, as the mark would otherwise be lowered along the wrong
    // direction.
    surfaceNormals_[1] = normal;
}

void SimulatorWindow::Apply(Instance& instance) {
    // A frame that took longer than a period skips the periods it missed, as a headset's
    // display does, so the application's time keeps to the wall clock however slow the frames
    // are here (up to MaxSkippedPeriods a frame: a stall does not leap).
    const auto now = std::chrono::steady_clock::now();
    skipped_ = 0;
    // The first call has no earlier one to measure from, so it skips nothing.
    if (lastApply_ != std::chrono::steady_clock::time_point{}) {
        const double periods =
            std::chrono::duration<double>(now - lastApply_).count() / (double(instance.Period()) * 1e-9);
        // One period is the frame's own and is not counted: with a period of 10 ms and 35 ms gone,
        // 3.5 rounds down to 3 and leaves 2 skipped.
        skipped_ = std::uint32_t(std::clamp(int(std::floor(periods)) - 1, 0, MaxSkippedPeriods));
        if (skipped_ > 0) instance.SkipPeriods(skipped_);
    }
    lastApply_ = now;
    // Includes the skipped periods, so walking keeps its speed on slow frames: two skipped periods
    // of 10 ms give 0.03 s.
    const float dt = float(instance.Period()) * 1e-9f * float(1 + skipped_);
    auto key = [&](int k) { return Down(k); };

    // F1: the guide; F2: recording on or off.
    bool f1 = key(GLFW_KEY_F1);
    // Acts on the change from up to down, so holding the key does not switch the guide on and off
    // each frame.
    if (f1 && !guideKeyDown_) guide_ = !guide_;
    guideKeyDown_ = f1;
    bool f2 = key(GLFW_KEY_F2);
    // Stops a running take or starts the next one, under the name given before or else
    // recording.txt. Failing to open the file is logged and the session goes on.
    if (f2 && !recordKeyDown_) {
        std::string error;
        if (Recording())
            Record({}, error);
        else if (!Record(recordBase_.empty() ? std::filesystem::path("recording.txt") : recordBase_, error))
            Log("window: " + error);
    }
    recordKeyDown_ = f2;

    // The head, from where it is (a script may be moving it): look with the right mouse button
    // held, walk with the arrows (without modifiers). Only what the person does is applied.
    HeadPose head = instance.head.At(instance.displayTime);
    bool moved = false;
    double x = 0, y = 0;
    glfwGetCursorPos(window_, &x, &y);
    const bool cursorMoved = x != lastX_ || y != lastY_;
    bool look = ButtonDown(GLFW_MOUSE_BUTTON_RIGHT);
    // The button must have been down in the last frame too, so the first frame of a look does not
    // jump by an older cursor movement.
    if (look && looking_ && cursorMoved) {
        // Yaw grows to the left, hence the minus: 10 pixels to the right turn the head 2 degrees
        // to the right. Pitch stops at 89 degrees, short of straight up or down.
        head.yawDegrees -= float(x - lastX_) * LookDegreesPerPixel;
        head.pitchDegrees = std::clamp(head.pitchDegrees - float(y - lastY_) * LookDegreesPerPixel, -89.0f, 89.0f);
        moved = true;
    }
    looking_ = look;
    lastX_ = x;
    lastY_ = y;
    bool shift = key(GLFW_KEY_LEFT_SHIFT) || key(GLFW_KEY_RIGHT_SHIFT);
    bool ctrl = key(GLFW_KEY_LEFT_CONTROL) || key(GLFW_KEY_RIGHT_CONTROL);
    // Opposite keys cancel each other out.
    float ax = float(key(GLFW_KEY_RIGHT)) - float(key(GLFW_KEY_LEFT));
    float ay = float(key(GLFW_KEY_UP)) - float(key(GLFW_KEY_DOWN));
    float rise = float(key(GLFW_KEY_PAGE_UP)) - float(key(GLFW_KEY_PAGE_DOWN));
    // With Shift or Ctrl the arrows belong to the sticks below, so they must not move the head as
    // well.
    if (!shift && !ctrl && (ax != 0 || ay != 0 || rise != 0)) {
        float yaw = glm::radians(head.yawDegrees);
        // Built from the yaw alone, so walking stays level when the head looks down. At yaw 0
        // forward is -z and right is +x; at 90 degrees forward is -x.
        glm::vec3 forward{-std::sin(yaw), 0, -std::cos(yaw)}, right{std::cos(yaw), 0, -std::sin(yaw)};
        head.position += (forward * ay + right * ax) * WalkMetresPerSecond * dt;
        head.position.y += rise * WalkMetresPerSecond * dt;
        moved = true;
    }
    // Called just for the person's own movement, as setting the head each frame would take it away
    // from a script that is moving it.
    if (moved) instance.SetHead(head);
    head_ = head;

    // The right controller's tip where the mouse points, when the mouse or the head moved (not
    // while looking around).
    Pose eye = instance.head.PoseAt(instance.displayTime) *
               Pose{{1, 0, 0, 0}, {-0.5f * room::InterpupillaryDistance, 0, 0}};
    // A still mouse and head leave the controller alone, so a script can place it without being
    // overruled.
    if (!look && (cursorMoved || moved)) ApplyPointer(instance, eye);

    // Controls: keys, the mouse's left button and the first gamepad.
    std::array<std::array<bool, int(Control::Count)>, 2> down{};
    for (const KeyControl& k : Keys)
        if (key(k.key)) down[std::size_t(k.hand)][std::size_t(k.control)] = true;
    if (ButtonDown(GLFW_MOUSE_BUTTON_LEFT)) down[1][std::size_t(Control::Trigger)] = true;
    std::array<std::array<float, 2>, 2> sticks{};
    sticks[0] = {shift ? ax : 0.0f, shift ? ay : 0.0f};
    sticks[1] = {ctrl ? ax : 0.0f, ctrl ? ay : 0.0f};
    std::array<float, 2> grips{};
    GLFWgamepadstate pad;
    if (glfwJoystickIsGamepad(GLFW_JOYSTICK_1) && glfwGetGamepadState(GLFW_JOYSTICK_1, &pad)) {
        for (const KeyControl& b : PadButtons)
            if (pad.buttons[b.key] == GLFW_PRESS) down[std::size_t(b.hand)][std::size_t(b.control)] = true;
        // Cuts off a stick's rest noise without rescaling: 0.1 becomes 0 and 0.2 stays 0.2.
        auto dead = [](float v) { return std::fabs(v) < 0.15f ? 0.0f : v; };
        for (int h = 0; h < 2; ++h) {
            float sx = dead(pad.axes[h == 0 ? GLFW_GAMEPAD_AXIS_LEFT_X : GLFW_GAMEPAD_AXIS_RIGHT_X]);
            // Gamepad axes grow downwards, while the instance's sticks count up as positive, as
            // the arrow keys do.
            float sy = -dead(pad.axes[h == 0 ? GLFW_GAMEPAD_AXIS_LEFT_Y : GLFW_GAMEPAD_AXIS_RIGHT_Y]);
            // A centred gamepad stick leaves the value from the keys in place; a moved one
            // replaces it.
            if (sx != 0 || sy != 0) sticks[std::size_t(h)] = {sx, sy};
            // Triggers rest at -1 and reach 1: the grip's travel.
            float t = pad.axes[h == 0 ? GLFW_GAMEPAD_AXIS_LEFT_TRIGGER : GLFW_GAMEPAD_AXIS_RIGHT_TRIGGER];
            // Maps -1 to 0, 0 to 0.5 and 1 to 1.
            grips[std::size_t(h)] = std::clamp((t + 1) / 2, 0.0f, 1.0f);
        }
    }
    for (int h = 0; h < 2; ++h) {
        for (int c = 0; c < int(Control::Count); ++c) {
            bool now = down[std::size_t(h)][std::size_t(c)];
            // Compared with what this window held in the last frame, not with the instance, so an
            // idle keyboard does not release a control that a script has pressed.
            bool& was = held_[std::size_t(h)][std::size_t(c)];
            if (now && !was) instance.Press(h, c, 0);
            if (!now && was) instance.Release(h, c);
            was = now;
        }
        // Sent on a change alone, including the return to the centre, so a script's stick value
        // lasts while the person's sticks rest.
        if (sticks[std::size_t(h)] != sticks_[std::size_t(h)])
            instance.SetStick(h, sticks[std::size_t(h)][0], sticks[std::size_t(h)][1]);
        sticks_[std::size_t(h)] = sticks[std::size_t(h)];
        // The gamepad's grip travel, unless a key holds the grip.
        if (!held_[std::size_t(h)][std::size_t(Control::Squeeze)] && grips[std::size_t(h)] != gripValues_[std::size_t(h)])
            instance.SetValue(h, int(Control::Squeeze), grips[std::size_t(h)] < 0.05f ? 0.0f : grips[std::size_t(h)]);
        gripValues_[std::size_t(h)] = grips[std::size_t(h)];
    }
    // Comes after all input has been applied, so the take holds the state this frame really has.
    RecordChanges(instance);
    // Escape stays noticed until the session has ended.
    bool escape = tappedKeys_.count(GLFW_KEY_ESCAPE) != 0;
    // The taps have had their one frame; keys still held are seen through GLFW itself.
    tappedKeys_.clear();
    tappedButtons_.clear();
    if (escape) tappedKeys_.insert(GLFW_KEY_ESCAPE);
}

// Records the state of the instance, not the keys, so what scripts and the gamepad did is in the
// take too. Lines are written for changes only, apart from the first frame, which sets out the
// starting state.
void SimulatorWindow::RecordChanges(const Instance& instance) {
    lastFrame_ = instance.frame;
    if (!record_.is_open()) return;
    if (!recordedAny_) takeStart_ = instance.frame;
    const std::string at = "at " + std::to_string(TakeFrame(instance.frame)) + " ";
    // Periods skipped before the take's first frame are not part of it.
    if (recordedAny_ && skipped_ > 0) record_ << at << "skip-periods " << skipped_ << "\n";
    HeadPose head = instance.head.At(instance.displayTime);
    // Remembered even when nothing is written, so the next frame is compared with this one.
    if (!recordedAny_ || !SamePose(head, recordedHead_)) record_ << at << "head " << PoseText(head) << "\n";
    recordedHead_ = head;
    for (int h = 0; h < 2; ++h) {
        const SimulatedHand& hand = instance.controllers.hands[std::size_t(h)];
        HeadPose pose = hand.pose.At(instance.displayTime);
        if (!recordedAny_ || !SamePose(pose, recordedHands_[std::size_t(h)]))
            record_ << at << "controller " << HandName(h) << " " << PoseText(pose) << "\n";
        recordedHands_[std::size_t(h)] = pose;
        auto& last = recordedValues_[std::size_t(h)];
        const auto& now = hand.values;
        if (!recordedAny_ || now[std::size_t(Control::StickX)] != last[std::size_t(Control::StickX)] ||
            now[std::size_t(Control::StickY)] != last[std::size_t(Control::StickY)])
            record_ << at << "stick " << HandName(h) << " " << Number(now[std::size_t(Control::StickX)]) << " "
                    << Number(now[std::size_t(Control::StickY)]) << "\n";
        for (Control c : {Control::Trigger, Control::Squeeze}) {
            // Triggers and grips are recorded with their exact value, so a slow pull is replayed
            // as a slow pull.
            if (recordedAny_ && now[std::size_t(c)] == last[std::size_t(c)]) continue;
            record_ << at << "value " << HandName(h) << " " << ControlName(c) << " " << Number(now[std::size_t(c)]) << "\n";
        }
        for (Control c : {Control::StickClick, Control::FaceBottom, Control::FaceTop, Control::FaceOutside,
                          Control::FaceInside, Control::Shoulder, Control::Menu}) {
            // Buttons are recorded as held or released, so movement that stays on one side of one
            // half writes nothing.
            bool d = now[std::size_t(c)] > 0.5f;
            if (recordedAny_ && d == (last[std::size_t(c)] > 0.5f)) continue;
            // In the first frame a control that is up needs no release line.
            if (!recordedAny_ && !d) continue;
            record_ << at << (d ? "hold " : "release ") << HandName(h) << " " << ControlName(c) << "\n";
        }
        last = now;
    }
    // Esc or the window closed: the replay ends the session at the same frame.
    if (CloseRequested() && !exitRecorded_) {
        // Written once a take, although the request to close stays true in the frames that follow.
        record_ << at << "session EXITING\n";
        exitRecorded_ = true;
    }
    recordedAny_ = true;
    // Flushed each frame, so a run that breaks off leaves its take up to the last frame.
    record_.flush();
}

} // namespace simulator
