#pragma once
// A panel the lasers can point at in the simulator until the menu exists: a button that toasts
// and logs "test_panel", one that lays the active layer on the simulated sheet (the room's
// STAGE space is the application's), a slider for its opacity and a handle to carry the panel.
// Made with --test-panel; main thread only.
#include <memory>

namespace qm {
class QuillmarenApp;
class UiPanel;
} // namespace qm

namespace host {

class TestPanel {
public:
    // The panel stands ahead of the seated user, facing them, and is given to the lasers.
    explicit TestPanel(qm::QuillmarenApp& app);
    ~TestPanel();
    TestPanel(const TestPanel&) = delete;
    TestPanel& operator=(const TestPanel&) = delete;
    // Once a frame: restyles what changed.
    void Refresh();

private:
    std::unique_ptr<qm::UiPanel> panel_;
    int presses_ = 0;
};

} // namespace host
