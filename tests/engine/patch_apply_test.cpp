// apply_patch_file: the temporary output beside the target, the final rename, the
// French texts for the decoder's failures, and a target that is never harmed.
#include "engine/patch_apply.h"

#include "platform/text.h"
#include "support/flush_recorder.h"
#include "support/sandbox.h"
#include "support/xdelta_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using qm::engine::apply_patch_file;
using qm::engine::decoder_failure_text;
using qm::engine::patch_output_path;
using qm::test::read_file;
using qm::test::Sandbox;

const std::string source_mismatch = "Les fichiers sources du jeu ne correspondent pas au patch attendu.\n\n"
                                    "• Si vous aviez déjà installé un autre mod, restaurez les fichiers "
                                    "originaux (ou vérifiez l'intégrité via Steam).\n"
                                    "• Pour une installation propre en un clic, utilisez le mode « "
                                    "Télécharger le jeu complet » s'il est disponible.";

// A game folder with its data file, the original kept as a backup, and a patch
// from the original to the translated data file.
struct GameFolder {
    Sandbox sandbox;
    std::string original = qm::test::random_bytes(200 * 1024, 11);
    std::string translated = qm::test::edited_copy(original, 12);
    fs::path data = sandbox.write("game/data.win", original);
    fs::path backup = sandbox.write("game/data.win.bak", original);
    fs::path patch = sandbox / "patch.xdelta";
    fs::path temporary = sandbox / "game/data.xdelta_tmp";

    explicit GameFolder(std::vector<std::string> options = {}) {
        const fs::path translated_file = sandbox.write("translated.bin", translated);
        qm::test::make_patch(backup, translated_file, patch, options);
    }

    // Every failure leaves the data file as it was and no temporary output behind.
    void expect_untouched() const {
        EXPECT_TRUE(read_file(data) == original);
        EXPECT_FALSE(fs::exists(temporary));
    }
};

TEST(ApplyPatchFile, ReplacesTheTargetWithThePatchedFile) {
    const GameFolder game;
    ASSERT_TRUE(apply_patch_file(game.backup, game.patch, game.data));
    EXPECT_TRUE(read_file(game.data) == game.translated);
    EXPECT_TRUE(read_file(game.backup) == game.original);
    EXPECT_FALSE(fs::exists(game.temporary));
}

// A power cut just after the rename must find the whole patched file in place: it reaches
// the disk under its temporary name, before it replaces the data file, and on POSIX so does
// the folder that records the rename.
TEST(ApplyPatchFile, ThePatchedFileReachesTheDiskBeforeItReplacesTheTarget) {
    const GameFolder game;
    std::vector<fs::path> flushed;
    {
        const qm::test::FlushRecorder recorder;
        ASSERT_TRUE(apply_patch_file(game.backup, game.patch, game.data));
        flushed = recorder.flushed();
    }
    EXPECT_TRUE(read_file(game.data) == game.translated);
    const auto first = [&flushed](auto matches) {
        return std::find_if(flushed.begin(), flushed.end(), matches) - flushed.begin();
    };
    const auto output =
        first([&](const fs::path& path) { return path.filename() == game.temporary.filename(); });
    ASSERT_LT(output, std::ssize(flushed)) << "the temporary output was never flushed";
#ifndef _WIN32
    const auto folder = first([&](const fs::path& path) {
        std::error_code error;
        return fs::equivalent(path, game.data.parent_path(), error);
    });
    EXPECT_LT(folder, std::ssize(flushed)) << "the folder was never flushed";
    EXPECT_GT(folder, output) << "the folder was flushed before the rename";
#endif
}

TEST(ApplyPatchFile, PatchesTheDataFileAgainstItself) {
    const GameFolder game;
    // A stale output of an interrupted run is simply overwritten.
    qm::test::write_file(game.temporary, "left over from an earlier run");
    const auto applied = apply_patch_file(game.data, game.patch, game.data);
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_TRUE(read_file(game.data) == game.translated);
    EXPECT_FALSE(fs::exists(game.temporary));
}

TEST(PatchOutputPath, ReplacesTheExtensionOrAppendsOne) {
    const struct {
        const char* target;
        const char* temporary;
    } cases[] = {
        {"game/data.win", "game/data.xdelta_tmp"},
        {"game/assets/game.unx", "game/assets/game.xdelta_tmp"},
        {"game/runner", "game/runner.xdelta_tmp"},
        {"game/.hidden", "game/.hidden.xdelta_tmp"},
        {"game/archive.tar.gz", "game/archive.tar.xdelta_tmp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(patch_output_path(c.target), fs::path(c.temporary)) << c.target;
}

TEST(ApplyPatchFile, RefusesPathsWithANul) {
    const GameFolder game;
    const fs::path with_nul = game.sandbox / std::string("da\0ta.win", 9);
    const struct {
        fs::path source, patch, target;
        const char* message;
    } cases[] = {
        {with_nul, game.patch, game.data, "Chemin source invalide (caractère nul)"},
        {game.backup, with_nul, game.data, "Chemin patch invalide (caractère nul)"},
        {game.backup, game.patch, with_nul, "Chemin destination invalide (caractère nul)"},
    };
    for (const auto& c : cases) {
        const auto applied = apply_patch_file(c.source, c.patch, c.target);
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(), c.message);
        game.expect_untouched();
    }
}

TEST(ApplyPatchFile, ExplainsEachDecodingFailureAndKeepsTheTarget) {
    GameFolder game;
    const std::string patch_bytes = read_file(game.patch);
    const fs::path other_source = game.sandbox.write("other.bin", qm::test::edited_copy(game.original, 5));
    const struct {
        fs::path source, patch;
        std::string message;
    } cases[] = {
        {other_source, game.patch, source_mismatch},
        {game.backup, game.sandbox.write("cut.xdelta", patch_bytes.substr(0, patch_bytes.size() - 40)),
         "Erreur de décodage xdelta3 : eof in decode"},
        {game.backup, game.sandbox.write("text.xdelta", "# not a patch\n"),
         "Erreur de décodage xdelta3 : not a VCDIFF input"},
        {game.backup, game.sandbox.write("empty.xdelta", ""),
         "Erreur de décodage xdelta3 : Patch vide ou tronqué avant son premier en-tête"},
        // The magic number and an empty header indicator, with no window after them.
        {game.backup, game.sandbox.write("header.xdelta", std::string("\xD6\xC3\xC4\x00\x00", 5)),
         "Erreur de décodage xdelta3 : Patch vide ou tronqué avant son premier en-tête"},
        {game.backup, game.sandbox / "missing.xdelta",
         "Erreur de décodage xdelta3 : Impossible d'ouvrir le fichier patch"},
        {game.sandbox / "missing.bin", game.patch,
         "Erreur de décodage xdelta3 : Impossible d'ouvrir le fichier source"},
    };
    for (const auto& c : cases) {
        const auto applied = apply_patch_file(c.source, c.patch, game.data);
        ASSERT_FALSE(applied) << c.message;
        EXPECT_EQ(applied.error(), c.message);
        game.expect_untouched();
    }
    EXPECT_EQ(source_mismatch.size(), 307u);
}

TEST(DecoderFailureText, MatchesTheThreeWordsAnywhereInAnyCase) {
    const std::string prefix = "Erreur de décodage xdelta3 : ";
    const struct {
        const char* decoder_message;
        bool mismatch;
    } cases[] = {
        {"target window checksum mismatch", true},
        {"invalid delta indicator bits set", true},
        {"secondary decoder INVALID code", true},
        {"VCD_TARGET window out of bounds", true},
        {"decoder target window overflows a usize_t", true},
        {"bad checksums here", true},
        {"CHEC\xE2\x84\xAASUM", true}, // the Kelvin sign lower-cases to k
        {"eof in decode", false},
        {"source file too short", false},
        {"not a VCDIFF input", false},
        {"target  window", false},
        {"Impossible d'ouvrir le fichier source", false},
    };
    for (const auto& c : cases) {
        const std::string text = decoder_failure_text(c.decoder_message);
        EXPECT_EQ(text, c.mismatch ? source_mismatch : prefix + c.decoder_message) << c.decoder_message;
    }
}

TEST(ApplyPatchFile, FailedFinalRenameRemovesTheTemporaryOutput) {
    // A folder in the data file's place cannot be replaced by a file.
    GameFolder game;
    fs::remove(game.data);
    fs::create_directory(game.data);
    game.sandbox.write("game/data.win/inside", "keep");
    const auto applied = apply_patch_file(game.backup, game.patch, game.data);
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().starts_with("Échec du remplacement final : ")) << applied.error();
    EXPECT_TRUE(applied.error().ends_with(")")) << applied.error();
    EXPECT_FALSE(fs::exists(game.temporary));
    EXPECT_EQ(read_file(game.data / "inside"), "keep");
}

// Randomly damaged patches, for every secondary compressor: whatever the decoder
// meets, the call returns a message and the data file is never harmed. Run under
// the sanitizers this also checks the decoder's memory use on hostile input. One test
// per compressor, so that they run side by side: every round writes and removes files,
// each a round trip to the Wine server on Windows.
class CorruptedPatches : public testing::TestWithParam<std::string> {};

TEST_P(CorruptedPatches, NeverHarmTheTarget) {
    std::mt19937 random(2024);
    GameFolder game({"-S", GetParam(), "-W", "16384"});
    const std::string patch_bytes = read_file(game.patch);
    for (int round = 0; round < 100; ++round) {
        std::string damaged = patch_bytes;
        const int damage = static_cast<int>(random() % 3);
        const std::size_t at = random() % damaged.size();
        if (damage == 0) {
            for (int flips = 0; flips < 1 + static_cast<int>(random() % 4); ++flips)
                damaged[random() % damaged.size()] ^= static_cast<char>(1 << (random() % 8));
        } else if (damage == 1) {
            damaged.resize(at);
        } else {
            damaged.insert(at, qm::test::random_bytes(1 + random() % 16, random()));
        }
        const fs::path patch = game.sandbox.write("damaged.xdelta", damaged);
        const auto applied = apply_patch_file(game.backup, patch, game.data);
        if (applied) {
            // A damage the checksums cannot see (such as one in a field the decoder
            // skips) may still decode; put the original back for the next round.
            qm::test::write_file(game.data, game.original);
            continue;
        }
        EXPECT_FALSE(applied.error().empty());
        // Texts that xdelta3 leaves behind from ordinary calls must never show.
        for (const char* stale : {"further input required", "getblk source input"})
            EXPECT_EQ(applied.error().find(stale), std::string::npos) << applied.error();
        game.expect_untouched();
    }
}

INSTANTIATE_TEST_SUITE_P(SecondaryCompressors, CorruptedPatches,
                         testing::Values("djw", "fgk", "lzma", "none"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
