// Stands in for the minidump-writing exception filter: a signal handler on an
// alternate stack that writes a text report with async-signal-safe calls.
// Not emulated: the minidump format and memory contents.
#include "platform/crash_dump.h"

#include "core/base_dirs.h"
#include "core/locations.h"
#include "platform/misc.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace ZELK::Platform::CrashDump {
namespace {

// The fatal signals the handler is installed for; signalName has a name for each.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The handler runs on this separate stack, so it can still run when the fault is an overflow of
// the thread's own stack.
constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 64;

// Written before the handler is installed and only read inside it.
char g_folder[4096];
alignas(16) char g_altStack[kAltStackSize];
// Set by the first handler run; any later fatal signal, including one raised inside writeReport,
// skips the report and only re-raises.
volatile sig_atomic_t g_handling = 0;

// Appends text to a fixed buffer; async-signal-safe.
class Writer {
public:
    Writer(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {}
    void text(const char* s) {
        while (*s != '\0') put(*s++);
    }
    // Collects digits least significant first, then emits them reversed: 255 in base 16 gives
    // "ff". 32 slots hold any 64-bit value in base 10 or 16.
    void number(unsigned long long value, unsigned base = 10) {
        char digits[32];
        int n = 0;
        do {
            unsigned d = static_cast<unsigned>(value % base);
            digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
            value /= base;
        } while (value != 0 && n < 32);
        while (n > 0) put(digits[--n]);
    }
    void signedNumber(long long value) {
        if (value < 0) {
            // -(value + 1) + 1 avoids negating LLONG_MIN, which would overflow: for -5 it gives 4
            // + 1 = 5.
            put('-');
            number(static_cast<unsigned long long>(-(value + 1)) + 1);
        } else {
            number(static_cast<unsigned long long>(value));
        }
    }
    // Length written, or 0 when it overflowed; the text is NUL-terminated.
    std::size_t finish() {
        // length_ >= size_ covers a zero-size buffer, which has no room even for the NUL.
        if (overflow_ || length_ >= size_) return 0;
        buffer_[length_] = '\0';
        return length_;
    }

private:
    // One byte is always kept free for the NUL; once a character is dropped, finish returns 0, so
    // a cut-off text is never used.
    void put(char c) {
        if (length_ + 1 < size_) {
            buffer_[length_++] = c;
        } else {
            overflow_ = true;
        }
    }
    char* buffer_;
    std::size_t size_;
    std::size_t length_ = 0;
    bool overflow_ = false;
};

// Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day) {
    // Counts from March 1 of year 0, so leap days fall at the end of each year. For days 0: era 4,
    // day of era 135080, year of era 369, day of year 306, mp 10, which gives 1970-01-01.
    days += 719468;
    // Floor division into 400-year eras of 146097 days, which stays correct for days before the
    // epoch.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so mp 10 and 11 are January and February of the following year,
    // hence the +1 on the year.
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<long long>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
    }
    return "signal";
}

// Repeats on short writes and retries on EINTR; any other error, or a write of zero bytes, gives
// up quietly, as a handler has nowhere to report it.
void writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

void writeReport(int sig, const siginfo_t* info) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char name[128];
    // A name or path that does not fit means no report at all, rather than a file under a cut-off
    // name.
    if (formatFileName(now.tv_sec, static_cast<int>(now.tv_nsec / 1000000), name, sizeof(name)) == 0) return;
    char path[sizeof(g_folder) + sizeof(name) + 1];
    Writer pathWriter(path, sizeof(path));
    pathWriter.text(g_folder);
    pathWriter.text("/");
    pathWriter.text(name);
    if (pathWriter.finish() == 0) return;

    // O_NOFOLLOW refuses a symbolic link at the report name, and 0600 keeps the report private,
    // like the 0700 folder.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    char header[512];
    Writer report(header, sizeof(header));
    report.text("signal ");
    report.number(static_cast<unsigned>(sig));
    report.text(" (");
    report.text(signalName(sig));
    report.text(")\ncode ");
    // With a null info, the code and the address both print as 0.
    report.signedNumber(info != nullptr ? info->si_code : 0);
    report.text("\naddress 0x");
    report.number(reinterpret_cast<unsigned long long>(info != nullptr ? info->si_addr : nullptr), 16);
    report.text("\nprocess ");
    report.number(static_cast<unsigned>(::getpid()));
    report.text("\ntime ");
    report.signedNumber(now.tv_sec);
    report.text("\nbacktrace:\n");
    // A header that overflowed its 512 bytes is dropped; backtrace_symbols_fd then writes frames
    // straight to fd without building strings in memory.
    if (std::size_t length = report.finish()) writeAll(fd, header, length);
    void* frames[kMaxFrames];
    int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    ::fsync(fd);
    ::close(fd);
}

// After the report, restores the default action, unblocks the signal (it is blocked while its
// handler runs) and raises it again, so the process ends as it would have without the handler.
void handler(int sig, siginfo_t* info, void*) {
    if (g_handling == 0) {
        g_handling = 1;
        writeReport(sig, info);
    }
    // The default action ends the process (with a core where enabled).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(sig);
}

}  // namespace

std::filesystem::path defaultFolder() {
    return Core::Locations::dumps();
}

// Floors the split into days and seconds of day: -1 becomes day -1 at 86399 seconds, that is
// 1969-12-31 at 23-59-59. For 0 seconds and 5 ms, the name is "1970-1-1_0-0-0-5.dmp".
std::size_t formatFileName(long long unixSeconds, int milliseconds, char* buffer, std::size_t size) {
    long long days = unixSeconds / 86400;
    long long secondsOfDay = unixSeconds % 86400;
    if (secondsOfDay < 0) {
        secondsOfDay += 86400;
        --days;
    }
    long long year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    Writer writer(buffer, size);
    writer.signedNumber(year);
    writer.text("-");
    writer.number(month);
    writer.text("-");
    writer.number(day);
    writer.text("_");
    writer.number(static_cast<unsigned long long>(secondsOfDay / 3600));
    writer.text("-");
    writer.number(static_cast<unsigned long long>(secondsOfDay / 60 % 60));
    writer.text("-");
    writer.number(static_cast<unsigned long long>(secondsOfDay % 60));
    writer.text("-");
    writer.signedNumber(milliseconds);
    writer.text(".dmp");
    return writer.finish();
}

// The folder text is copied into a fixed array because the handler cannot use std::filesystem or
// allocate; the copy happens before any handler exists.
bool install(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || ::chmod(folder.c_str(), 0700) != 0) return false;
    const std::string text = folder.string();
    // The copy needs one more byte for the NUL, so a path of exactly 4096 characters is refused.
    if (text.size() >= sizeof(g_folder)) return false;
    std::memcpy(g_folder, text.c_str(), text.size() + 1);

    // backtrace() loads its unwinder on first use, which is not safe inside
    // a signal handler; do it now.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof(g_altStack);
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // sa_mask is empty, so other signals can arrive while the handler runs; SA_ONSTACK only takes
    // effect on a thread that has an alternate stack.
    for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
    return true;
}

}  // namespace ZELK::Platform::CrashDump

namespace ZELK::Platform::Misc {

// The result is dropped: when the folder can't be made, no handler is installed.
void setDump() { CrashDump::install(CrashDump::defaultFolder()); }

}  // namespace ZELK::Platform::Misc
