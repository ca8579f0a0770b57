/*
 * Makes the inputs and patches for decoder tests and finds the places where a patch can be cut.
 * random_bytes gives a source, edited_copy derives a target from it, make_patch runs the tool on
 * the two files, and vcdiff_window_ends walks the bytes of the resulting patch. The data depends
 * only on sizes and seeds, so a failing case can be repeated.
 */
#include "support/xdelta_tool.h"

#include "platform/process.h"
#include "platform/text.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string_view>

namespace qm::test {
namespace fs = std::filesystem;

fs::path xdelta_tool() {
    return platform::path_from_utf8(QM_XDELTA3_TOOL_PATH);
}

// A nonzero exit code goes back to the caller to judge; the throw is for a tool that could not be
// run.
int run_xdelta_tool(const std::vector<std::string>& arguments) {
    const auto result = platform::run_process(xdelta_tool(), arguments);
    if (!result)
        throw std::runtime_error("cannot start the xdelta3 tool: " + result.error().message());
    return result->exit_code;
}

void make_patch(const fs::path& source, const fs::path& target, const fs::path& patch,
                const std::vector<std::string>& options) {
    // -e encodes and -f overwrites an existing patch; the caller's options come before the file
    // names.
    std::vector<std::string> arguments = {"-e", "-f"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"-s", platform::path_to_utf8(source), platform::path_to_utf8(target),
                                       platform::path_to_utf8(patch)});
    if (run_xdelta_tool(arguments) != 0)
        throw std::runtime_error("the xdelta3 tool could not encode " + platform::path_to_utf8(target));
}

std::vector<std::size_t> vcdiff_window_ends(const std::string& patch) {
    std::size_t at = 0;
    const auto byte = [&]() -> unsigned {
        if (at >= patch.size())
            throw std::runtime_error("VCDIFF patch cut short");
        return static_cast<unsigned char>(patch[at++]);
    };
    // Base-128 integers, most significant group first.
    const auto integer = [&] {
        // The high bit of a byte says that another follows: 0x81 0x00 gives (1 << 7) | 0 = 128.
        std::uint64_t value = 0;
        unsigned next;
        do {
            next = byte();
            value = (value << 7) | (next & 0x7F);
        } while (next & 0x80);
        return static_cast<std::size_t>(value);
    };
    if (patch.size() < 5 || std::string_view(patch).substr(0, 4) != std::string_view("\xD6\xC3\xC4\x00", 4))
        throw std::runtime_error("not a VCDIFF patch");
    at = 4;
    const unsigned header = byte();
    if (header & 0x01) // secondary compressor
        byte();
    if (header & 0x02) // code table
        at += integer();
    if (header & 0x04) // application header
        at += integer();
    std::vector<std::size_t> ends;
    while (at < patch.size()) {
        const unsigned window = byte();
        if (window & 0x03) { // source or target segment: its size and position
            integer();
            integer();
        }
        // The right side is evaluated first, so `at` already stands after the length's own bytes
        // when the length is added.
        at += integer(); // the delta encoding, checksum included
        if (at > patch.size())
            throw std::runtime_error("VCDIFF window cut short");
        ends.push_back(at);
    }
    return ends;
}

std::string random_bytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    // Each draw fills eight bytes, lowest first, whatever the machine's byte order; for size 10
    // the second draw gives only two.
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = generator();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j)
            bytes[i + j] = static_cast<char>(value >> (8 * j));
    }
    return bytes;
}

std::string edited_copy(const std::string& original, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::string edited = original;
    if (edited.size() < 1024)
        return edited + "edited";
    // A plain remainder gives the same positions with every standard library, which
    // std::uniform_int_distribution does not promise.
    const auto position = [&](std::size_t limit) {
        return static_cast<std::size_t>(generator() % static_cast<std::uint64_t>(limit));
    };
    // Scattered edits: one every 64 KiB on average.
    for (std::size_t i = 0; i < edited.size() / 65536 + 4; ++i)
        edited[position(edited.size())] ^= static_cast<char>(1 + position(255));
    // Moved regions: swap pairs of equal blocks that do not overlap.
    const std::size_t block = std::max<std::size_t>(edited.size() / 64, 512);
    for (int i = 0; i < 4; ++i) {
        // The first block ends within the lower half and the second starts in the upper one. For 1
        // MiB the block is 16384 bytes and `first` is at most 507903, so that block ends below
        // 524288.
        const std::size_t first = position(edited.size() / 2 - block);
        const std::size_t second = edited.size() / 2 + position(edited.size() / 2 - block);
        std::swap_ranges(edited.begin() + static_cast<std::ptrdiff_t>(first),
                         edited.begin() + static_cast<std::ptrdiff_t>(first + block),
                         edited.begin() + static_cast<std::ptrdiff_t>(second));
    }
    edited.insert(position(edited.size()), random_bytes(300, seed + 1));
    return edited;
}

} // namespace qm::test
