// Placeholder entry point: the window and its screens are not built yet. It shows
// which games the engine can already see, so a run proves the build works.
#include "engine/game_catalogue.h"
#include "platform/text.h"

#include <cstdio>

int main() {
    std::puts("Quillmoor Halvern Patcher — Équipe Quillmoor FR");
    std::puts("La fenêtre du programme n'est pas encore construite.");
    for (const qm::engine::GameId game : qm::engine::all_games) {
        const std::string folder = qm::platform::path_to_utf8(qm::engine::default_install_dir(game));
        std::printf("  %s : %s\n", std::string(qm::engine::engine_title(game)).c_str(), folder.c_str());
    }
    return 0;
}
