// Extraction over libzip, with the checks that libzip leaves to its callers:
// only stored and deflated entries, Unix symbolic links skipped, the 2 GiB limit,
// names checked component by component, the Info-ZIP Unicode path field's CRC,
// and no more bytes inflated than the entry declares.
#include "engine/zip_extract.h"

#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/text.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qm::engine {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t largest_entry = std::uint64_t{1} << 31;
constexpr std::size_t copy_size = 8192;
constexpr std::uint16_t unicode_path_field = 0x7075;

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct SourceRelease {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct EntryClose {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;
using Source = std::unique_ptr<zip_source_t, SourceRelease>;
using Entry = std::unique_ptr<zip_file_t, EntryClose>;

std::string reader_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string reader_text(zip_error_t* error) {
    return zip_error_strerror(error);
}

// ---- What libzip hides: the stored names' bytes and the Unicode path fields ----

// The facts of one central-directory entry that libzip's interface does not give.
struct RawEntry {
    std::uint32_t crc = 0;
    // libzip turns a NUL inside a name into a blank; such names are refused here.
    bool name_has_nul = false;
    // An Info-ZIP Unicode path field whose CRC-32 does not match the stored name.
    bool bad_unicode_path = false;
};

std::uint16_t le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t le32(std::string_view bytes, std::size_t at) {
    return le16(bytes, at) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

std::uint64_t le64(std::string_view bytes, std::size_t at) {
    return le32(bytes, at) | static_cast<std::uint64_t>(le32(bytes, at + 4)) << 32;
}

// Reads `size` bytes at `offset` of the archive's source (open, and seekable like every file).
std::optional<std::string> read_at(zip_source_t* source, std::uint64_t offset, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(INT64_MAX) || offset > static_cast<std::uint64_t>(INT64_MAX) ||
        zip_source_seek(source, static_cast<zip_int64_t>(offset), SEEK_SET) != 0)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const zip_int64_t count = zip_source_read(source, bytes.data() + filled, bytes.size() - filled);
        if (count <= 0)
            return std::nullopt;
        filled += static_cast<std::size_t>(count);
    }
    return bytes;
}

std::optional<RawEntry> read_raw_entry(std::string_view directory, std::size_t& at) {
    constexpr std::size_t fixed = 46;
    if (directory.size() - at < fixed || directory.substr(at, 4) != "PK\x01\x02")
        return std::nullopt;
    const std::size_t name_length = le16(directory, at + 28);
    const std::size_t extra_length = le16(directory, at + 30);
    const std::size_t comment_length = le16(directory, at + 32);
    if (directory.size() - at - fixed < name_length + extra_length + comment_length)
        return std::nullopt;
    RawEntry entry;
    entry.crc = le32(directory, at + 16);
    const std::string_view name = directory.substr(at + fixed, name_length);
    entry.name_has_nul = name.find('\0') != std::string_view::npos;
    std::string_view extra = directory.substr(at + fixed + name_length, extra_length);
    while (extra.size() >= 4) {
        const std::uint16_t id = le16(extra, 0);
        const std::size_t size = std::min<std::size_t>(le16(extra, 2), extra.size() - 4);
        // Version 1 is the only one defined; another version is not understood, so not used.
        if (id == unicode_path_field && size >= 5 && extra[4] == 1) {
            const auto stored_crc =
                crc32(0, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
            entry.bad_unicode_path = stored_crc != le32(extra, 5);
        }
        extra.remove_prefix(4 + size);
    }
    at += fixed + name_length + extra_length + comment_length;
    return entry;
}

// The central directory that an end record at `end_record` describes, or nothing
// when that record does not lead to `count` readable entries.
std::optional<std::vector<RawEntry>> read_directory(zip_source_t* source, std::uint64_t end_record,
                                                    std::string_view record, std::uint64_t count) {
    std::uint64_t entries = le16(record, 10);
    std::uint64_t size = le32(record, 12);
    std::uint64_t offset = le32(record, 16);
    if (entries == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
        // ZIP64: the locator just before the end record gives the ZIP64 end record.
        if (end_record < 20)
            return std::nullopt;
        const auto locator = read_at(source, end_record - 20, 20);
        if (!locator || locator->substr(0, 4) != "PK\x06\x07")
            return std::nullopt;
        const auto zip64 = read_at(source, le64(*locator, 8), 56);
        if (!zip64 || zip64->substr(0, 4) != "PK\x06\x06")
            return std::nullopt;
        entries = le64(*zip64, 32);
        size = le64(*zip64, 40);
        offset = le64(*zip64, 48);
    }
    if (entries != count || size > end_record || offset > end_record - size || entries > size / 46 + 1)
        return std::nullopt;
    const auto directory = read_at(source, offset, size);
    if (!directory)
        return std::nullopt;
    std::vector<RawEntry> result;
    result.reserve(static_cast<std::size_t>(entries));
    std::size_t at = 0;
    for (std::uint64_t index = 0; index < entries; ++index) {
        auto entry = read_raw_entry(*directory, at);
        if (!entry)
            return std::nullopt;
        result.push_back(*entry);
    }
    return result;
}

// Reads the central directory that libzip opened, recognised by its entry count
// and every entry's CRC-32, or nothing when no end record leads to it.
std::optional<std::vector<RawEntry>> read_raw_entries(zip_t* archive, zip_source_t* source) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || zip_source_seek(source, 0, SEEK_END) != 0)
        return std::nullopt;
    const zip_int64_t file_size = zip_source_tell(source);
    if (file_size < 22)
        return std::nullopt;
    const std::uint64_t tail_size =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(file_size), 65535 + 22);
    const std::uint64_t tail_start = static_cast<std::uint64_t>(file_size) - tail_size;
    const auto tail = read_at(source, tail_start, tail_size);
    if (!tail)
        return std::nullopt;
    for (std::size_t at = tail->size() - 22 + 1; at-- > 0;) {
        if (tail->compare(at, 4, "PK\x05\x06") != 0)
            continue;
        auto entries = read_directory(source, tail_start + at, std::string_view(*tail).substr(at, 22),
                                      static_cast<std::uint64_t>(count));
        if (!entries)
            continue;
        bool same = true;
        for (zip_int64_t index = 0; index < count && same; ++index) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            same =
                zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
                (!(stat.valid & ZIP_STAT_CRC) || stat.crc == (*entries)[static_cast<std::size_t>(index)].crc);
        }
        if (same)
            return entries;
    }
    return std::nullopt;
}

// ---- Names and folders ----

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The components of an entry name that stays inside the destination, with "." and
// ".." resolved, or nothing for a name that could leave it. Both slash kinds
// separate components on every system, as they do on Windows.
std::optional<std::vector<std::string_view>> safe_components(std::string_view name) {
    if (!name.empty() && is_separator(name.front()))
        return std::nullopt;
    const auto ascii_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.size() >= 2 && name[1] == ':' && ascii_letter(name[0]))
        return std::nullopt;
    std::vector<std::string_view> components;
    while (!name.empty()) {
        const std::size_t end = std::min(std::find_if(name.begin(), name.end(), is_separator) - name.begin(),
                                         static_cast<std::ptrdiff_t>(name.size()));
        const std::string_view component = name.substr(0, static_cast<std::size_t>(end));
        name.remove_prefix(std::min(name.size(), static_cast<std::size_t>(end) + 1));
        if (component.empty() || component == ".")
            continue;
        // A drive letter further in would, once joined on Windows, replace the folders before it.
        if (component.size() >= 2 && component[1] == ':' && ascii_letter(component[0]))
            return std::nullopt;
        if (component == "..") {
            if (components.empty())
                return std::nullopt;
            components.pop_back();
            continue;
        }
        components.push_back(component);
    }
    return components;
}

// Creates the destination with its missing parents. The links on its own path are the
// user's choice of where it lies and are followed; its root (a drive, a share) is kept
// whole, since taking a share's name apart would make its folders on the current drive.
std::expected<void, std::error_code> make_destination(const fs::path& destination) {
    const platform::RootedPath split = platform::split_root(destination);
    fs::path prefix = split.root;
    for (std::size_t index = 0; index < split.components.size(); ++index) {
        // Joined as text: the root ends with the separator that follows it, if any ("C:" has none).
        if (index > 0)
            prefix += fs::path::preferred_separator;
        prefix += split.components[index].native();
        std::error_code ignored;
        if (fs::is_directory(prefix, ignored))
            continue;
        if (auto made = platform::create_folder_no_follow(prefix); !made)
            return made;
    }
    return {};
}

// Creates the destination and the folders `components` inside it, one step at a
// time, refusing to go through a link that is already there.
std::expected<fs::path, std::error_code> make_folders(const fs::path& destination,
                                                      std::span<const std::string_view> components) {
    if (auto made = make_destination(destination); !made)
        return std::unexpected(made.error());
    fs::path folder = destination;
    for (const std::string_view component : components) {
        folder /= platform::path_from_utf8(component);
        if (auto made = platform::create_folder_no_follow(folder); !made)
            return std::unexpected(made.error());
    }
    return folder;
}

// ---- One file entry ----

struct PartialFile {
    fs::path path;
    platform::OutputFile file;
};

// A new file beside `final_path`. The job holds the folder alone, so a file or link left at
// the name by an interrupted run is removed and the file made anew; only a folder standing
// there makes it take the next number.
std::expected<PartialFile, std::error_code> create_partial(const fs::path& final_path, unsigned permissions) {
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path path = final_path;
        path += ".qm_part" + std::to_string(attempt);
        auto file = platform::OutputFile::create(path, platform::CreateMode::Fresh, permissions);
        if (file)
            return PartialFile{std::move(path), std::move(*file)};
        error = file.error();
        if (error != std::errc::file_exists)
            break;
    }
    return std::unexpected(error);
}

// Copies the entry's content, never more bytes than it declares.
std::expected<void, std::string> copy_content(zip_file_t* entry, std::uint64_t declared,
                                              platform::OutputFile& file) {
    std::array<std::byte, copy_size> buffer;
    std::uint64_t total = 0;
    for (;;) {
        const std::uint64_t room = declared - total;
        // One byte more than the room left shows an entry that lies about its size.
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), room + 1));
        const zip_int64_t count = zip_fread(entry, buffer.data(), wanted);
        if (count < 0)
            return std::unexpected(std::string(zip_file_strerror(entry)));
        if (count == 0)
            return {};
        if (static_cast<std::uint64_t>(count) > room)
            return std::unexpected("contenu plus long que la taille déclarée (" + std::to_string(declared) +
                                   " octets)");
        if (auto written = file.write(std::span(buffer).first(static_cast<std::size_t>(count))); !written)
            return std::unexpected(platform::os_error_text(written.error()));
        total += static_cast<std::uint64_t>(count);
    }
}

std::expected<void, std::string> extract_file(zip_file_t* entry, std::uint64_t declared,
                                              const fs::path& output, const std::string& shown,
                                              unsigned permissions) {
    auto partial = create_partial(output, permissions);
    if (!partial)
        return std::unexpected("Création fichier " + shown +
                               " impossible : " + platform::os_error_text(partial.error()));
    auto copied = copy_content(entry, declared, partial->file);
    if (copied) {
        if (auto synced = partial->file.start_sync(); !synced)
            copied = std::unexpected(platform::os_error_text(synced.error()));
    }
    if (copied) {
        if (auto closed = partial->file.close(); !closed)
            copied = std::unexpected(platform::os_error_text(closed.error()));
    }
    std::expected<void, std::string> result;
    if (!copied) {
        result = std::unexpected("Extraction " + shown + " impossible : " + copied.error());
    } else if (auto renamed = platform::replace_file(partial->path, output); !renamed) {
        result = std::unexpected("Création fichier " + shown +
                                 " impossible : " + platform::os_error_text(renamed.error()));
    } else {
        return {};
    }
    (void)partial->file.close();
    std::error_code ignored;
    fs::remove(partial->path, ignored);
    return result;
}

// The Unix mode of an entry made on Unix, or nothing for other hosts and zero attributes.
std::optional<std::uint32_t> unix_mode(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) != 0 || attributes == 0 ||
        host != ZIP_OPSYS_UNIX)
        return std::nullopt;
    return attributes >> 16;
}

bool is_symbolic_link(std::optional<std::uint32_t> mode) {
    return mode && (*mode & 0xA000) == 0xA000;
}

// The mode an extracted file is created with: readable and writable as the umask allows, and
// executable where the archive says so (a game's Linux runner must stay startable).
unsigned file_permissions(std::optional<std::uint32_t> mode) {
    return 0666u | (mode ? *mode & 0111u : 0u);
}

} // namespace

std::expected<void, std::string> extract_zip(const fs::path& archive_path, const fs::path& destination) {
    auto stream = platform::open_read_stream(archive_path);
    if (!stream)
        return std::unexpected("Ouverture ZIP impossible : " + platform::os_error_text(stream.error()));

    zip_error_t error;
    zip_error_init(&error);
    Source source(zip_source_filep_create(*stream, 0, -1, &error));
    if (!source) {
        std::fclose(*stream);
        std::string text = reader_text(&error);
        zip_error_fini(&error);
        return std::unexpected("Archive ZIP invalide : " + text);
    }
    // One reference for the archive, one kept here to read what libzip does not show.
    zip_source_keep(source.get());
    Archive archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
    if (!archive) {
        zip_source_free(source.get());
        std::string text = reader_text(&error);
        zip_error_fini(&error);
        return std::unexpected("Archive ZIP invalide : " + text);
    }
    zip_error_fini(&error);

    const auto raw_entries = read_raw_entries(archive.get(), source.get());
    if (!raw_entries || std::any_of(raw_entries->begin(), raw_entries->end(),
                                    [](const RawEntry& entry) { return entry.bad_unicode_path; }))
        return std::unexpected("Archive ZIP invalide : " + reader_text(ZIP_ER_INCONS));

    std::string shown_prefix = platform::path_to_utf8(destination);
    if (shown_prefix.empty() || !is_separator(shown_prefix.back()))
        shown_prefix += '\\';

    const auto count = static_cast<zip_uint64_t>(zip_get_num_entries(archive.get(), 0));
    bool wrote_files = false;
    for (zip_uint64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0)
            return std::unexpected("Lecture entrée ZIP : " + std::string(zip_strerror(archive.get())));
        // libzip also decodes bzip2, xz and others; the archives we read use stored and deflate only.
        if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE &&
            stat.comp_method != ZIP_CM_DEFLATE)
            return std::unexpected("Lecture entrée ZIP : " + reader_text(ZIP_ER_COMPNOTSUPP));
        Entry entry(zip_fopen_index(archive.get(), index, 0));
        if (!entry)
            return std::unexpected("Lecture entrée ZIP : " + std::string(zip_strerror(archive.get())));

        const auto mode = unix_mode(archive.get(), index);
        if (is_symbolic_link(mode))
            continue;
        if (stat.size > largest_entry)
            return std::unexpected(std::string("Entrée ZIP trop volumineuse (> 2 Go refusée par sécurité)"));

        const char* stored_name = zip_get_name(archive.get(), index, ZIP_FL_ENC_STRICT);
        if (stored_name == nullptr)
            return std::unexpected("Lecture entrée ZIP : " + std::string(zip_strerror(archive.get())));
        const std::string_view name(stored_name);
        if ((*raw_entries)[index].name_has_nul)
            continue;
        auto components = safe_components(name);
        if (!components)
            continue;

        const bool folder_entry = !name.empty() && is_separator(name.back());
        if (folder_entry) {
            if (auto made = make_folders(destination, *components); !made)
                return std::unexpected("Création dossier impossible : " +
                                       platform::os_error_text(made.error()));
            continue;
        }
        const std::string shown = shown_prefix + std::string(name);
        if (components->empty()) {
            // The name resolves to the destination itself ("", ".", "a/.."): opening that
            // folder as a file fails with the system's own error, as for any folder in the way.
            if (auto made = make_folders(destination, {}); !made)
                return std::unexpected("Création dossier parent impossible : " +
                                       platform::os_error_text(made.error()));
            auto opened = platform::OutputFile::create(destination, platform::CreateMode::Truncate);
            if (!opened)
                return std::unexpected("Création fichier " + shown +
                                       " impossible : " + platform::os_error_text(opened.error()));
            continue;
        }
        const std::span<const std::string_view> parents =
            std::span(*components).first(components->size() - 1);
        auto parent = make_folders(destination, parents);
        if (!parent)
            return std::unexpected("Création dossier parent impossible : " +
                                   platform::os_error_text(parent.error()));
        const fs::path output = *parent / platform::path_from_utf8(components->back());
        if (auto extracted = extract_file(entry.get(), stat.size, output, shown, file_permissions(mode));
            !extracted)
            return extracted;
        wrote_files = true;
    }
    // What was extracted is reported as installed: it must be on the disk first.
    if (wrote_files) {
        if (auto synced = platform::finish_started_syncs(destination); !synced)
            return std::unexpected("Enregistrement sur le disque impossible : " +
                                   platform::os_error_text(synced.error()));
    }
    return {};
}

} // namespace qm::engine
