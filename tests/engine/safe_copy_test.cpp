// Copies that replace a file: the system's own error when the disk is full, only regular
// files as sources, and nothing left behind by a failure.
#include "engine/safe_copy.h"

#include "platform/files.h"
#include "support/irregular_files.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace {
using namespace qm::engine;
namespace fs = std::filesystem;
using qm::test::read_file;
using qm::test::Sandbox;

// A device that takes no byte: every write fails as on a full disk. Wine shows the
// system's /dev/full through its Z: drive.
#ifdef _WIN32
const fs::path full_device = L"Z:\\dev\\full";
const int disk_full = ERROR_DISK_FULL;
#else
const fs::path full_device = "/dev/full";
const int disk_full = ENOSPC;
#endif

TEST(SafeCopy, AFullDiskIsNamedAsSuch) {
    Sandbox sandbox;
    const fs::path source = sandbox.write("data.win", std::string(300000, 'd'));
    auto target = qm::platform::OutputFile::create(full_device, qm::platform::CreateMode::Truncate);
    ASSERT_TRUE(target) << qm::platform::os_error_text(target.error());
    const auto copied = copy_file_contents(source, *target);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), std::error_code(disk_full, std::system_category()))
        << qm::platform::os_error_text(copied.error());
}

TEST(SafeCopy, OnlyARegularFileIsCopied) {
    for (const qm::test::SpecialFile kind : qm::test::special_files) {
        SCOPED_TRACE(qm::test::special_file_name(kind));
        Sandbox sandbox;
        const fs::path target = sandbox.write("data.win", "original");
        const qm::test::SpecialFileAt special(sandbox / "data.win.bak", kind);
        const auto copied = copy_file_replacing(sandbox / "data.win.bak", target);
        ASSERT_FALSE(copied);
        EXPECT_EQ(qm::platform::os_error_text(copied.error()),
                  "Ce n'est pas un fichier ordinaire (dossier, tube nommé ou périphérique)");
        EXPECT_EQ(read_file(target), "original");
        EXPECT_FALSE(fs::exists(sandbox / "data.win.copy_tmp"));
        EXPECT_FALSE(special.reader_waited());
    }
}

TEST(SafeCopy, ACopyReplacesTheTargetWhole) {
    Sandbox sandbox;
    const std::string content(5 * 65536 * 16 + 3, 'c');
    const fs::path source = sandbox.write("data.win", content);
    const fs::path target = sandbox.write("data.win.bak", "older backup");
    ASSERT_TRUE(copy_file_replacing(source, target));
    EXPECT_TRUE(read_file(target) == content);
    EXPECT_FALSE(fs::exists(sandbox / "data.win.bak.copy_tmp"));
}

} // namespace
