#include "support/zip_maker.h"

#include "platform/text.h"
#include "support/sandbox.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace qm::test {

namespace {

// Extra field ids that libzip writes as given; patched afterwards to the ids
// that libzip keeps for itself (ZIP64 and the Unicode path field).
constexpr std::uint16_t placeholder_unicode = 0x5155;
constexpr std::uint16_t placeholder_zip64 = 0x5A36;
constexpr std::uint16_t unicode_path_id = 0x7075;
constexpr std::uint16_t zip64_id = 0x0001;

// ZIP numbers are little-endian, so they are written byte by byte, whatever the machine's order.
void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// The casts to unsigned char matter: where char is signed, a byte such as 0xF0 would be extended
// and set all the higher bits.
std::uint16_t get16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t get32(const std::string& bytes, std::size_t at) {
    return get16(bytes, at) | static_cast<std::uint32_t>(get16(bytes, at + 2)) << 16;
}

// The lowest `size` bytes of the value, least significant first: 0x1234 with size 4 gives 34 12 00
// 00.
std::string little_endian(std::uint64_t value, int size) {
    std::string bytes;
    for (int index = 0; index < size; ++index)
        bytes += static_cast<char>((value >> (8 * index)) & 0xFF);
    return bytes;
}

// The second argument asks about compressing, so the answer depends on how libzip was built.
bool libzip_writes(std::uint16_t method) {
    return method == zip_stored || zip_compression_method_supported(method, 1) != 0;
}

// Attributes, passwords and code page names are absent here because libzip writes them itself. A
// condition added to patch_entry needs its counterpart here, or the second pass may not run.
bool needs_patch(const ZipEntry& entry) {
    return entry.name.find('\0') != std::string::npos || !libzip_writes(entry.method) || entry.crc ||
           entry.declared_size || entry.unicode_path;
}

// Renames the first extra field `from` to `to` within one header's extra block.
void rename_extra_field(std::string& bytes, std::size_t extra_start, std::size_t extra_length,
                        std::uint16_t from, std::uint16_t to) {
    // A field is a 2-byte id, a 2-byte data length and the data, so the next one starts 4 + length
    // further. The loop ends when no full field header fits in the block.
    for (std::size_t at = extra_start; at + 4 <= extra_start + extra_length; at += 4 + get16(bytes, at + 2)) {
        if (get16(bytes, at) == from) {
            put16(bytes, at, to);
            return;
        }
    }
}

// Applies the entry's patches to its local header at `local` and its central
// directory record at `central`.
void patch_entry(std::string& bytes, const ZipEntry& entry, std::size_t local, std::size_t central) {
    // The fixed part of a central record is 46 bytes and that of a local header 30, each followed
    // by the name and then the extra fields. The local extra block is found through the local
    // header's own name length.
    const std::size_t name_length = get16(bytes, central + 28);
    const std::size_t central_extra = central + 46 + name_length;
    const std::size_t local_extra = local + 30 + get16(bytes, local + 26);
    if (entry.name.find('\0') != std::string::npos) {
        // The lengths agree because write() put exactly one '_' in the place of each NUL.
        bytes.replace(central + 46, name_length, entry.name);
        bytes.replace(local + 30, name_length, entry.name);
    }
    if (!libzip_writes(entry.method)) {
        put16(bytes, central + 10, entry.method);
        put16(bytes, local + 8, entry.method);
    }
    if (entry.crc) {
        put32(bytes, central + 16, *entry.crc);
        put32(bytes, local + 14, *entry.crc);
    }
    // 0xFFFFFFFF in the 32-bit field means that the real size is in the ZIP64 field, so 0xFFFFFFFE
    // is the largest size written directly. From the marker value on, only the central record
    // changes; the local header keeps the size libzip wrote.
    if (entry.declared_size && *entry.declared_size < 0xFFFFFFFF) {
        put32(bytes, central + 24, static_cast<std::uint32_t>(*entry.declared_size));
        put32(bytes, local + 22, static_cast<std::uint32_t>(*entry.declared_size));
    } else if (entry.declared_size) {
        put32(bytes, central + 24, 0xFFFFFFFF);
        rename_extra_field(bytes, central_extra, get16(bytes, central + 30), placeholder_zip64, zip64_id);
    }
    if (entry.unicode_path) {
        rename_extra_field(bytes, central_extra, get16(bytes, central + 30), placeholder_unicode,
                           unicode_path_id);
        rename_extra_field(bytes, local_extra, get16(bytes, local + 28), placeholder_unicode,
                           unicode_path_id);
    }
}

void patch_archive(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries) {
    std::string bytes = read_file(archive);
    // libzip writes no archive comment, so the end record closes the file.
    const std::size_t end_record = bytes.size() - 22;
    if (bytes.compare(end_record, 4, "PK\x05\x06") != 0)
        throw std::runtime_error("unexpected archive layout");
    std::size_t central = get32(bytes, end_record + 16);
    for (const ZipEntry& entry : entries) {
        // The record holds the offset of its local header at 42. Pairing by position works because
        // libzip keeps the entries in the order they were added.
        const std::size_t local = get32(bytes, central + 42);
        patch_entry(bytes, entry, local, central);
        // The next record follows the name, extra fields and comment: with a 5-byte name and
        // neither of the others it is 51 bytes further.
        central += 46 + get16(bytes, central + 28) + get16(bytes, central + 30) + get16(bytes, central + 32);
    }
    write_file(archive, bytes);
}

void check(int result, zip_t* archive, const char* what) {
    if (result != 0)
        throw std::runtime_error(std::string(what) + ": " + zip_strerror(archive));
}

} // namespace

ZipMaker& ZipMaker::add(ZipEntry entry) {
    entries_.push_back(std::move(entry));
    return *this;
}

ZipMaker& ZipMaker::file(std::string name, std::string content, std::uint16_t method) {
    return add({.name = std::move(name), .content = std::move(content), .method = method});
}

// The upper 16 bits hold the Unix mode (a directory, 0755) and the low byte the MS-DOS directory
// flag, so readers of either convention see a folder.
ZipMaker& ZipMaker::folder(std::string name) {
    return add(
        {.name = std::move(name), .method = zip_stored, .attributes = {{host_unix, (040755u << 16) | 0x10}}});
}

ZipMaker& ZipMaker::symlink(std::string name, std::string target) {
    return add({.name = std::move(name),
                .content = std::move(target),
                .method = zip_stored,
                .attributes = {{host_unix, unix_link_attributes}}});
}

void ZipMaker::write(const std::filesystem::path& archive) const {
    // libzip writes no file at all for an archive without entries: write the lone end record.
    if (entries_.empty()) {
        // Signature and 18 zero bytes make the 22-byte end record: no entries, an empty directory
        // and no comment.
        write_file(archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
        return;
    }
    int error = 0;
    zip_t* zip = zip_open(platform::path_to_utf8(archive).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr)
        throw std::runtime_error("zip_open failed with libzip error " + std::to_string(error));
    for (const ZipEntry& entry : entries_) {
        // libzip takes C strings: a NUL is written as '_' and patched back afterwards.
        std::string name = entry.name;
        std::replace(name.begin(), name.end(), '\0', '_');
        // The last argument leaves the buffer with its owner: libzip reads the content only in
        // zip_close, so the entries must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = source == nullptr
                                      ? -1
                                      : zip_file_add(zip, name.c_str(), source,
                                                     entry.cp437_name ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_GUESS);
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds, so after a failure it is
            // still ours to free.
            zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("cannot add " + name);
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // A method libzip cannot write becomes stored here, so the content stays uncompressed
        // under the number patched in later.
        const std::uint16_t method = libzip_writes(entry.method) ? entry.method : zip_stored;
        check(zip_set_file_compression(zip, at, method, 0), zip, "compression");
        if (entry.attributes)
            check(zip_file_set_external_attributes(zip, at, 0, entry.attributes->first,
                                                   entry.attributes->second),
                  zip, "attributes");
        if (entry.password)
            check(zip_file_set_encryption(zip, at, ZIP_EM_TRAD_PKWARE, entry.password->c_str()), zip,
                  "encryption");
        if (entry.unicode_path) {
            // The CRC covers the name with its NULs, as it stands after patching, not the copy
            // with '_'. Flipping the lowest bit is enough for a CRC that never matches.
            const uLong stored_crc = crc32(0, reinterpret_cast<const Bytef*>(entry.name.data()),
                                           static_cast<uInt>(entry.name.size()));
            const std::string field =
                std::string(1, '\x01') +
                little_endian(entry.unicode_path_bad_crc ? stored_crc ^ 1 : stored_crc, 4) +
                *entry.unicode_path;
            check(zip_file_extra_field_set(zip, at, placeholder_unicode, ZIP_EXTRA_FIELD_NEW,
                                           reinterpret_cast<const zip_uint8_t*>(field.data()),
                                           static_cast<zip_uint16_t>(field.size()),
                                           ZIP_FL_CENTRAL | ZIP_FL_LOCAL),
                  zip, "unicode path field");
        }
        if (entry.declared_size && *entry.declared_size >= 0xFFFFFFFF) {
            // The field holds the uncompressed size alone, as that is the only central value set
            // to the marker. 5 GiB (0x140000000) is stored as 00 00 00 40 01 00 00 00.
            const std::string field = little_endian(*entry.declared_size, 8);
            check(zip_file_extra_field_set(zip, at, placeholder_zip64, ZIP_EXTRA_FIELD_NEW,
                                           reinterpret_cast<const zip_uint8_t*>(field.data()), 8,
                                           ZIP_FL_CENTRAL),
                  zip, "zip64 field");
        }
    }
    if (zip_close(zip) != 0) {
        // The text is copied first because it belongs to the handle that zip_discard frees; a
        // failed zip_close leaves that handle open.
        const std::string text = zip_strerror(zip);
        zip_discard(zip);
        throw std::runtime_error("zip_close: " + text);
    }
    // Patching must wait for zip_close, which is what writes the file.
    if (std::any_of(entries_.begin(), entries_.end(), needs_patch))
        patch_archive(archive, entries_);
}

} // namespace qm::test
