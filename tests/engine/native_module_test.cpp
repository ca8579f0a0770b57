// The native module's C interface: decoding with xdelta3, its results and
// messages, the message buffer rules, the text conversions, the launcher file and
// shell open.
#include "engine/native/native_module.h"

#include "platform/text.h"
#include "support/fake_programs.h"
#include "support/sandbox.h"
#include "support/xdelta_tool.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {
namespace fs = std::filesystem;
using qm::test::read_file;
using qm::test::Sandbox;

// The module takes paths as UTF-8 C strings, while a path's own narrow form follows the system's
// encoding on Windows. The result is a temporary: calling c_str() on it inside a call's argument
// list is fine, because it lives until the full expression ends, but a pointer kept longer would
// dangle.
std::string utf8(const fs::path& path) {
    return qm::platform::path_to_utf8(path);
}

// Holds its own copy of the message, so it outlives the buffer that decode() passes to the module.
struct Decoded {
    int32_t result;
    std::string message;
};

Decoded decode(const fs::path& source, const fs::path& patch, const fs::path& output) {
    // Zero-filled, so a call that writes no message reads back as an empty string.
    std::array<char, 512> message{};
    const int32_t result = apply_xdelta_patch(utf8(source).c_str(), utf8(patch).c_str(), utf8(output).c_str(),
                                              message.data(), static_cast<int32_t>(message.size()));
    // The conversion to std::string stops at the first NUL, so it relies on the module terminating
    // whatever it writes within the 512 bytes.
    return {result, message.data()};
}

// A source, its edited version and the patch between them, made by the tool.
struct PatchFixture {
    Sandbox sandbox;
    std::string source_bytes;
    std::string target_bytes;
    fs::path source;
    fs::path target;
    fs::path patch;
    fs::path output;

    // Runs the tool once per fixture. The options go to it unchanged, and the byte strings are
    // kept in memory so tests can compare against them or cut pieces from them without reading the
    // files back.
    explicit PatchFixture(std::size_t size = 300 * 1024, std::vector<std::string> options = {}) {
        source_bytes = qm::test::random_bytes(size, 7);
        target_bytes = qm::test::edited_copy(source_bytes, 8);
        source = sandbox.write("source.bin", source_bytes);
        target = sandbox.write("target.bin", target_bytes);
        patch = sandbox / "patch.xdelta";
        // Only the name is chosen here. OpenFailuresInOrder needs the file to be absent until a
        // decode creates it.
        output = sandbox / "output.bin";
        qm::test::make_patch(source, target, patch, options);
    }
};

// Both values are text because they go straight into the tool's arguments and into the test's
// name.
struct RoundTrip {
    const char* secondary;
    const char* window;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoundTrip. Without it, a failure would show the struct's raw bytes, which are just two pointers.
void PrintTo(const RoundTrip& trip, std::ostream* out) {
    *out << "-S " << trip.secondary << " -W " << trip.window;
}

class DecodesToolPatches : public testing::TestWithParam<RoundTrip> {};

TEST_P(DecodesToolPatches, ByteForByte) {
    // Big enough for several windows with the small window, and for source blocks
    // far from the copy's position in the target.
    const PatchFixture fixture(1536 * 1024, {"-S", GetParam().secondary, "-W", GetParam().window});
    const Decoded decoded = decode(fixture.source, fixture.patch, fixture.output);
    // A failed decode ends the test here, as comparing the output would then only add noise.
    ASSERT_EQ(decoded.result, 0) << decoded.message;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary strings of about
    // 1.5 MiB.
    EXPECT_TRUE(read_file(fixture.output) == fixture.target_bytes);
}

// "-S fgk -W 65536" is left out: xdelta3 3.0.11 cannot decode its own output there.
INSTANTIATE_TEST_SUITE_P(SecondaryCompressorsAndWindows, DecodesToolPatches,
                         testing::Values(RoundTrip{"djw", "16384"}, RoundTrip{"djw", "8388608"},
                                         RoundTrip{"fgk", "16384"}, RoundTrip{"fgk", "8388608"},
                                         RoundTrip{"lzma", "16384"}, RoundTrip{"lzma", "8388608"},
                                         RoundTrip{"none", "16384"}, RoundTrip{"none", "8388608"}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them unique; the first pair gives "djw_16384".
                             return std::string(info.param.secondary) + "_" + info.param.window;
                         });

TEST(ApplyXdeltaPatch, PatchesAnEmptyFileAndToAnEmptyFile) {
    Sandbox sandbox;
    const fs::path empty = sandbox.write("empty.bin", "");
    const fs::path full = sandbox.write("full.bin", "some bytes that are not in the source");
    // With an empty source there is nothing to copy from, so this patch has to carry the whole
    // target itself.
    qm::test::make_patch(empty, full, sandbox / "grow.xdelta");
    // The reverse case: a complete patch may rightly produce zero bytes, so an empty output alone
    // is no sign of failure.
    qm::test::make_patch(full, empty, sandbox / "shrink.xdelta");

    EXPECT_EQ(decode(empty, sandbox / "grow.xdelta", sandbox / "out1").result, 0);
    EXPECT_EQ(read_file(sandbox / "out1"), read_file(full));
    EXPECT_EQ(decode(full, sandbox / "shrink.xdelta", sandbox / "out2").result, 0);
    EXPECT_EQ(read_file(sandbox / "out2"), "");
}

TEST(ApplyXdeltaPatch, PatchWhoseSizeIsAMultipleOfTheReadSize) {
    // The last full read is followed by an empty one that meets the end of the file.
    // Random bytes do not compress, so the patch grows one for one with the target:
    // the target's size is adjusted until the patch is exactly two chunks.
    Sandbox sandbox;
    const fs::path source = sandbox.write("source.bin", "unrelated");
    const fs::path patch = sandbox / "patch.xdelta";
    // The first guess is two chunks of 65536 bytes less 64, which leaves some room for the patch's
    // own headers.
    std::size_t size = 131072 - 64;
    std::string target_bytes;
    // One correction may not be enough, because the length fields inside a patch can themselves
    // change size with the target. If eight rounds do not settle it, the assertion after the loop
    // stops the test.
    for (int attempt = 0; attempt < 8; ++attempt) {
        target_bytes = qm::test::random_bytes(size, 3);
        const fs::path target = sandbox.write("target.bin", target_bytes);
        // Without a secondary compressor the patch's size follows the target's directly, which the
        // correction below depends on.
        qm::test::make_patch(source, target, patch, {"-S", "none"});
        const auto patch_size = fs::file_size(patch);
        // Leaving here keeps target_bytes in step with the patch on disk, and the final comparison
        // needs that pair.
        if (patch_size == 131072)
            break;
        // Moves the target by exactly the amount the patch missed. With a size of 131008 and a
        // patch of 131100 bytes, the patch is 28 too long and the next target is 130980 bytes.
        // Adding before subtracting keeps the unsigned value from passing below zero on the way.
        size = size + 131072 - patch_size;
    }
    ASSERT_EQ(fs::file_size(patch), 131072u);
    const Decoded decoded = decode(source, patch, sandbox / "output.bin");
    ASSERT_EQ(decoded.result, 0) << decoded.message;
    EXPECT_TRUE(read_file(sandbox / "output.bin") == target_bytes);
}

TEST(ApplyXdeltaPatch, OpenFailuresInOrder) {
    const PatchFixture fixture;
    const fs::path missing = fixture.sandbox / "missing.bin";
    // The folder is never created, so the output cannot be either, even though its name is valid.
    const fs::path no_folder = fixture.sandbox / "no folder" / "output.bin";
    struct Case {
        fs::path source, patch, output;
        int32_t result;
        const char* message;
    };
    // The first row lacks both inputs and still expects -1, which fixes the order: the source is
    // opened before the patch. The last row has both inputs in place, so only the output's
    // creation can fail.
    const Case cases[] = {
        {missing, missing, fixture.output, -1, "Impossible d'ouvrir le fichier source"},
        {missing, fixture.patch, fixture.output, -1, "Impossible d'ouvrir le fichier source"},
        {fixture.source, missing, fixture.output, -2, "Impossible d'ouvrir le fichier patch"},
        {fixture.source, fixture.patch, no_folder, -3, "Impossible de créer le fichier de sortie"},
    };
    for (const Case& c : cases) {
        const Decoded decoded = decode(c.source, c.patch, c.output);
        EXPECT_EQ(decoded.result, c.result) << c.message;
        EXPECT_EQ(decoded.message, c.message);
        EXPECT_FALSE(fs::exists(fixture.output))
            << "the output is created only once source and patch are open";
    }
}

TEST(ApplyXdeltaPatch, DecoderFailuresKeepTheLibraryText) {
    PatchFixture fixture;
    const std::string patch_bytes = read_file(fixture.patch);
    // Half of the patch still has a good beginning, so decoding starts and then runs out of input.
    const fs::path truncated =
        fixture.sandbox.write("truncated.xdelta", patch_bytes.substr(0, patch_bytes.size() / 2));
    const fs::path garbage = fixture.sandbox.write("garbage.xdelta", "this is not a patch at all");
    // An edited copy of the right source: the patch itself is well formed, and only the checksum
    // of the rebuilt bytes shows that the source is wrong.
    const fs::path other_source =
        fixture.sandbox.write("other.bin", qm::test::edited_copy(fixture.source_bytes, 99));
    const fs::path short_source = fixture.sandbox.write("short.bin", fixture.source_bytes.substr(0, 1000));
    struct Case {
        fs::path source, patch;
        const char* message;
    };
    const Case cases[] = {
        {fixture.source, truncated, "eof in decode"},
        {fixture.source, garbage, "not a VCDIFF input"},
        {other_source, fixture.patch, "target window checksum mismatch"},
        // Blocks past the end of the source are served empty; the decoder then notices.
        {short_source, fixture.patch, "source file too short"},
    };
    for (const Case& c : cases) {
        // Written again before every case, so that text left from before the call can be told from
        // what the decoder produced.
        qm::test::write_file(fixture.output, "stale output of an earlier run");
        const Decoded decoded = decode(c.source, c.patch, fixture.output);
        // A source that cannot be opened also gives -1, so the message is what tells these
        // failures apart.
        EXPECT_EQ(decoded.result, -1) << c.message;
        EXPECT_EQ(decoded.message, c.message);
        // The output stays for the caller to remove, but it was truncated first.
        ASSERT_TRUE(fs::exists(fixture.output));
        EXPECT_NE(read_file(fixture.output), "stale output of an earlier run");
    }
}

TEST(ApplyXdeltaPatch, RefusesPatchesThatEndBeforeTheirFirstWindowHeader) {
    PatchFixture fixture;
    const std::string patch_bytes = read_file(fixture.patch);
    // Empty, part of the magic number, a bare file header (magic number and an empty
    // indicator), and the tool's header cut short: none may "decode" to an empty file.
    const std::string header_only("\xD6\xC3\xC4\x00\x00", 5);
    // The lengths tried are 0, 2, 3, 5, 5 and 9 bytes. The two of 5 bytes differ in origin: one is
    // the hand-made header, the other the start of the tool's own.
    for (const std::string& bytes : {std::string(), patch_bytes.substr(0, 2), patch_bytes.substr(0, 3),
                                     header_only, patch_bytes.substr(0, 5), patch_bytes.substr(0, 9)}) {
        const fs::path patch = fixture.sandbox.write("short.xdelta", bytes);
        const Decoded decoded = decode(fixture.source, patch, fixture.output);
        EXPECT_EQ(decoded.result, -1) << bytes.size();
        EXPECT_FALSE(decoded.message.empty()) << bytes.size();
        // No window was reached, so a message about a checksum or a target window would point at
        // something that was never read.
        for (const char* word : {"checksum", "invalid", "target window"})
            EXPECT_EQ(decoded.message.find(word), std::string::npos) << decoded.message;
    }
}

#ifndef _WIN32
// The output is created anew: a link at its name goes (what it points to stays as it was),
// and anything that is neither a file nor a link, such as a pipe, stays and fails the creation.
TEST(ApplyXdeltaPatch, TheOutputIsNeverWrittenThroughWhatStandsAtItsName) {
    PatchFixture fixture;
    const fs::path outside = fixture.sandbox.write("outside.bin", "not the decoder's");
    fs::create_symlink(outside, fixture.output);
    Decoded decoded = decode(fixture.source, fixture.patch, fixture.output);
    ASSERT_EQ(decoded.result, 0) << decoded.message;
    // Checked apart from the content, because reading through a surviving link could also return
    // the right bytes.
    EXPECT_FALSE(fs::is_symlink(fixture.output));
    EXPECT_TRUE(read_file(fixture.output) == fixture.target_bytes);
    EXPECT_EQ(read_file(outside), "not the decoder's");

    // mkfifo fails when the name is already taken, so the decoded file has to go first.
    fs::remove(fixture.output);
    ASSERT_EQ(mkfifo(fixture.output.c_str(), 0600), 0);
    // Opening a pipe for writing waits until a reader appears. An implementation that simply
    // opened the output would hang here instead of returning.
    decoded = decode(fixture.source, fixture.patch, fixture.output);
    EXPECT_EQ(decoded.result, -3);
    EXPECT_EQ(decoded.message, "Impossible de créer le fichier de sortie");
    EXPECT_EQ(fs::status(fixture.output).type(), fs::file_type::fifo);
}

TEST(ApplyXdeltaPatch, WriteFailuresAreReportedEvenWhenSeenOnlyAtClose) {
    // Under a file-size limit of a few bytes every write past them fails (EFBIG). The small
    // patch's output fits in the stream's buffer, so its failure shows only when closing.
    Sandbox sandbox;
    const fs::path small_source = sandbox.write("small.bin", "hello");
    const fs::path small_target = sandbox.write("small_target.bin", "hello, world");
    // Both patches are made before the limit is lowered, since the limit would also apply to the
    // files the tool writes.
    qm::test::make_patch(small_source, small_target, sandbox / "small.xdelta");
    const PatchFixture large;
    for (const auto& [source, patch] :
         {std::pair{small_source, sandbox / "small.xdelta"}, std::pair{large.source, large.patch}}) {
        // The limit and the signal handler belong to the whole process, so both are saved here and
        // put back within the same round.
        rlimit old_limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        // By default SIGXFSZ ends the process. Once it is ignored, the write returns an error that
        // the module can report.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_limit;
        // Only the soft limit is lowered; an unprivileged process could not raise a lowered hard
        // limit again. Four bytes is below even the small target, "hello, world", which has 12.
        limit.rlim_cur = 4;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const Decoded decoded = decode(source, patch, sandbox / "output.bin");
        // Restored before the expectations, because a failing one may make the test program write
        // to a file of its own.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        EXPECT_EQ(decoded.result, -1);
        EXPECT_EQ(decoded.message, "Erreur d'écriture du fichier patché");
    }
}
#endif

TEST(SetErrorMessage, CutsToTheBufferAndAlwaysTerminates) {
    const std::string long_message(600, 'x');
    struct Case {
        int32_t size;
        const char* message;
        std::string expected; // what the buffer holds up to its first NUL
    };
    // The size counts the terminator: 8 leaves room for the seven letters "Impossi", 512 leaves
    // 511 of the 600 x's, and 1 leaves room for the NUL alone. A null message is replaced by a
    // fixed text.
    const Case cases[] = {
        {1, "Impossible d'ouvrir le fichier source", ""},
        {8, "Impossible d'ouvrir le fichier source", "Impossi"},
        {512, "Impossible d'ouvrir le fichier source", "Impossible d'ouvrir le fichier source"},
        {512, long_message.c_str(), std::string(511, 'x')},
        {512, nullptr, "xdelta3 error"},
    };
    for (const Case& c : cases) {
        // One byte longer than the size passed on, so the last '#' serves as a guard.
        std::vector<char> buffer(static_cast<std::size_t>(c.size) + 1, '#');
        set_error_message(buffer.data(), c.size, c.message);
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.size;
        // The buffer starts full of '#', so this also shows that the last byte is cleared when the
        // message ends long before it.
        EXPECT_EQ(buffer[static_cast<std::size_t>(c.size) - 1], '\0');
        EXPECT_EQ(buffer[static_cast<std::size_t>(c.size)], '#') << "nothing is written past the size";
    }

    char untouched[4] = {'#', '#', '#', '#'};
    // A size of zero or below, or a null buffer, makes the call do nothing.
    set_error_message(untouched, 0, "message");
    set_error_message(untouched, -5, "message");
    set_error_message(nullptr, 512, "message");
    // The length is given because this array has no terminator.
    EXPECT_EQ(std::string(untouched, 4), "####");
}

TEST(ApplyXdeltaPatch, HonoursTheBufferSizeItIsGiven) {
    Sandbox sandbox;
    const std::string missing = utf8(sandbox / "missing");
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // With no room for a message the result code must still come through. The same goes for the
    // null buffer below.
    EXPECT_EQ(apply_xdelta_patch(missing.c_str(), missing.c_str(), missing.c_str(), buffer, 0), -1);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(apply_xdelta_patch(missing.c_str(), missing.c_str(), missing.c_str(), nullptr, 512), -1);
    // Eleven bytes hold the ten letters of "Impossible" and the NUL at index 10, so index 11 must
    // keep its '#'.
    EXPECT_EQ(apply_xdelta_patch(missing.c_str(), missing.c_str(), missing.c_str(), buffer, 11), -1);
    EXPECT_EQ(std::string(buffer), "Impossible");
    EXPECT_EQ(buffer[11], '#');
}

TEST(Utf8ToWide, ConvertsAndReplacesIllFormedInput) {
    EXPECT_EQ(utf8_to_wide(nullptr), nullptr);
    // The four-byte character becomes a surrogate pair, D83C DFAE. A stray FF byte and a
    // three-byte sequence cut after two bytes become one U+FFFD each. The literal "a\xFF" is split
    // because the following b would be read as another hex digit.
    const struct {
        const char* text;
        std::u16string expected;
    } cases[] = {
        {"", u""},
        {"données é", u"données é"},
        {"\xF0\x9F\x8E\xAE", u"\U0001F3AE"},
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xE2\x82", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        uint16_t* wide = utf8_to_wide(c.text);
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)), c.expected);
        // The caller owns the converted text and releases it with free(), so the module has to
        // allocate it with malloc or a relative.
        std::free(wide);
    }
}

TEST(FopenUtf8, OpensNonAsciiNames) {
    Sandbox sandbox;
    // The snowman is in neither Latin-1 nor Windows-1252, so a detour through a Western code page
    // would lose the name.
    const fs::path path = sandbox.write("Jeux très spéciaux/données ☃.bin", "contenu");
    FILE* file = fopen_utf8(utf8(path).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    // The text has 7 bytes and the buffer 16, so the count also shows that the file ends there.
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 7u);
    std::fclose(file);
    EXPECT_EQ(fopen_utf8(nullptr, "rb"), nullptr);
    EXPECT_EQ(fopen_utf8(utf8(path).c_str(), nullptr), nullptr);
    EXPECT_EQ(fopen_utf8(utf8(sandbox / "absent").c_str(), "rb"), nullptr);
}

#ifndef _WIN32
TEST(CreateShortcut, WritesAnExecutableLauncher) {
    Sandbox sandbox;
    const fs::path link = sandbox / "Quillmoor Ambrel FR.desktop";
    // The arguments after the link are the program, working folder, icon and comment. Name is not
    // passed in: it comes from the link's file name without ".desktop".
    ASSERT_EQ(create_shortcut(utf8(link).c_str(), "/games/Quillmoor Ambrel/Quillmoor Ambrel.exe",
                              "/games/Quillmoor Ambrel", "/games/Quillmoor Ambrel/Quillmoor Ambrel.exe",
                              "La préquelle complète"),
              0);
    // Only Exec is quoted, as it is parsed like a command line; Path and Icon are plain values and
    // keep their spaces as they are.
    EXPECT_EQ(read_file(link), "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Quillmoor Ambrel FR\n"
                               "Comment=La préquelle complète\n"
                               "Exec=\"/games/Quillmoor Ambrel/Quillmoor Ambrel.exe\"\n"
                               "Path=/games/Quillmoor Ambrel\n"
                               "Icon=/games/Quillmoor Ambrel/Quillmoor Ambrel.exe\n"
                               "Terminal=false\n");
    // Some desktops will not start a launcher that lacks the execute permission.
    EXPECT_NE(fs::status(link).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST(CreateShortcut, QuotesAndEscapesTheProgram) {
    Sandbox sandbox;
    const fs::path link = sandbox / "game.desktop";
    // Two layers of escaping apply. Quoting puts a backslash before a quote, backtick, dollar sign
    // or backslash, and the file format then doubles each backslash. So the single backslash in
    // the third target becomes two, then four. A percent sign is doubled because Exec uses it for
    // field codes, and a line break is written as \n so that it cannot start a new key.
    const struct {
        const char* target;
        const char* exec_line;
    } cases[] = {
        {"/a b/game", "Exec=\"/a b/game\"\n"},
        {"/a\"b/$HOME/`x`", "Exec=\"/a\\\\\"b/\\\\$HOME/\\\\`x\\\\`\"\n"},
        {"/a\\b", "Exec=\"/a\\\\\\\\b\"\n"},
        {"/100%/game", "Exec=\"/100%%/game\"\n"},
        {"/line\nbreak", "Exec=\"/line\\nbreak\"\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(create_shortcut(utf8(link).c_str(), c.target, "", "", ""), 0);
        const std::string text = read_file(link);
        // The expected text includes the line's end, so nothing may follow the closing quote.
        EXPECT_NE(text.find(c.exec_line), std::string::npos) << text;
        // Empty properties are left out, like unset ones of a shell link.
        for (const char* key : {"Path=", "Icon=", "Comment="})
            EXPECT_EQ(text.find(key), std::string::npos) << key;
    }
}

TEST(CreateShortcut, FailsWhenTheFileCannotBeWritten) {
    Sandbox sandbox;
    EXPECT_EQ(create_shortcut(nullptr, "/game", "", "", ""), -1);
    // The missing folder is not created on the caller's behalf; the call fails instead.
    EXPECT_EQ(create_shortcut(utf8(sandbox / "no such folder" / "x.desktop").c_str(), "/game", "", "", ""),
              -1);
}

TEST(ShellOpen, HandsWebAddressesAndExistingPathsOverAsOneArgument) {
    qm::test::FakePrograms desktop;
    desktop.install("xdg-open");
    const std::string folder = utf8(desktop.sandbox().make_dir("dossier avec espaces"));
    // The ampersand and the spaces would split the text if it went through a shell. The upper-case
    // scheme checks that its letters are compared without regard to case.
    for (const std::string& text :
         {std::string("https://example.org/invite?a=1&b=2"), std::string("HTTP://example.org/"), folder}) {
        // Clears the previous round's record, so the arguments checked below belong to this call.
        desktop.forget();
        EXPECT_EQ(shell_open(text.c_str()), 0) << text;
        EXPECT_EQ(desktop.arguments(), std::vector<std::string>{text});
    }
}

TEST(ShellOpen, RefusesOptionsAndTextThatIsNeitherAddressNorPath) {
    qm::test::FakePrograms desktop;
    desktop.install("xdg-open");
    desktop.sandbox().write("-rf", "a file whose name looks like an option");
    // Makes "-rf" the name of an existing relative path, so it has to be refused for its leading
    // dash and not for being absent.
    qm::test::ScopedCurrentDir here(desktop.sandbox().root());
    for (const char* text : {"", "-rf", "--help", "ftp://example.org/", "javascript:alert(1)", "https://",
                             "no such file", "calc"})
        EXPECT_EQ(shell_open(text), -1) << text;
    EXPECT_EQ(shell_open(nullptr), -1);
    // An opener would run as a separate process, so it gets a moment to leave its trace before its
    // absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(desktop.ran());
}

TEST(ShellOpen, FailsWithoutAnOpener) {
    // Nothing is installed here, so even a valid address has no program to go to.
    const qm::test::FakePrograms desktop;
    EXPECT_EQ(shell_open("https://example.org/"), -1);
}

// The opener comes from the system's program folders only, never from PATH, where an empty
// entry names the current folder.
TEST(ShellOpen, NeverTakesTheOpenerFromThePath) {
    const qm::test::FakePrograms desktop;
    Sandbox elsewhere;
    const std::filesystem::path record = elsewhere / "ran.txt";
    // One script stands in a folder that PATH names, the other in the folder that becomes current,
    // so both ways of finding an opener through PATH are covered.
    for (const char* opener : {"bin/xdg-open", "here/xdg-open"}) {
        const std::filesystem::path script =
            elsewhere.write(opener, "#!/bin/sh\ntouch \"" + utf8(record) + "\"\n");
        // Both scripts are made executable, so a search through PATH would accept them as
        // programs.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    // The two trailing colons add the empty entries, which a PATH search takes as the current
    // folder.
    const qm::test::ScopedEnv path("PATH", utf8(elsewhere / "bin") + "::");
    const qm::test::ScopedCurrentDir here(elsewhere / "here");
    EXPECT_EQ(shell_open("https://example.org/"), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(record));
}
#endif

} // namespace
