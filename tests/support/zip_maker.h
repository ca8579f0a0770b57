// Builds ZIP archives for tests: libzip writes them, then byte patches at the
// exact header fields make the hostile cases that libzip refuses to write
// (names holding NUL, wrong CRC-32s, unknown methods, Unicode path fields with
// any CRC, sizes declared at and above 2 GiB, ZIP64 sizes included).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::test {

// Compression method numbers of the ZIP format.
inline constexpr std::uint16_t zip_stored = 0;
inline constexpr std::uint16_t zip_deflated = 8;
inline constexpr std::uint16_t zip_bzip2 = 12;

// External attributes of a Unix symbolic link (mode 0120777) and of an MS-DOS folder.
inline constexpr std::uint32_t unix_link_attributes = 0120777u << 16;
inline constexpr std::uint32_t dos_folder_attributes = 0x10;
inline constexpr std::uint8_t host_dos = 0;
inline constexpr std::uint8_t host_unix = 3;

struct ZipEntry {
    // The stored name, byte for byte; it may hold NUL.
    std::string name{};
    std::string content{};
    // Methods that libzip writes are used for real; any other is written as stored
    // data with this number in the method fields.
    std::uint16_t method = zip_deflated;
    // Stores the name as code page 437 (the UTF-8 flag clear) instead of letting libzip choose.
    bool cp437_name = false;
    // Host system and external attributes; libzip's defaults when absent.
    std::optional<std::pair<std::uint8_t, std::uint32_t>> attributes{};
    // Traditional PKWARE encryption with this password.
    std::optional<std::string> password{};
    // The CRC-32 written in the headers instead of the content's.
    std::optional<std::uint32_t> crc{};
    // The uncompressed size declared instead of the real one; above 0xFFFFFFFE it
    // goes into a ZIP64 field of the central directory.
    std::optional<std::uint64_t> declared_size{};
    // An Info-ZIP Unicode path field (version 1) giving this UTF-8 name, with the
    // CRC-32 of the stored name, or a wrong one when `unicode_path_bad_crc`.
    std::optional<std::string> unicode_path{};
    bool unicode_path_bad_crc = false;
};

class ZipMaker {
public:
    ZipMaker& add(ZipEntry entry);
    ZipMaker& file(std::string name, std::string content, std::uint16_t method = zip_deflated);
    // A folder entry: `name` should end with a slash (or a backslash).
    ZipMaker& folder(std::string name);
    // A Unix symbolic link entry whose content is the link's target.
    ZipMaker& symlink(std::string name, std::string target);

    // Writes the archive; throws std::runtime_error when libzip refuses.
    void write(const std::filesystem::path& archive) const;

private:
    std::vector<ZipEntry> entries_;
};

} // namespace qm::test
