/*
 * Runs other programs through CreateProcessW and finds them with SearchPathW. Windows passes a
 * child one command line instead of an argument array, so the arguments are quoted here in such a
 * way that the child's runtime splits them back into the same pieces. Both ways of running a
 * program go through spawn, which limits the handles the child inherits and gives its caller a
 * process handle to close. start_process closes it at once; run_process first reads the output
 * pipe to its end, then waits for the exit code.
 */
#include "platform/process.h"

#include "platform/files.h"
#include "platform/win32_text.h"

#include <windows.h>

namespace qm::platform {
namespace fs = std::filesystem;

namespace {

// Closes its handle on destruction, or earlier through reset. Both null and INVALID_HANDLE_VALUE
// count as empty, because CreateFileW reports failure with the second and other calls use the
// first. out() lets a call write the handle in place without closing a previous one, so use it on
// an empty object.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    void reset() {
        if (valid())
            CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

// Appends one argument so that the C runtime's parser (CommandLineToArgvW rules)
// reads it back unchanged: backslashes are literal except before a quote.
void append_argument(std::wstring& line, const std::wstring& argument) {
    // An empty argument must take the quoted path, or it would vanish between two spaces.
    // Backslashes need no care here, as no quote follows them.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1: the pairs read back as n, and the odd one
        // makes the quote literal. So a\"b, with one backslash, is written "a\\\"b" with three.
        // Before other characters the count is unchanged.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring command_line(const fs::path& program, const std::vector<std::string>& arguments) {
    // The program name is parsed by other rules (no escapes); a path cannot hold a quote.
    std::wstring line = L"\"" + program.native() + L"\"";
    for (const std::string& argument : arguments) {
        line += L' ';
        append_argument(line, widen(argument));
    }
    return line;
}

// Starts the program with its standard input and error on the null device and its
// standard output on `output` (the null device when null); returns the process handle.
std::expected<HANDLE, std::error_code> spawn(const fs::path& program,
                                             const std::vector<std::string>& arguments,
                                             const fs::path& working_folder, HANDLE output) {
    // A handle must be inheritable to be accepted in the handle list below.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!null_device.valid())
        return std::unexpected(last_os_error());
    HANDLE standard_output = output != nullptr ? output : null_device.get();

    // Only these handles reach the child: files that other threads hold open stay ours.
    HANDLE inherited[2] = {null_device.get(), standard_output};
    // The same handle must not be listed twice, which would happen when the output also goes to
    // the null device.
    const DWORD inherited_count = standard_output == null_device.get() ? 1 : 2;
    SIZE_T list_size = 0;
    // This first call is expected to fail: it only stores the number of bytes that the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<char> list_storage(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size))
        return std::unexpected(last_os_error());
    // The attribute list keeps a pointer to inherited instead of a copy, so that array has to live
    // until the list is deleted.
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   inherited_count * sizeof(HANDLE), nullptr, nullptr)) {
        const std::error_code error = last_os_error();
        DeleteProcThreadAttributeList(attributes);
        return std::unexpected(error);
    }

    STARTUPINFOEXW startup{};
    // The size is that of the extended structure; together with EXTENDED_STARTUPINFO_PRESENT it
    // makes CreateProcessW read lpAttributeList.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_device.get();
    startup.StartupInfo.hStdOutput = standard_output;
    startup.StartupInfo.hStdError = null_device.get();
    startup.lpAttributeList = attributes;

    // Kept in a modifiable string because CreateProcessW may write into the command line it is
    // given.
    std::wstring line = command_line(program, arguments);
    // A bare name is looked up by CreateProcessW from the command line; a path is used as it is.
    const wchar_t* application = program.has_parent_path() ? program.c_str() : nullptr;
    const wchar_t* folder = working_folder.empty() ? nullptr : working_folder.c_str();
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(application, line.data(), nullptr, nullptr, TRUE,
                       EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, nullptr,
                       folder, &startup.StartupInfo, &process);
    // Read before the cleanup, which could replace the thread's last error.
    const std::error_code error = started ? std::error_code() : last_os_error();
    DeleteProcThreadAttributeList(attributes);
    if (!started)
        return std::unexpected(error);
    // Only the process handle is of use to the callers, and it becomes theirs to close.
    CloseHandle(process.hThread);
    return process.hProcess;
}

} // namespace

std::expected<void, std::error_code> start_process(const fs::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   const fs::path& working_folder) {
    const auto process = spawn(program, arguments, working_folder, nullptr);
    if (!process)
        return std::unexpected(process.error());
    // Closing the handle does not end the program, and no exit status has to be collected for it.
    CloseHandle(*process);
    return {};
}

std::expected<ProcessOutput, std::error_code> run_process(const fs::path& program,
                                                          const std::vector<std::string>& arguments) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle read_end;
    Handle write_end;
    // CreatePipe makes both ends inheritable; the read end is ours alone, so it loses the flag.
    if (!CreatePipe(read_end.out(), write_end.out(), &inheritable, 0) ||
        !SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0))
        return std::unexpected(last_os_error());
    auto started = spawn(program, arguments, {}, write_end.get());
    if (!started)
        return std::unexpected(started.error());
    Handle process(*started);
    // Our copy of the write end must go, or the read below would never see the end.
    write_end.reset();

    ProcessOutput result;
    char buffer[4096];
    DWORD count = 0;
    // Once the last write end is closed, ReadFile fails with a broken pipe, which is the normal
    // way out of this loop.
    while (ReadFile(read_end.get(), buffer, sizeof buffer, &count, nullptr) && count > 0)
        result.standard_output.append(buffer, count);
    // The wait follows the reading, since a child blocked on a full pipe would never exit.
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(process.get(), &exit_code))
        return std::unexpected(last_os_error());
    // Codes above INT_MAX turn negative: 0xC0000005, an access violation, becomes -1073741819.
    result.exit_code = static_cast<int>(exit_code);
    return result;
}

std::optional<fs::path> find_program(std::string_view name) {
    if (name.empty())
        return std::nullopt;
    const std::wstring wide_name = widen(name);
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // The extension is added only to a name that has none.
        const DWORD length = SearchPathW(nullptr, wide_name.c_str(), L".exe",
                                         static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0)
            return std::nullopt;
        // On success the length leaves out the final null, so it is below the buffer size;
        // otherwise it is the size needed, null included. A path of 300 characters returns 301
        // against 260, and the second turn returns 300 against 301.
        if (length < buffer.size())
            return fs::path(std::wstring(buffer.data(), length));
        buffer.resize(length);
    }
}

} // namespace qm::platform
