// extract_zip on archives made by the ZIP maker: what lands where, the hostile
// archives that must write nothing outside the destination, and every failure
// row with its exact text.
#include "engine/zip_extract.h"

#include "platform/files.h"
#include "platform/text.h"
#include "support/os_errors.h"
#include "support/sandbox.h"
#include "support/zip_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using qm::engine::extract_zip;
using qm::test::read_file;
using qm::test::Sandbox;
using qm::test::ZipEntry;
using qm::test::ZipMaker;

// The shift is done on 64 bits, since 1 << 31 does not fit a 32-bit int. The value is 2147483648
// bytes.
constexpr std::uint64_t two_gib = std::uint64_t{1} << 31;
// Shared by the rows below whose declared size is above `two_gib`; the text is compared in full,
// accents included.
const std::string too_large = "Entrée ZIP trop volumineuse (> 2 Go refusée par sécurité)";

using qm::test::error_already_exists;
using qm::test::error_is_a_folder;
using qm::test::system_error_text;

// A file's content as the trees below show it: long contents by size and hash,
// so that a failure prints something readable.
std::string shown(const std::string& content) {
    // Expected and actual contents both pass through here, so they compare equal when size and
    // hash agree. The 100000 letters of one test show as "<100000 bytes #...>", while 64 bytes or
    // fewer appear as they are.
    if (content.size() <= 64)
        return content;
    return "<" + std::to_string(content.size()) + " bytes #" +
           std::to_string(std::hash<std::string>()(content)) + ">";
}

// Every file and folder under `root` (links not followed), as relative UTF-8
// paths; files map to their shown content, folders and links to "<dir>" and "<link>".
std::map<std::string, std::string> tree(const fs::path& root) {
    // A sorted map makes the comparison independent of the order in which the system lists a
    // folder.
    std::map<std::string, std::string> found;
    std::error_code error;
    // A root that does not exist sets `error` and gives an empty map instead of an exception. An
    // empty tree therefore does not tell a missing folder from an empty one; tests that care also
    // call fs::exists. An error while advancing ends the walk with what was found so far.
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
         it.increment(error)) {
        // '/' between components on every system, as the archives name them.
        const std::u8string generic = fs::relative(it->path(), root).generic_u8string();
        const std::string name = qm::platform::sanitize_utf8(std::string(generic.begin(), generic.end()));
        // Links are tested first because is_directory() follows them: a link to a folder would
        // otherwise be reported as "<dir>".
        if (it->is_symlink())
            found[name] = "<link>";
        else if (it->is_directory())
            found[name] = "<dir>";
        else
            found[name] = shown(read_file(it->path()));
    }
    return found;
}

class ZipExtract : public testing::Test {
protected:
    // Must stay declared before the two paths, which are built from it in declaration order.
    // Neither path is created here: a test writes the archive, and `destination` does not exist
    // unless the test or the extraction makes it.
    Sandbox sandbox;
    fs::path archive = sandbox / "archive.zip";
    fs::path destination = sandbox / "dest";
};

TEST_F(ZipExtract, WritesFilesAndFoldersWhereTheirNamesSay) {
    ZipMaker()
        .folder("docs\\")
        .file("docs\\readme.txt", "lisez-moi")
        .file("a/../b.txt", "b")
        .file("deep/er/file.txt", std::string(100000, 'z'))
        .file("stored.bin", "brut", qm::test::zip_stored)
        .folder("empty/")
        .add({.name = "dosdir/", .method = qm::test::zip_stored, .attributes = {{qm::test::host_dos, 0x10}}})
        .add({.name = "caf\x82.txt", .content = "cp437", .cp437_name = true})
        .file("été.txt", "utf-8")
        .add({.name = "placeholder.txt", .content = "unicode", .unicode_path = "élan.txt"})
        .symlink("link", "/etc")
        .file("link/inside.txt", "real folder")
        .write(archive);
    // The names cover both separators, a ".." that stays inside, and several encodings.
    // "a/../b.txt" gives "b.txt" without making a folder "a", byte 0x82 is "é" in code page 437,
    // and the Unicode path field wins over "placeholder.txt". The symlink entry is not written, so
    // "link" can become a plain folder when "link/inside.txt" needs its parent.
    ASSERT_TRUE(extract_zip(archive, destination));
    const std::map<std::string, std::string> expected = {
        {"docs", "<dir>"},      {"docs/readme.txt", "lisez-moi"},
        {"b.txt", "b"},         {"deep", "<dir>"},
        {"deep/er", "<dir>"},   {"deep/er/file.txt", shown(std::string(100000, 'z'))},
        {"stored.bin", "brut"}, {"empty", "<dir>"},
        {"dosdir", "<dir>"},    {"café.txt", "cp437"},
        {"été.txt", "utf-8"},   {"élan.txt", "unicode"},
        {"link", "<dir>"},      {"link/inside.txt", "real folder"},
    };
    EXPECT_EQ(tree(destination), expected);
}

TEST_F(ZipExtract, ReplacesExistingFilesAndLeavesNoTemporaryFile) {
    sandbox.write("dest/data.win", "old");
    ZipMaker().file("data.win", "new").write(archive);
    ASSERT_TRUE(extract_zip(archive, destination));
    EXPECT_EQ(tree(destination), (std::map<std::string, std::string>{{"data.win", "new"}}));
}

// An entry left half-written by a killed extraction is replaced, under the same name, and
// the next extraction leaves no partial file of any number behind.
TEST_F(ZipExtract, PartialFilesOfAKilledRunAreReplaced) {
    // The leftover has the entry's name plus ".qm_part0" and is far longer than the new content.
    // Old bytes kept by mistake would show up in "data.win", and a leftover under its own name
    // would be an extra line in the tree.
    sandbox.write("dest/data.win.qm_part0", std::string(8192, 'x'));
    ZipMaker().file("data.win", "new").write(archive);
    ASSERT_TRUE(extract_zip(archive, destination));
    EXPECT_EQ(tree(destination), (std::map<std::string, std::string>{{"data.win", "new"}}));
}

#ifndef _WIN32
// The executable bits of an entry made on Unix stay, as far as the umask allows; entries
// from other hosts, or without them, are not executable.
TEST_F(ZipExtract, UnixEntriesKeepTheirExecutableBits) {
    // For Unix entries, the file mode sits in the upper 16 bits of the external attributes, hence
    // the shift.
    ZipMaker()
        .add({.name = "runner", .content = "program", .attributes = {{qm::test::host_unix, 0100755u << 16}}})
        .add({.name = "owner_only",
              .content = "program",
              .attributes = {{qm::test::host_unix, 0100744u << 16}}})
        .add({.name = "data.win", .content = "data", .attributes = {{qm::test::host_unix, 0100644u << 16}}})
        .add({.name = "dos.exe", .content = "data", .attributes = {{qm::test::host_dos, 0x20}}})
        .write(archive);
    // The umask belongs to the whole process. Fixing it at 022 makes the expected modes exact
    // whatever the caller's setting, for instance 0755 & ~022 = 0755. It is put back before the
    // ASSERT, which could leave the test early and let the changed mask reach later tests.
    const mode_t mask = umask(022);
    const auto extracted = extract_zip(archive, destination);
    umask(mask);
    ASSERT_TRUE(extracted) << extracted.error();
    const auto permissions = [&](const char* name) { return fs::status(destination / name).permissions(); };
    EXPECT_EQ(permissions("runner"), fs::perms(0755));
    EXPECT_EQ(permissions("owner_only"), fs::perms(0744));
    EXPECT_EQ(permissions("data.win"), fs::perms(0644));
    // The ".exe" ending counts for nothing: an entry from a DOS host gets the same 0644 as plain
    // data.
    EXPECT_EQ(permissions("dos.exe"), fs::perms(0644));
}
#endif

TEST_F(ZipExtract, AnArchiveWithNothingToExtractCreatesNoDestination) {
    // The first archive has no entry, the second has only entries that are skipped. Both count as
    // success, so the destination folder must be made on the first real write and not up front.
    for (ZipMaker maker : {ZipMaker(), ZipMaker().file("../outside.txt", "x").symlink("l", "/")}) {
        maker.write(archive);
        ASSERT_TRUE(extract_zip(archive, destination));
        EXPECT_FALSE(fs::exists(destination));
    }
}

TEST_F(ZipExtract, TheSizeLimitIsTwoGibibytesDeclared) {
    // The limit itself is accepted; the failure table below refuses `two_gib` + 1. The entry
    // really holds one byte, so content shorter than the declared size is not an error, while
    // longer content is.
    ZipMaker().add({.name = "exact.bin", .content = "x", .declared_size = two_gib}).write(archive);
    ASSERT_TRUE(extract_zip(archive, destination));
    EXPECT_EQ(read_file(destination / "exact.bin"), "x");
}

TEST_F(ZipExtract, HostileNamesWriteNothingOutsideTheDestination) {
    // Names that climb above the destination, start at a root, or carry a drive, share or device
    // prefix, with either separator. "a/../../evil.txt" goes down one level and up two, ending one
    // above. The last two pass an explicit length (4 + 1 + 4 = 9 for the first) because a plain C
    // string would stop at the NUL.
    const std::string names[] = {
        "../evil.txt",
        "a/../../evil.txt",
        "a/./.././../evil.txt",
        "..\\evil.txt",
        "a\\..\\..\\evil.txt",
        "/abs.txt",
        "\\abs.txt",
        "//server/share/evil.txt",
        "\\\\server\\share\\evil.txt",
        "\\\\?\\C:\\evil.txt",
        "\\\\.\\COM1",
        "C:\\evil.txt",
        "C:evil.txt",
        "c:/evil.txt",
        "a/C:evil.txt",
        "a\\D:\\evil.txt",
        std::string("evil\0.txt", 9),
        std::string("a/\0/../../evil.txt", 18),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // A new sandbox for each name, so that a file written by one cannot be blamed on another.
        Sandbox box;
        ZipMaker().file(name, "evil").file("ok.txt", "ok").write(box / "archive.zip");
        ASSERT_TRUE(extract_zip(box / "archive.zip", box / "dest"));
        // The tree starts at the sandbox's root, one level above the destination, so a file that
        // escaped by one level would appear in it. "ok.txt" comes after the refused entry, which
        // shows that a bad name is skipped and does not end the extraction.
        EXPECT_EQ(tree(box.root()), (std::map<std::string, std::string>{
                                        {"archive.zip", shown(read_file(box / "archive.zip"))},
                                        {"dest", "<dir>"},
                                        {"dest/ok.txt", "ok"},
                                    }));
    }
    // A Unicode path field names the entry: its name is checked like any other.
    ZipMaker().add({.name = "innocent.txt", .content = "evil", .unicode_path = "../evil.txt"}).write(archive);
    // The refused entry is the only one, so the call succeeds and makes no destination. The
    // harmless header name must not be used as a fallback either.
    ASSERT_TRUE(extract_zip(archive, destination));
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_FALSE(fs::exists(sandbox / "evil.txt"));
}

#ifndef _WIN32
TEST_F(ZipExtract, NeverWritesThroughALinkAlreadyInTheDestination) {
    sandbox.write("outside/precious.txt", "precious");
    sandbox.make_dir("dest");
    // One link stands where a parent folder is needed, the other where a file is to be written:
    // the two are treated differently below.
    fs::create_directory_symlink(sandbox / "outside", destination / "out");
    fs::create_symlink(sandbox / "outside/precious.txt", destination / "victim.txt");

    ZipMaker().file("out/evil.txt", "evil").write(archive);
    // A link among the parents makes the extraction fail with ELOOP, even though it leads to a
    // real folder. Following it would put "evil.txt" in "outside".
    auto result = extract_zip(archive, destination);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Création dossier parent impossible : " + system_error_text(ELOOP));

    ZipMaker().folder("out/sub/").write(archive);
    // A folder entry below the link fails for the same reason, but under the text used for folders
    // rather than for parents.
    result = extract_zip(archive, destination);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Création dossier impossible : " + system_error_text(ELOOP));

    // The link itself is replaced by the extracted file; its target stays as it was.
    ZipMaker().file("victim.txt", "new").write(archive);
    ASSERT_TRUE(extract_zip(archive, destination));
    EXPECT_FALSE(fs::is_symlink(destination / "victim.txt"));
    EXPECT_EQ(read_file(destination / "victim.txt"), "new");
    // Compared after all three extractions: neither "evil.txt" nor "sub" reached the link's
    // target, and the file behind "victim.txt" kept its content.
    EXPECT_EQ(tree(sandbox / "outside"), (std::map<std::string, std::string>{{"precious.txt", "precious"}}));
}
#endif

// Where a destination lands, given in one of the forms a user can type.
struct DestinationForm {
    // Printed on failure to tell which form went wrong.
    const char* name;
    // Handed to extract_zip exactly as spelled, whereas `folder` is an ordinary path used to look
    // at the result.
    fs::path destination;
    // The same folder as the test reaches it.
    fs::path folder;
};

#ifdef _WIN32
// A network share the test can write to. Under Wine a share is a folder under the prefix's
// "dosdevices/unc/SERVER/SHARE"; on Windows the administrative share of the sandbox's drive
// serves. Whatever the test made for it goes at the end, and so does a folder that a wrong
// extraction would have made under the server's name at the root of the current drive.
class TestShare {
public:
    explicit TestShare(const Sandbox& sandbox) {
        // The variable marks a run under Wine. That branch always returns, so the administrative
        // share is not tried there.
        if (const wchar_t* prefix = _wgetenv(L"WINEPREFIX")) {
            // The prefix's Z: drive shows the whole Unix file system.
            std::wstring unix_folder = std::wstring(L"Z:") + prefix + L"/dosdevices/unc/" + server_;
            // The prefix is a Unix path, and its slashes must be backslashes to match the rest of
            // the Windows path.
            std::replace(unix_folder.begin(), unix_folder.end(), L'/', L'\\');
            // Set before the folder is created, so the destructor also removes what a failed
            // attempt left.
            server_folder_ = unix_folder;
            std::error_code error;
            fs::create_directories(server_folder_ / L"partage", error);
            // Creating the folder is not enough: the share must also answer under its network
            // name. Otherwise `root_` stays empty and available() is false.
            if (!error && fs::is_directory(L"\\\\" + server_ + L"\\partage", error)) {
                root_ = L"\\\\" + server_ + L"\\partage";
                folder_ = server_folder_ / L"partage";
            }
            return;
        }
        const std::wstring local = sandbox.root().native();
        // For a sandbox at C:\Temp\box this gives \\localhost\C$\Temp\box, the same folder seen
        // through the network.
        const std::wstring admin = L"\\\\localhost\\" + local.substr(0, 1) + L"$" + local.substr(2);
        std::error_code error;
        if (local.size() > 2 && local[1] == L':' && fs::is_directory(admin, error)) {
            root_ = admin;
            folder_ = sandbox.root();
        }
    }
    // Errors are ignored: the folders may not exist, and a destructor must not throw.
    ~TestShare() {
        std::error_code ignored;
        if (!server_folder_.empty())
            fs::remove_all(server_folder_, ignored);
        fs::remove_all(fs::path(L"\\") / server_, ignored);
    }
    // A copy would delete the share's folders when it is destroyed, while the first object still
    // uses them.
    TestShare(const TestShare&) = delete;
    TestShare& operator=(const TestShare&) = delete;

    // `root_` and `folder_` are set together, so testing one is enough.
    bool available() const { return !root_.empty(); }
    // "\\server\share" and the share's folder, or empty when no share could be made.
    const std::wstring& root() const { return root_; }
    const fs::path& folder() const { return folder_; }
    const std::wstring& server() const { return server_; }

private:
    // The process id keeps runs at the same time from using, and deleting, each other's folder.
    std::wstring server_ = L"qmtest" + std::to_wstring(qm::platform::process_id());
    fs::path server_folder_;
    std::wstring root_;
    fs::path folder_;
};
#endif

TEST_F(ZipExtract, TheDestinationKeepsItsRootInEveryForm) {
    ZipMaker()
        .folder("Quillmoor Ambrel FR/")
        .file("Quillmoor Ambrel FR/data.win", "jeu")
        .file("lisez-moi.txt", "texte")
        .write(archive);
    const std::map<std::string, std::string> expected = {
        {"Quillmoor Ambrel FR", "<dir>"},
        {"Quillmoor Ambrel FR/data.win", "jeu"},
        {"lisez-moi.txt", "texte"},
    };
    // A relative or drive-rooted destination is read from the current folder and its drive.
    const fs::path forms = sandbox.make_dir("forms");
    // Needed by the relative forms, which would otherwise land wherever the test program was
    // started.
    const qm::test::ScopedCurrentDir current(forms);
    std::vector<DestinationForm> cases;
#ifdef _WIN32
    const std::wstring local = forms.native();
    // Each form has its own folder below `forms`, so the files of one cannot make another pass.
    cases.push_back({"drive", local + L"\\drive\\Jeux", forms / L"drive\\Jeux"});
    cases.push_back({"drive, forward slashes", local + L"/slashes/Jeux", forms / L"slashes\\Jeux"});
    // Dropping the first two characters removes the drive: C:\box\forms becomes \box\forms, which
    // is rooted on the current drive.
    cases.push_back({"current drive", local.substr(2) + L"\\rooted\\Jeux", forms / L"rooted\\Jeux"});
    cases.push_back({"relative", L"relative\\Jeux", forms / L"relative\\Jeux"});
    cases.push_back({"verbatim", L"\\\\?\\" + local + L"\\verbatim\\Jeux", forms / L"verbatim\\Jeux"});
    cases.push_back({"device", L"\\\\.\\" + local + L"\\device\\Jeux", forms / L"device\\Jeux"});
    const TestShare share(sandbox);
    if (share.available()) {
        cases.push_back({"share", share.root() + L"\\Jeux\\Quillmoor Ambrel FR",
                         share.folder() / L"Jeux\\Quillmoor Ambrel FR"});
        // substr(1) drops one of the two leading backslashes, so \\server\share becomes
        // \\?\UNC\server\share. The folder below the share is also called "UNC", so only the one
        // in the prefix may be read as part of the root.
        cases.push_back({"verbatim share", L"\\\\?\\UNC" + share.root().substr(1) + L"\\UNC\\Jeux",
                         share.folder() / L"UNC\\Jeux"});
    } else {
        // A missing share is reported as a failure instead of passing unnoticed, but the other
        // forms are still tried.
        ADD_FAILURE() << "no network share to extract into";
    }
#else
    cases.push_back({"absolute", forms / "absolute/Jeux", forms / "absolute/Jeux"});
    cases.push_back({"relative", "relative/Jeux", forms / "relative/Jeux"});
    // Doubled and trailing slashes must not add a level or change the folder reached.
    cases.push_back({"doubled slashes", "doubled//Jeux/", forms / "doubled/Jeux"});
#endif
    for (const DestinationForm& form : cases) {
        // EXPECT is used in this loop so that one failing form does not hide the others.
        const auto extracted = extract_zip(archive, form.destination);
        EXPECT_TRUE(extracted) << form.name << ": " << extracted.error();
        EXPECT_EQ(tree(form.folder), expected) << form.name;
    }
#ifdef _WIN32
    if (share.available()) {
        std::error_code error;
        EXPECT_FALSE(fs::exists(fs::path(L"\\") / share.server(), error))
            << "a share's folders were made on the current drive";
    }
#endif
}

TEST_F(ZipExtract, EveryFailureHasItsText) {
    // Messages join the destination and the entry name with a backslash on every system, while
    // slashes inside the name stay as written, as in "sub/x.txt". This local string hides the
    // function of the same name for the rest of the test.
    const std::string shown = qm::platform::path_to_utf8(destination) + "\\";
    struct Case {
        std::string name;
        ZipMaker maker;
        // Compared in full, so a change of wording in extract_zip must be repeated here.
        std::string message;
        // What the destination holds afterwards (a `prepare` file included).
        std::map<std::string, std::string> left;
        std::string prepare_file; // a file placed in the destination beforehand
        // A folder made in the destination beforehand, for an entry that wants its name for a
        // file.
        std::string prepare_folder;
    };
    const std::string big_zeros(1000000, '\0');
    // Extraction is not undone on failure: "first.txt" stays when a later entry fails. The wrong
    // Unicode path CRC is the exception, since it refuses the archive before any entry is written.
    // The failing file itself leaves nothing, though its parent "sub" remains. "x/.." comes down
    // to the destination, which is a folder. "../big.bin" would be skipped for its name, so its
    // size error proves which test comes first. 5 << 30 is 5368709120, more than a 32-bit size
    // field can hold.
    Case cases[] = {
        {"Unicode path field with a wrong CRC",
         ZipMaker()
             .file("first.txt", "1")
             .add({.name = "b.txt", .content = "b", .unicode_path = "é.txt", .unicode_path_bad_crc = true}),
         "Archive ZIP invalide : Zip archive inconsistent",
         {},
         "",
         ""},
        {"encrypted entry",
         ZipMaker().file("first.txt", "1").add({.name = "secret.txt", .content = "s", .password = "pw"}),
         "Lecture entrée ZIP : No password provided",
         {{"first.txt", "1"}},
         "",
         ""},
        {"bzip2, which libzip could decode",
         ZipMaker().file("first.txt", "1").file("b.txt", "bbbb", qm::test::zip_bzip2),
         "Lecture entrée ZIP : Compression method not supported",
         {{"first.txt", "1"}},
         "",
         ""},
        {"unknown method",
         ZipMaker().file("m.txt", "m", 17),
         "Lecture entrée ZIP : Compression method not supported",
         {},
         "",
         ""},
        {"one byte over the limit",
         ZipMaker()
             .file("first.txt", "1")
             .add({.name = "big.bin", .content = "x", .declared_size = two_gib + 1}),
         too_large,
         {{"first.txt", "1"}},
         "",
         ""},
        {"the size is tested before the name",
         ZipMaker().add({.name = "../big.bin", .content = "x", .declared_size = two_gib + 1}),
         too_large,
         {},
         "",
         ""},
        {"a ZIP64 size",
         ZipMaker().add({.name = "huge.bin", .content = "x", .declared_size = std::uint64_t{5} << 30}),
         too_large,
         {},
         "",
         ""},
        {"folder over a file",
         ZipMaker().folder("a/"),
         "Création dossier impossible : " + system_error_text(error_already_exists),
         {{"a", "file"}},
         "a",
         ""},
        {"parent over a file",
         ZipMaker().file("a/b.txt", "b"),
         "Création dossier parent impossible : " + system_error_text(error_already_exists),
         {{"a", "file"}},
         "a",
         ""},
        {"file over a folder",
         ZipMaker().file("d", "d"),
         "Création fichier " + shown + "d impossible : " + system_error_text(error_is_a_folder),
         {{"d", "<dir>"}},
         "",
         "d"},
        {"name of the destination itself",
         ZipMaker().file("x/..", "d"),
         "Création fichier " + shown + "x/.. impossible : " + system_error_text(error_is_a_folder),
         {},
         "",
         ""},
        {"wrong CRC",
         ZipMaker().file("first.txt", "1").add({.name = "sub/x.txt", .content = "hello", .crc = 0x12345678}),
         "Extraction " + shown + "sub/x.txt impossible : CRC error",
         {{"first.txt", "1"}, {"sub", "<dir>"}},
         "",
         ""},
        {"more content than declared",
         ZipMaker().add({.name = "bomb.bin", .content = big_zeros, .declared_size = 100}),
         "Extraction " + shown +
             "bomb.bin impossible : contenu plus long que la taille déclarée (100 octets)",
         {},
         "",
         ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left before this row's file or folder is prepared; the
        // other order would delete the preparation.
        fs::remove_all(destination);
        if (!c.prepare_file.empty())
            sandbox.write("dest/" + c.prepare_file, "file");
        if (!c.prepare_folder.empty())
            sandbox.make_dir("dest/" + c.prepare_folder);
        c.maker.write(archive);
        const auto result = extract_zip(archive, destination);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
        // Rows that expect an empty tree accept both an empty destination and one that was not
        // created.
        EXPECT_EQ(tree(destination), c.left);
    }
}

TEST_F(ZipExtract, ArchivesThatCannotBeOpened) {
    // The system's reason is passed on for a file that cannot be opened, whereas content that is
    // not a ZIP gets the library's text.
    auto result = extract_zip(sandbox / "absent.zip", destination);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Ouverture ZIP impossible : " + system_error_text(ENOENT));

    sandbox.write("archive.zip", std::string(5000, 'g'));
    result = extract_zip(archive, destination);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Archive ZIP invalide : Not a zip archive");
    // The archive is opened before anything is created, so neither failure leaves a folder.
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(ZipExtract, MessagesDoNotDoubleATrailingSeparator) {
    // A folder already holds the entry's name, which forces an error whose text contains the full
    // path.
    sandbox.make_dir("dest/d");
    ZipMaker().file("d", "d").write(archive);
    // The slash typed by the user is kept and no backslash follows it: the path reads "dest/d",
    // where the table above expects a backslash after a destination without a separator.
    const auto result =
        extract_zip(archive, qm::platform::path_from_utf8(qm::platform::path_to_utf8(destination) + "/"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Création fichier " + qm::platform::path_to_utf8(destination) +
                                  "/d impossible : " + system_error_text(error_is_a_folder));
}

} // namespace
