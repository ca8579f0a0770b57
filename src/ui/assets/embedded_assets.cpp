/*
 * Hands out views of data built into the program, with fonts and icon through their own functions
 * and pictures looked up by key.
 */
#include "ui/assets/embedded_assets.h"

#include "embedded_files.h"

#include <array>
#include <utility>

namespace qm::ui {

AssetBytes font_kel_sans() {
    return embedded::inter_medium();
}
AssetBytes font_kel_mono() {
    return embedded::dejavu_sans_mono();
}
AssetBytes font_fallback() {
    return embedded::dejavu_sans();
}
AssetBytes window_icon_webp() {
    return embedded::window_icon();
}

AssetBytes embedded_image(std::string_view key) {
    // In the order in which the interface loads them.
    static constexpr std::array<std::pair<std::string_view, AssetBytes (*)()>, 10> images{{
        {"patcher_bg", embedded::patcher_bg},
        {"capsule_qm", embedded::capsule_qm},
        {"capsule_qma", embedded::capsule_qma},
        {"capsule_va", embedded::capsule_va},
        {"banner_qm", embedded::banner_qm},
        {"banner_qma", embedded::banner_qma},
        {"banner_va", embedded::banner_va},
        {"brin_walk", embedded::brin_walk},
        {"discord", embedded::discord},
        {"app_logo", embedded::app_logo},
    }};
    // The match is exact and case-sensitive: "discord" is found at the ninth entry, while
    // "Discord" runs off the end. The table holds function pointers, so only the matching
    // picture's accessor is called.
    for (const auto& [name, bytes] : images) {
        if (name == key) {
            return bytes();
        }
    }
    return {};
}

} // namespace qm::ui
