// What the screen tests share: the view services put back after each test, the processor
// levels to draw at, bounded waits for a job, and the places of the widgets they press.
#pragma once

#include "app_harness.h"

#include "renderer/cpu_features.h"
#include "ui/view_services.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace qm::ui::test {

// The view services as they were when the test began, put back at its end, so that a fake
// starter or server address never outlives its test.
class ScopedViewServices {
public:
    ScopedViewServices() : saved_(view_services()) {}
    ~ScopedViewServices() { view_services() = saved_; }
    ScopedViewServices(const ScopedViewServices&) = delete;
    ScopedViewServices& operator=(const ScopedViewServices&) = delete;
    ViewServices& operator*() const { return view_services(); }
    ViewServices* operator->() const { return &view_services(); }
    // The services as the test found them (the program's real ones).
    const ViewServices& saved() const { return saved_; }

private:
    ViewServices saved_;
};

// Every kernel family this processor can run; the scalar one always.
inline std::vector<renderer::SimdLevel> supported_levels() {
    std::vector<renderer::SimdLevel> levels;
    for (const renderer::SimdLevel level :
         {renderer::SimdLevel::Scalar, renderer::SimdLevel::Sse41, renderer::SimdLevel::Avx2}) {
        if (renderer::processor_supports(level)) {
            levels.push_back(level);
        }
    }
    return levels;
}

// Draws frames with short sleeps until `done` holds or the time is up; returns `done()`.
inline bool frames_until(AppHarness& harness, const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(4)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        harness.frame(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    harness.frame();
    return true;
}

inline engine::SharedState snapshot(AppHarness& harness) {
    return *harness.shared().lock();
}

// A point on empty space inside the window, where nothing reacts to the pointer.
constexpr float away_x = 5.0f;
constexpr float away_y = 300.0f;

// Places of the widgets in the 1180 x 740 window, in points, as the goldens show them.
namespace at {
// Library cards, left to right.
constexpr float card_y = 345.0f;
constexpr float card_x[3] = {274.0f, 590.0f, 906.0f};
// Title bar and footer.
constexpr float close_x = 1150.0f;
constexpr float minimise_x = 1110.0f;
constexpr float title_y = 18.0f;
constexpr float drag_x = 600.0f;
constexpr float footer_y = 721.0f;
constexpr float discord_x = 1095.0f;
constexpr float website_x = 960.0f;
} // namespace at

} // namespace qm::ui::test
