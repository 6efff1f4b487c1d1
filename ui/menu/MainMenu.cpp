/*
 * Builds one panel with a fixed frame and a widget group per tab, then shows one group at a time.
 * The constructor creates everything once; ShowTab picks the group, Open places the panel and
 * starts its growth, and Update advances the animation and the pages each frame. Widget callbacks
 * read live state, so code that changes something marks the panel dirty and leaves the drawing to
 * the refresh that ends Update. Button capture, paused bindings and adding mode are shared state,
 * which Close and ShowTab have to wind down.
 */
#include "ui/menu/MainMenu.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/Horizontal.h"
#include "content/ImageLibrary.h"
#include "engine/core/Time.h"
#include "engine/scene/Node.h"
#include "input/records/Bindings.h"
#include "layers/LayerStack.h"
#include "project/Project.h"
#include "ui/menu/IMenuActions.h"
#include "ui/menu/MenuPages.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"

namespace qm {

using engine::TextAnchor;
using engine::Vec3;

namespace {

double Now() {
    return engine::Time::UnscaledTime();
}

// Tab names double as lookup keys and must match an icon's name exactly; an unknown name gives an
// empty view.
std::string_view IconNamed(std::string_view name) {
    for (const Icons::Entry& e : Icons::All())
        if (e.name == name) return e.icon;
    return {};
}

} // namespace

// [SECTION] Construction

MainMenu::MainMenu(Project& project, LayerStack& layers, ImageLibrary& images, IMenuActions& actions,
                   Bindings& bindings, engine::Node& parent)
    : project_(project), layers_(layers), images_(images), actions_(actions), bindings_(bindings),
      panel_("Main menu", parent, {Width, Height}) {
    panel_.SetVisible(false);
    // Every page exists before the first Build, so a Build may reach any other page through the
    // menu. The page constructors may not: the pages created after them are still null then.
    quick_ = std::make_unique<QuickPage>(*this);
    layerList_ = std::make_unique<LayersPage>(*this);
    library_ = std::make_unique<LibraryPage>(*this);
    look_ = std::make_unique<LookPage>(*this);
    size_ = std::make_unique<SizePage>(*this);
    position_ = std::make_unique<PositionPage>(*this);
    projects_ = std::make_unique<ProjectsPage>(*this);
    settings_ = std::make_unique<SettingsPage>(*this);
    controls_ = std::make_unique<ControlsPage>(*this);
    help_ = std::make_unique<HelpPage>(*this);
    // The frame is built outside the groups below, so ShowTab, which switches only those groups,
    // leaves it visible on every tab.
    BuildFrame();
    for (int i = 0; i < TabCount; ++i) {
        const Tab tab = static_cast<Tab>(i);
        pages_[static_cast<std::size_t>(i)] = &panel_.BeginGroup(std::string(TabNames[static_cast<std::size_t>(i)]));
        switch (tab) {
        case Tab::Quick: quick_->Build(); break;
        case Tab::Layers: layerList_->Build(); break;
        case Tab::Library: library_->Build(); break;
        case Tab::Look: look_->Build(); break;
        case Tab::Size: size_->Build(); break;
        case Tab::Position: position_->Build(); break;
        case Tab::Projects: projects_->Build(); break;
        case Tab::Settings: settings_->Build(); break;
        case Tab::Controls: controls_->Build(); break;
        case Tab::Help: help_->Build(); break;
        }
        panel_.EndGroup();
    }
    ShowTab(currentTab_);
}

// Defined here because the header only declares the page classes, and unique_ptr needs their full
// types to delete them.
MainMenu::~MainMenu() = default;

void MainMenu::BuildFrame() {
    panel_.Label({-206, 136}, [this] {
        return "<b>Quillmaren</b>   " + Theme::Shorten(Theme::Plain(project_.name), TitleNameLength);
    }, 10, TextAnchor::MiddleLeft);
    panel_.Label({-206, 124}, [this] { return HeaderLine(); }, 6, TextAnchor::MiddleLeft);
    // A millimetre above the title line's top, so that a long project name never runs under it.
    panel_.Handle(UiPanel::Centered(0, 146, 110, 9), "Hold the trigger on this bar to move the menu");
    closeButton_ = &panel_.Button(UiPanel::Centered(196, 133, 26, 20), "", [this] { Close(); }, {}, {}, 7)
                        .WithIcon(Icons::Close);
    closeButton_->Tip = "Close the menu (or press the Menu button)";
    // Ten tabs over 424 give a pitch of 42.4: the first button is centred at 21.2 - 212 = -190.8
    // and is 38.4 wide, the last is centred at 190.8.
    const float pitch = 424.0f / TabCount;
    for (int i = 0; i < TabCount; ++i) {
        const Tab tab = static_cast<Tab>(i);
        const std::string_view name = TabNames[static_cast<std::size_t>(i)];
        UiElement& button = panel_.Button(UiPanel::Centered(pitch * (static_cast<float>(i) + 0.5f) - 212, 103, pitch - 4, 26),
                                          std::string(name), [this, tab] { ShowTab(tab); },
                                          [this, tab] { return currentTab_ == tab; }, {}, 5.6f);
        button.WithIcon(IconNamed(name), true);
        tabButtons_[static_cast<std::size_t>(i)] = &button;
    }
}

// [SECTION] Opening and closing

void MainMenu::Open(Vec3 head, engine::Quat headRotation) {
    const auto& settings = project_.settings;
    const Vec3 facing = Horizontal::Facing(headRotation);
    const float distance = settings.MenuDistanceMetres();
    const Vec3 position = head + facing * distance + Vec3(0, -OpenDrop, 0);
    // Facing the user and tilted back towards the eyes, since it sits below them.
    panel_.Root().SetLocalPosition(position);
    // The direction runs from the head through the panel, drop included: with a level facing and a
    // distance of 0.6 m, the 0.12 m drop gives a tilt of about 11 degrees.
    panel_.Root().SetLocalRotation(engine::Math::LookRotation(position - head, engine::Math::Up));
    // Growing with the distance keeps the apparent size the same: at 0.9 m and a UiScale of 1 the
    // factor is 1.5.
    openScale_ = settings.UiScale() * distance / ReferenceDistance;
    openedAt_ = Now();
    panel_.Root().SetLocalScale(openScale_ * OpenStartScale);
    panel_.SetVisible(true);
    panel_.MarkDirty();
    images_.Rescan(false);
    // Reopening keeps the last tab without going through ShowTab, so the opening work of these two
    // tabs is done here.
    if (currentTab_ == Tab::Library) library_->Opening();
    if (currentTab_ == Tab::Projects) OpenProjects();
}

void MainMenu::OpenToAddLayer(Vec3 head, engine::Quat headRotation) {
    Open(head, headRotation);
    layerList_->StartAddLayer({});
}

void MainMenu::Close() {
    // Runs even when the menu is hidden, so that neither a capture nor paused bindings nor adding
    // mode can outlast a call to Close.
    StopCaptureAndUnpause();
    addingLayer_ = false;
    // Closing a menu that is not open changes nothing and is not reported.
    if (!panel_.Visible()) return;
    // Hidden before the report, so a handler that asks Visible gets false, and one that calls
    // Close again returns early.
    panel_.SetVisible(false);
    actions_.OnMenuClosed();
}

void MainMenu::StopCaptureAndUnpause() {
    if (StopCapture) StopCapture();
    bindings_.Paused = false;
}

void MainMenu::OpenProjects() {
    if (ProjectsOpening)
        ProjectsOpening();
    else
        actions_.SaveNow({});
}

// [SECTION] The frame step

void MainMenu::Update() {
    // A project list read on a worker shows once it is there.
    projects_->Update();
    if (!panel_.Visible()) return;
    // 1. The Controls page's button capture.
    if (CaptureStep) CaptureStep();
    // 2. The grow animation, eased out.
    const double t = std::clamp((Now() - openedAt_) / OpenSeconds, 0.0, 1.0);
    const float current = panel_.Root().LocalScale().x;
    const bool settled = t >= 1 && std::abs(current - openScale_) <= 1e-6f * std::abs(openScale_);
    if (!settled) {
        const float e = static_cast<float>(1 - (1 - t) * (1 - t));
        panel_.Root().SetLocalScale(openScale_ * (OpenStartScale + (1 - OpenStartScale) * e));
    }
    // 3. The pages that follow the layers and the catalogue.
    layerList_->UpdateRows();
    look_->Update();
    if (currentTab_ == Tab::Library) library_->Update();
    // 4.
    panel_.Refresh();
}

void MainMenu::ShowTab(Tab tab) {
    StopCaptureAndUnpause();
    currentTab_ = tab;
    for (int i = 0; i < TabCount; ++i)
        pages_[static_cast<std::size_t>(i)]->SetActive(static_cast<Tab>(i) == tab);
    panel_.MarkDirty();
    // The Library returns before adding mode is cleared, because that mode is used there;
    // switching to any other tab ends it.
    if (tab == Tab::Library) {
        library_->Opening();
        return;
    }
    addingLayer_ = false;
    if (tab == Tab::Layers) layerList_->ShowActivePage();
    if (tab == Tab::Projects) OpenProjects();
}

// [SECTION] Scrolling

void MainMenu::Scroll(int direction) {
    if (direction == 0 || !panel_.Visible()) return;
    const int step = direction > 0 ? 1 : -1;
    switch (currentTab_) {
    case Tab::Projects: {
        // A first press made before paging must not count as half of a confirmation afterwards.
        Disarm();
        // Clamped as it changes, so the page never reads past the list.
        const int pages = ProjectPages ? std::max(1, ProjectPages()) : 1;
        projectPage_ = std::clamp(projectPage_ + step, 0, pages - 1);
        break;
    }
    case Tab::Library: library_->Scroll(step); break;
    case Tab::Layers: layerList_->Scroll(step); break;
    default: return;
    }
    panel_.MarkDirty();
}

// These tabs must match the cases in Scroll.
bool MainMenu::CanScroll() const {
    return panel_.Visible() &&
           (currentTab_ == Tab::Library || currentTab_ == Tab::Projects || currentTab_ == Tab::Layers);
}

// [SECTION] What the pages share

void MainMenu::Change(const std::string& change) {
    actions_.OnSettingChanged(change);
    panel_.MarkDirty();
}

LayerData* MainMenu::Layer() const {
    LayerView* view = layers_.Active();
    return view ? view->Data.get() : nullptr;
}

bool MainMenu::Editable() const {
    const LayerView* view = layers_.Active();
    return view && view->Aligned && !view->Locked;
}

void MainMenu::ShowNotice(std::string text, bool error) {
    // Shortened before Notice adds the colour, so that the markup neither counts towards the
    // length nor gets cut.
    notice_ = Theme::Shorten(text, HeaderLength);
    noticeError_ = error;
    noticeUntil_ = Now() + NoticeSeconds;
    panel_.MarkDirty();
}

std::string MainMenu::Notice() const {
    if (!(Now() < noticeUntil_)) return {};
    return noticeError_ ? Theme::Coloured(notice_, Theme::Danger()) : notice_;
}

std::string MainMenu::HeaderLine() const {
    // A hovered tip goes before a notice, and a notice before the layer summary.
    const std::string tip = panel_.HoveredTip();
    if (!tip.empty()) return Theme::Coloured(Theme::Shorten(bindings_.Format(tip), HeaderLength), Theme::Warm());
    if (std::string notice = Notice(); !notice.empty()) return notice;
    return actions_.ActiveLayerSummary();
}

// Pressed at 10 s, an action stays armed until 13 s: a second press at 12 s returns true and
// disarms it, one at 13 s only arms it again. There is a single slot, so arming another action
// drops the first.
bool MainMenu::Confirmed(const std::string& action) {
    if (IsArmed(action)) {
        armedAction_.reset();
        panel_.MarkDirty();
        return true;
    }
    armedAction_ = action;
    armedUntil_ = Now() + ConfirmSeconds;
    panel_.MarkDirty();
    return false;
}

bool MainMenu::IsArmed(const std::string& action) const {
    return armedAction_ && *armedAction_ == action && Now() < armedUntil_;
}

int MainMenu::PageCount(int items, int perPage) {
    // Also keeps the division below from meeting zero. Otherwise it rounds up: 13 items at 6 per
    // page give 18 / 6 = 3 pages, and 12 give 17 / 6 = 2.
    if (perPage < 1 || items <= 0) return 1;
    return std::max(1, (items + perPage - 1) / perPage);
}

// [SECTION] Rows

void MainMenu::Stepper(float y, std::string label, std::function<std::string()> value, std::function<void(int)> step,
                       std::function<void()> reset, std::string resetCaption, std::string tip) {
    panel_.Label({LabelX, y}, [label = std::move(label)] { return label; }, 7.5f, TextAnchor::MiddleLeft);
    UiElement& minus = panel_.Button(UiPanel::Centered(-94, y, 32, 22), "", [step] { step(-1); }, {}, {}, 7)
                           .WithIcon(Icons::Minus);
    panel_.Label({-4, y}, std::move(value), 7.5f, TextAnchor::MiddleCenter);
    UiElement& plus = panel_.Button(UiPanel::Centered(86, y, 32, 22), "", [step] { step(1); }, {}, {}, 7)
                          .WithIcon(Icons::Add);
    UiElement& resetButton = panel_.Button(UiPanel::Centered(162, y, 88, 22), std::move(resetCaption),
                                           std::move(reset), {}, {}, 7);
    // The text is moved once, into the reset button, and copied from there to the others. The
    // references are used after more widgets were added, so the panel must keep its elements at
    // fixed addresses.
    minus.Tip = plus.Tip = resetButton.Tip = std::move(tip);
}

void MainMenu::Choices(float y, std::string label, std::vector<std::string> names, std::function<int()> get,
                       std::function<void(int)> set, std::function<bool()> enabled, float left, float right,
                       std::string tip) {
    if (!label.empty())
        panel_.Label({LabelX, y}, [label = std::move(label)] { return label; }, 7.5f, TextAnchor::MiddleLeft);
    const int n = static_cast<int>(names.size());
    // Must come before the division by n. Four names between -60 and 200 then get 65 each: buttons
    // 61 wide, the first centred at -27.5.
    if (n == 0) return;
    const float w = (right - left) / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        UiElement& button = panel_.Button(UiPanel::Centered(left + w * (static_cast<float>(i) + 0.5f), y, w - 4, 22),
                                          names[static_cast<std::size_t>(i)], [set, i] { set(i); },
                                          [get, i] { return get() == i; }, enabled, 7);
        button.Tip = tip;
    }
}

void MainMenu::StepRow(float y, std::string label, std::string unit, std::function<void(int)> apply, int bigStep) {
    panel_.Label({LabelX, y}, [label = std::move(label)] { return label; }, 7, TextAnchor::MiddleLeft);
    // With a bigStep of 10 the buttons apply -10, -1, 1 and 10, centred at -62, -2, 58 and 118.
    // The caption writes the sign itself, so that increases show a plus.
    const int steps[4] = {-bigStep, -1, 1, bigStep};
    for (int i = 0; i < 4; ++i) {
        const int step = steps[i];
        panel_.Button(UiPanel::Centered(60.0f * static_cast<float>(i) - 62, y, 56, 22),
                      fmt::format("{}{} {}", step < 0 ? "-" : "+", std::abs(step), unit), [apply, step] { apply(step); },
                      {}, [this] { return Editable(); }, 7);
    }
}

} // namespace qm
