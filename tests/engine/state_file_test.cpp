/*
 * Checks how an installed translation is recorded and recognised again. Writing hashes the game's
 * data file and stores that digest with the project and version in a small JSON file in the game
 * folder; the later question hashes the data file anew and compares it with a table of known
 * digests or with that JSON file. The expected version comes from the manifest when it has an
 * entry for the game, else from a built-in text. The known digests are state shared by the whole
 * process, so a test that changes them has to put them back.
 */
#include "engine/state_file.h"

#include "platform/text.h"
#include "support/irregular_files.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <map>

namespace {
using namespace qm::engine;
namespace fs = std::filesystem;
using qm::test::read_file;
using qm::test::Sandbox;

// The digest below belongs to exactly these bytes and is fixed by hand, so changing the text means
// computing it again. The pair that follows stands for a different file whose digest must not
// match.
constexpr std::string_view data_text = "translated data";
constexpr std::string_view data_digest = "157495dda4e31e881f961fefff4ebfe3a8a87e438b07c7ea53580f8a29d408bf";
constexpr std::string_view windows_text = "windows data";
constexpr std::string_view windows_digest =
    "5eaab1875f4c3203bf37993220d6b8aa9ac36574ad4f0590cddadda68f551917";

// Fills in the version alone; the other members of the release keep their defaults, as the tests
// here depend only on the version.
ProjectRelease release(std::string version) {
    ProjectRelease result;
    result.version = std::move(version);
    return result;
}

// Lists the names directly inside the folder, without those in subfolders. Comparing the whole
// list is what reveals a temporary file left behind, whatever its name.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(qm::platform::path_to_utf8(entry.path().filename()));
    // A directory iterator gives its entries in no set order, so they are sorted before being
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

// Every byte value, 0x1A and CR LF included, so that a file read as text on Windows shows.
std::string byte_pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // Since 7 is odd, 256 steps of i * 7 pass through all 256 byte values. The i >> 8 term shifts
    // each following block by one: byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1. Blocks
    // that were swapped or read twice would therefore change the digest.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

TEST(Sha256FileHex, DigestsAcrossChunkBoundaries) {
    // The expected digests come from sha256sum and openssl dgst, so the same table checks
    // OpenSSL on Linux and BCrypt on Windows, each against outside tools, around the
    // 64 KiB reads.
    const std::pair<std::string, std::string_view> cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {byte_pattern(0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {byte_pattern(1), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
        {byte_pattern(65535), "2a25c93431609f3aa02a017b64c8876dfc4cc3f7c0e21614c20a8d0667b1ce4c"},
        {byte_pattern(65536), "5fce37f3129150ce7ec3939b54016d9c1fd01364e27b0a788dc634064aec76b1"},
        {byte_pattern(65537), "662bcb0c13ee4da585a79aceace59f1755da8a51f2da8a1d5726ee3622bb0457"},
        {byte_pattern(3 * 65536 + 7), "5cac510bb32501f25e4e4c6b66a49f85943bd2b01a93ea60ae7971c7086d1557"},
        {byte_pattern(1000000), "c40f2bb6506be197d423019337e42a193d08131292fdedf76ced0bf4a3ab888e"},
    };
    Sandbox sandbox;
    // Each round writes over the same file. The sizes 65535, 65536 and 65537 fall just below, on
    // and just above one read, and 3 * 65536 + 7 leaves a short last piece after three full ones.
    for (const auto& [content, digest] : cases)
        EXPECT_EQ(sha256_file_hex(sandbox.write("file", content)), digest) << content.size();
}

// No digest is given rather than that of the bytes read so far, so a failed read cannot pass for
// an empty file.
TEST(Sha256FileHex, NoneWhenTheFileCannotBeRead) {
    Sandbox sandbox;
    EXPECT_EQ(sha256_file_hex(sandbox / "missing"), std::nullopt);
    // Opening a folder may succeed; reading it fails.
    EXPECT_EQ(sha256_file_hex(sandbox.make_dir("folder")), std::nullopt);
}

TEST(WriteStateFile, ExactBytesReplacingTheOldFile) {
    Sandbox sandbox;
    const fs::path data = sandbox.write("data.win", data_text);
    sandbox.write(".quillmoor_fr_state.json", "an older, much longer state file that must not leave a tail");
    write_state_file(sandbox.root(), GameId::Qma, "0.5.0", data);
    // The comparison is byte for byte: the two-blank indent, the order of the members, the final
    // line break and plain LF on Windows as well. The project "qma-fr" is derived from the game
    // that was passed.
    EXPECT_EQ(read_file(sandbox / ".quillmoor_fr_state.json"), "{\n"
                                                               "  \"project\": \"qma-fr\",\n"
                                                               "  \"version\": \"0.5.0\",\n"
                                                               "  \"sha256\": \"" +
                                                                   std::string(data_digest) +
                                                                   "\"\n"
                                                                   "}\n");
    // No temporary file stays behind.
    EXPECT_EQ(folder_names(sandbox.root()),
              (std::vector<std::string>{".quillmoor_fr_state.json", "data.win"}));
}

TEST(WriteStateFile, VersionIsQuotedAndReadsBack) {
    Sandbox sandbox;
    const fs::path data = sandbox.write("data.win", data_text);
    // Holds the characters that JSON must escape, namely quotes, a backslash and a tab, next to an
    // accented letter that is kept as UTF-8.
    const std::string version = "1.8.0 \"bêta\" \\ \t";
    write_state_file(sandbox.root(), GameId::Qm, version, data);
    // The file must hold the escaped form: each quote and the backslash gain a backslash, and the
    // tab becomes \t.
    EXPECT_NE(read_file(sandbox / ".quillmoor_fr_state.json")
                  .find("\"version\": \"1.8.0 \\\"bêta\\\" \\\\ \\t\",\n"),
              std::string::npos);
    // The manifest announces the same odd version, so the answer is true only if reading undoes
    // exactly what writing escaped.
    const VersionsManifest manifest{{"qm-fr", release(version)}};
    EXPECT_TRUE(is_up_to_date(GameId::Qm, sandbox.root(), &manifest));
}

TEST(WriteStateFile, FailuresLeaveTheFolderAsItWas) {
    {
        // An unreadable data file: the earlier state file stays.
        Sandbox sandbox;
        sandbox.write(".quillmoor_fr_state.json", "earlier");
        // The data file was never created, so there is no digest to record and the write must stop
        // before it touches the earlier state file.
        write_state_file(sandbox.root(), GameId::Qm, "1.8.0", sandbox / "data.win");
        EXPECT_EQ(read_file(sandbox / ".quillmoor_fr_state.json"), "earlier");
        EXPECT_EQ(folder_names(sandbox.root()), std::vector<std::string>{".quillmoor_fr_state.json"});
    }
    {
        // The state file cannot be replaced: the temporary file is removed.
        Sandbox sandbox;
        const fs::path data = sandbox.write("data.win", data_text);
        // Writing a file inside makes the state file's name a folder that is not empty, which a
        // rename cannot replace with a file.
        sandbox.write(".quillmoor_fr_state.json/inside", "x");
        write_state_file(sandbox.root(), GameId::Qm, "1.8.0", data);
        EXPECT_EQ(folder_names(sandbox.root()),
                  (std::vector<std::string>{".quillmoor_fr_state.json", "data.win"}));
    }
    {
        // A game folder that does not exist: nothing is created.
        Sandbox sandbox;
        const fs::path data = sandbox.write("data.win", data_text);
        // The data file is valid here, so the missing game folder is the only obstacle; it must
        // not be created as a side effect.
        write_state_file(sandbox / "missing", GameId::Qm, "1.8.0", data);
        EXPECT_FALSE(fs::exists(sandbox / "missing"));
    }
}

// Builds the state file on one line, unlike the indented layout of write_state_file, so the reader
// cannot depend on the layout. The values are inserted without escaping and must therefore not
// contain quotes or backslashes.
std::string state_text(std::string_view project, std::string_view version, std::string_view digest) {
    return "{\"project\": \"" + std::string(project) + "\", \"version\": \"" + std::string(version) +
           "\", \"sha256\": \"" + std::string(digest) + "\"}";
}

// Each step of the test, in order: the data file, its digest, the known translated
// digests (second and third games), then the state file's members.
TEST(IsUpToDate, EachStep) {
    // Matches the data text and the first game's built-in version. Rows below reuse it whole or
    // spoil it: the first 40 characters end just after the version's comma, before the digest, and
    // dropping the last character removes the closing brace so that one more member can be added.
    const std::string good = state_text("qm-fr", "1.8.0", data_digest);
    const std::string upper_digest = [] {
        std::string digest(data_digest);
        // The cast to unsigned char comes first because toupper is undefined for negative values
        // other than EOF.
        for (char& c : digest)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return digest;
    }();
    // For the first game this replaces the expected 1.8.0 with 1.9.0, so a state file that was
    // good without a manifest becomes out of date.
    const VersionsManifest newer{{"qm-fr", release("1.9.0")}, {"qma-fr", release("0.6.0")}};
    // Has no entry for the first game, which must then be judged by its built-in version as if
    // there were no manifest.
    const VersionsManifest unrelated{{"va-fr", release("9.9.9")}};
    struct Case {
        std::string_view name;
        GameId game;
        // Maps a path inside the game folder to its content. A key with a slash also creates the
        // folder before it, so "data.win/x" turns data.win into a folder.
        std::map<std::string, std::string> files;
        // Null means that no manifest is available, and the built-in versions apply.
        const VersionsManifest* manifest;
        bool known; // the data file's digest is in the game's known list
        bool expected;
    };
    // A failing row usually differs from a good one in a single point, so that the wrong step
    // shows. The row for another game's project, for example, has the second game's version 0.5.0
    // and the right digest, and fails on "qm-fr" alone. In the Linux rows data.win and the .unx
    // file hold different texts, so the digest in the state file tells which of the two was
    // hashed.
    const Case cases[] = {
        {"no data file", GameId::Qm, {{".quillmoor_fr_state.json", good}}, nullptr, false, false},
        {"data file is a folder",
         GameId::Qm,
         {{"data.win/x", ""}, {".quillmoor_fr_state.json", good}},
         nullptr,
         false,
         false},
        {"good state file",
         GameId::Qm,
         {{"data.win", std::string(data_text)}, {".quillmoor_fr_state.json", good}},
         nullptr,
         false,
         true},
        {"no state file", GameId::Qm, {{"data.win", std::string(data_text)}}, nullptr, false, false},
        {"first game needs a state file even when known",
         GameId::Qm,
         {{"data.win", std::string(data_text)}},
         nullptr,
         true,
         false},
        {"second game known", GameId::Qma, {{"data.win", std::string(data_text)}}, nullptr, true, true},
        {"third game known, newer version announced",
         GameId::Va,
         {{"data.win", std::string(data_text)}},
         &newer,
         true,
         true},
        {"digest in capitals",
         GameId::Qm,
         {{"data.win", std::string(data_text)},
          {".quillmoor_fr_state.json", state_text("qm-fr", "1.8.0", upper_digest)}},
         nullptr,
         false,
         true},
        {"project in capitals",
         GameId::Qm,
         {{"data.win", std::string(data_text)},
          {".quillmoor_fr_state.json", state_text("QM-FR", "1.8.0", data_digest)}},
         nullptr,
         false,
         false},
        {"other game's project",
         GameId::Qma,
         {{"data.win", std::string(data_text)},
          {".quillmoor_fr_state.json", state_text("qm-fr", "0.5.0", data_digest)}},
         nullptr,
         false,
         false},
        {"version 1.8 is not 1.8.0",
         GameId::Qm,
         {{"data.win", std::string(data_text)},
          {".quillmoor_fr_state.json", state_text("qm-fr", "1.8", data_digest)}},
         nullptr,
         false,
         false},
        {"digest of another file",
         GameId::Qm,
         {{"data.win", std::string(data_text)},
          {".quillmoor_fr_state.json", state_text("qm-fr", "1.8.0", windows_digest)}},
         nullptr,
         false,
         false},
        {"digest with a trailing blank",
         GameId::Qm,
         {{"data.win", std::string(data_text)},
          {".quillmoor_fr_state.json", state_text("qm-fr", "1.8.0", std::string(data_digest) + " ")}},
         nullptr,
         false,
         false},
        {"other members, byte-order mark, trailing text",
         GameId::Qm,
         {{"data.win", std::string(data_text)},
          {".quillmoor_fr_state.json", "\xEF\xBB\xBF{\"installed\": true, \"project\": \"qm-fr\", "
                                       "\"version\": \"1.8.0\", \"sha256\": \"" +
                                           std::string(data_digest) + "\"} trailing"}},
         nullptr,
         false,
         true},
        {"version is a number",
         GameId::Qm,
         {{"data.win", std::string(data_text)},
          {".quillmoor_fr_state.json",
           "{\"project\": \"qm-fr\", \"version\": 1.8, \"sha256\": \"" + std::string(data_digest) + "\"}"}},
         nullptr,
         false,
         false},
        {"member missing",
         GameId::Qm,
         {{"data.win", std::string(data_text)}, {".quillmoor_fr_state.json", "{\"project\": \"qm-fr\"}"}},
         nullptr,
         false,
         false},
        {"root is an array",
         GameId::Qm,
         {{"data.win", std::string(data_text)}, {".quillmoor_fr_state.json", "[" + good + "]"}},
         nullptr,
         false,
         false},
        {"broken JSON",
         GameId::Qm,
         {{"data.win", std::string(data_text)}, {".quillmoor_fr_state.json", good.substr(0, 40)}},
         nullptr,
         false,
         false},
        {"state file not UTF-8",
         GameId::Qm,
         {{"data.win", std::string(data_text)},
          {".quillmoor_fr_state.json", good.substr(0, good.size() - 1) + ", \"x\": \"\xE9\"}"}},
         nullptr,
         false,
         false},
        {"manifest version expected",
         GameId::Qm,
         {{"data.win", std::string(data_text)},
          {".quillmoor_fr_state.json", state_text("qm-fr", "1.9.0", data_digest)}},
         &newer,
         false,
         true},
        {"built-in version once the manifest announces another",
         GameId::Qm,
         {{"data.win", std::string(data_text)}, {".quillmoor_fr_state.json", good}},
         &newer,
         false,
         false},
        {"manifest without the game's entry",
         GameId::Qm,
         {{"data.win", std::string(data_text)}, {".quillmoor_fr_state.json", good}},
         &unrelated,
         false,
         true},
        {"Linux build's data file wins",
         GameId::Qm,
         {{"data.win", std::string(windows_text)},
          {"assets/game.unx", std::string(data_text)},
          {".quillmoor_fr_state.json", good}},
         nullptr,
         false,
         true},
        {"Windows digest in a Linux build",
         GameId::Qm,
         {{"data.win", std::string(windows_text)},
          {"game.unx", std::string(data_text)},
          {".quillmoor_fr_state.json", state_text("qm-fr", "1.8.0", windows_digest)}},
         nullptr,
         false,
         false},
    };
    for (const Case& c : cases) {
        Sandbox sandbox;
        for (const auto& [name, content] : c.files)
            sandbox.write(name, content);
        // Taken before the table is changed, because the table outlives this round and would
        // otherwise affect later rows and tests.
        const auto original = known_translated_digests(c.game);
        // The matching digest is placed second, so a search that looked only at the first entry
        // would fail.
        if (c.known)
            set_known_translated_digests(c.game, {std::string(windows_digest), std::string(data_digest)});
        // An EXPECT and not an ASSERT: after a wrong answer the loop goes on, and the table is
        // still put back on the next line.
        EXPECT_EQ(is_up_to_date(c.game, sandbox.root(), c.manifest), c.expected) << c.name;
        set_known_translated_digests(c.game, original);
    }
}

// Something other than a regular file at the state file's or the data file's name gives
// false at once: nothing waits on a pipe, nothing reads a device without end.
TEST(IsUpToDate, OnlyRegularFilesAreRead) {
    for (const qm::test::SpecialFile kind : qm::test::special_files) {
        for (const char* name : {".quillmoor_fr_state.json", "data.win"}) {
            SCOPED_TRACE(std::string(qm::test::special_file_name(kind)) + " as " + name);
            Sandbox sandbox;
            const fs::path data = sandbox.write("data.win", data_text);
            write_state_file(sandbox.root(), GameId::Qm, "1.8.0", data);
            // Proves that the folder counts as up to date beforehand, so the later refusal can
            // only come from the special file put in place of one of the two.
            ASSERT_TRUE(is_up_to_date(GameId::Qm, sandbox.root(), nullptr));
            // Declared after the sandbox, so it is destroyed first, while the folder it lives in
            // still exists.
            const qm::test::SpecialFileAt special(sandbox / name, kind);
            EXPECT_FALSE(is_up_to_date(GameId::Qm, sandbox.root(), nullptr));
            EXPECT_EQ(sha256_file_hex(sandbox / name), std::nullopt);
            // Checks that no reader was held up, which a right answer alone would not show.
            EXPECT_FALSE(special.reader_waited());
        }
    }
}

// A state file is read up to 1 MiB; a larger one is refused rather than held in memory.
TEST(IsUpToDate, TheStateFileIsReadUpToItsLimit) {
    Sandbox sandbox;
    const fs::path data = sandbox.write("data.win", data_text);
    const std::string text = state_text("qm-fr", "1.8.0", data_digest);
    // 1 << 20 is 1048576 bytes, and the blanks added below fill the text up to exactly this size.
    const std::size_t limit = 1 << 20;
    sandbox.write(".quillmoor_fr_state.json", text + std::string(limit - text.size(), ' '));
    EXPECT_TRUE(is_up_to_date(GameId::Qm, sandbox.root(), nullptr));
    // One blank more gives 1048577 bytes. The JSON is the same as before, so the size alone must
    // cause the refusal.
    sandbox.write(".quillmoor_fr_state.json", text + std::string(limit - text.size() + 1, ' '));
    EXPECT_FALSE(is_up_to_date(GameId::Qm, sandbox.root(), nullptr));
}

TEST(IsUpToDate, WrittenStateHoldsUntilTheDataFileChanges) {
    Sandbox sandbox;
    const fs::path data = sandbox.write("game.unx", data_text);
    // No manifest is passed below, so this version has to equal the third game's built-in one;
    // when that changes, this line must follow.
    write_state_file(sandbox.root(), GameId::Va, "2.1.4", data);
    EXPECT_TRUE(is_up_to_date(GameId::Va, sandbox.root(), nullptr));
    // The state file is left alone and still names the old digest, so the new content of the data
    // file must be noticed by hashing it again.
    sandbox.write("game.unx", windows_text);
    EXPECT_FALSE(is_up_to_date(GameId::Va, sandbox.root(), nullptr));
}

TEST(KnownTranslatedDigests, PlaceholderTablesHaveTheirShape) {
    // The first game has no known digests and can be recognised only through its state file.
    EXPECT_TRUE(known_translated_digests(GameId::Qm).empty());
    EXPECT_EQ(known_translated_digests(GameId::Qma).size(), 2u);
    EXPECT_EQ(known_translated_digests(GameId::Va).size(), 6u);
    for (GameId game : all_games) {
        // They are compared exactly with lowercase digests.
        for (const std::string& digest : known_translated_digests(game)) {
            // A SHA-256 digest has 32 bytes and so 64 hexadecimal digits; an entry of another
            // length could never match.
            EXPECT_EQ(digest.size(), 64u) << digest;
            EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
        }
    }
}

} // namespace
