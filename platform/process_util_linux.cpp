// Stands in for the Toolhelp process snapshot and CreateProcess: /proc lists
// the calling user's processes, named by the basename of /proc/<pid>/exe, with
// the creation time taken from the start time in /proc/<pid>/stat. Not
// emulated: other users' processes (never listed), WaitForInputIdle (the new
// program's window endpoint is awaited instead), show modes, elevation.
#include "platform/process_util.h"

#include "platform/misc.h"
#include "platform/proc_table_linux.h"
#include "platform/process_spawn_linux.h"
#include "platform/wide_text.h"
#include "platform/window_ipc.h"

#include <unistd.h>

#include <climits>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace ZELK::Platform {
namespace {

// Processes of the calling user whose image file name equals `name`. A name
// that is not UTF-8 throws std::range_error, as its conversion does on
// Windows.
std::vector<ProcTable::Entry> listProcessesByName(const std::string& name) {
    (void)WideText::fromUtf8(name);
    std::vector<ProcTable::Entry> result;
    for (ProcTable::Entry& entry : ProcTable::listOwnProcesses()) {
        if (entry.exePath.empty()) continue;  // zombies and kernel threads have no image
        if (ProcTable::imageFileName(entry.exePath) == name) result.push_back(std::move(entry));
    }
    return result;
}

// The earliest-started record; a record whose start time could not be read
// (-1) counts as the earliest, ties go to the first listed.
const ProcTable::Entry* earliest(const std::vector<ProcTable::Entry>& entries) {
    const ProcTable::Entry* best = nullptr;
    for (const ProcTable::Entry& entry : entries) {
        if (best == nullptr || entry.startTicks < best->startTicks) best = &entry;
    }
    return best;
}

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The folder part of a launch path: up to its last "/" or "\".
std::optional<std::string> folderOf(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return std::nullopt;
    if (cut == 0) return std::string("/");
    return path.substr(0, cut);
}

// Brings the new program's window forward once it has one; gives up when the
// program ends or `wait` runs out.
void raiseNewWindow(pid_t pid, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline && ProcTable::isAlive(pid)) {
        if (auto endpoint = WindowIpc::findByPid(pid)) {
            WindowIpc::activate(*endpoint, WindowIpc::kAckTimeout);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The image path a process run from `path` shows; `path` itself when it
// cannot be resolved.
std::string resolvedImagePath(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.string() : resolved.string();
}

// Processes of the calling user run from exactly `path`.
std::vector<ProcTable::Entry> listProcessesAt(const std::filesystem::path& path) {
    const std::string wanted = resolvedImagePath(path);
    std::vector<ProcTable::Entry> result;
    for (ProcTable::Entry& entry : ProcTable::listOwnProcesses()) {
        if (!entry.exePath.empty() && ProcTable::imagePath(entry.exePath) == wanted) result.push_back(std::move(entry));
    }
    return result;
}

}  // namespace

namespace ProcessorUtil {

long getProcessorIDAt(const std::filesystem::path& path) {
    std::vector<ProcTable::Entry> entries = listProcessesAt(path);
    const ProcTable::Entry* first = earliest(entries);
    return first == nullptr ? -1 : static_cast<long>(first->pid);
}

bool terminateProcessAt(const std::filesystem::path& path) {
    std::cout << "try to terminate " << path.string() << std::endl;
    const long pid = getProcessorIDAt(path);
    return pid <= 0 || terminateProcess(pid);
}

bool isChildRunning(const std::filesystem::path& path) {
    const pid_t self = ::getpid();
    for (const ProcTable::Entry& entry : listProcessesAt(path)) {
        if (entry.parentPid == self && ProcTable::isAlive(entry.pid)) return true;
    }
    return false;
}

long getCurrentProcessorID() { return static_cast<long>(::getpid()); }

long getProcessorID(const std::string& name) {
    std::vector<ProcTable::Entry> entries = listProcessesByName(name);
    const ProcTable::Entry* first = earliest(entries);
    return first == nullptr ? -1 : static_cast<long>(first->pid);
}

bool isAppRunning(const std::string& name) { return getProcessorID(name) > 0; }

bool isAppRunning(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) return false;
    const std::string text = path.string();
    size_t cut = text.find_last_of("/\\");
    const std::string fileName = cut == std::string::npos ? text : text.substr(cut + 1);
    std::vector<ProcTable::Entry> entries = listProcessesByName(fileName);
    const ProcTable::Entry* first = earliest(entries);
    const std::string running = first == nullptr ? std::string() : ProcTable::imagePath(first->exePath);
    return !running.empty() && lowerAscii(running) == lowerAscii(text);
}

bool launch(const std::string& path, const std::vector<std::string>& args, unsigned long& error) {
    return launch(path, args, error, std::chrono::milliseconds(3000));
}

bool launch(const std::string& path, const std::vector<std::string>& args, unsigned long& error,
            std::chrono::milliseconds raiseWait) {
    Spawn::Request request;
    request.program = path;
    request.args = args;
    request.workingDir = folderOf(path);
    pid_t pid = 0;
    if (int rc = Spawn::start(request, pid); rc != 0) {
        error = static_cast<unsigned long>(rc);
        return false;
    }
    if (raiseWait.count() > 0) raiseNewWindow(pid, raiseWait);
    return true;
}

bool launchEx(const std::string& path, const std::vector<std::string>& args, unsigned long& error) {
    Spawn::Request request;
    request.program = path;
    request.args = args;
    pid_t pid = 0;
    if (int rc = Spawn::start(request, pid); rc != 0) {
        error = static_cast<unsigned long>(rc);
        return false;
    }
    return true;
}

bool terminateProcess(const std::string& name) {
    std::cout << "try to terminate " << name << std::endl;
    const long pid = getProcessorID(name);
    return pid > 0 && terminateProcess(pid);
}

bool terminateProcess(long pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    return Spawn::endProcess(static_cast<pid_t>(pid), kTerminateGracePeriod);
}

bool terminateChildProcess() {
    const pid_t self = ::getpid();
    for (const ProcTable::Entry& entry : ProcTable::listOwnProcesses()) {
        if (entry.parentPid != self) continue;
        if (!Spawn::endProcess(entry.pid, kTerminateGracePeriod)) return false;
    }
    return true;
}

}  // namespace ProcessorUtil

namespace Misc {

bool FindProcessByNamePath(std::wstring name, std::wstring path) {
    const std::string wantedName = WideText::toUtf8(name);
    const std::string wantedPath = WideText::toUtf8(path);
    for (const ProcTable::Entry& entry : listProcessesByName(wantedName)) {
        if (ProcTable::imagePath(entry.exePath) == wantedPath) return true;
    }
    return false;
}

unsigned long GetProcessIdByNameExceptSelf(std::wstring name, unsigned long pid) {
    for (const ProcTable::Entry& entry : listProcessesByName(WideText::toUtf8(name))) {
        if (static_cast<unsigned long>(entry.pid) != pid) return static_cast<unsigned long>(entry.pid);
    }
    return 0;
}

}  // namespace Misc
}  // namespace ZELK::Platform
