// The debug log. Logging is switched on only by the existence of the log
// file, which the log never creates.
#include "util/log.h"

#include <ctime>
#include <iostream>

namespace qd {

// Keeps recent entries in a bounded queue and passes each new one to whichever outputs are on: the
// log file, standard output and the crash file. One instance, built on first use, serves the whole
// process. Public methods take the mutex and then call the helpers ending in _locked, which expect
// it to be held. The mutex is not recursive, so a helper must never call a public method.
Log& Log::instance() {
    static Log log;
    return log;
}

Log::Log() {
    std::lock_guard<std::mutex> lock(mutex);
    test_log_file_locked();
}

Log::~Log() {
    std::lock_guard<std::mutex> lock(mutex);
    close_files_locked();
}

// The pointers are cleared so that a log which was reset can open files again without touching
// closed ones.
void Log::close_files_locked() {
    if (log_file != nullptr) std::fclose(log_file);
    if (crash_file != nullptr) std::fclose(crash_file);
    log_file = nullptr;
    crash_file = nullptr;
}

std::string Log::log_file_name_locked() const { return base_path + ".log"; }

// tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give 2024_3. Fields are not padded with
// zeros.
std::string Log::crash_file_name_locked() const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::ostringstream name;
    name << base_path << "(" << (local.tm_year + 1900) << "_" << (local.tm_mon + 1) << "_"
         << local.tm_mday << "-" << local.tm_hour << "_" << local.tm_min << "_" << local.tm_sec
         << ").crash";
    return name.str();
}

// Opens the log file for appending once it exists; until then every write
// looks for it again, so creating it while the host runs switches logging on.
void Log::test_log_file_locked() {
    // An open file is kept, so a later set_path changes the names but not the file being written,
    // until reset closes it.
    if (log_file != nullptr) return;
    const std::string name = log_file_name_locked();
    // The probe opens for reading because the append mode below would create a file that is not
    // there.
    std::FILE* probe = std::fopen(name.c_str(), "r");
    if (probe == nullptr) return;
    std::fclose(probe);
    log_file = std::fopen(name.c_str(), "a+");
}

// Moves entries, so once a crash file is open the queue is empty again after each write.
void Log::drain_to_crash_file_locked() {
    if (crash_file == nullptr) return;
    while (!lines.empty()) {
        std::fputs(lines.front().c_str(), crash_file);
        lines.pop_front();
    }
    std::fflush(crash_file);
}

void Log::write(const std::ostringstream& text, std::int32_t /*level*/) {
    std::lock_guard<std::mutex> lock(mutex);
    test_log_file_locked();
    // Four spaces per indent step, placed before the first line of the entry only.
    std::string entry(static_cast<std::size_t>(indent) * 4, ' ');
    entry += text.str();
    // The entry is added before the trim, so with a limit of 2000 the 2001st pushes out the
    // oldest.
    lines.push_back(entry);
    while (static_cast<std::int64_t>(lines.size()) > max_lines) lines.pop_front();
    if (log_file != nullptr) {
        std::fputs(entry.c_str(), log_file);
        // Flushed per entry, so the text has left the process's buffers if the host crashes next.
        std::fflush(log_file);
    }
    if (echo) {
        std::fputs(entry.c_str(), stdout);
        std::fflush(stdout);
    }
    drain_to_crash_file_locked();
}

// Does not look for the file itself: a log file created since the last write counts only after the
// next one.
bool Log::is_active() {
    std::lock_guard<std::mutex> lock(mutex);
    return active || log_file != nullptr;
}

void Log::set_path(const std::string& base) {
    std::lock_guard<std::mutex> lock(mutex);
    base_path = base;
}

void Log::set_active(bool value) {
    std::lock_guard<std::mutex> lock(mutex);
    active = value;
}

void Log::set_echo(bool value) {
    std::lock_guard<std::mutex> lock(mutex);
    echo = value;
}

std::string Log::log_file_name() {
    std::lock_guard<std::mutex> lock(mutex);
    return log_file_name_locked();
}

std::string Log::crash_file_name() {
    std::lock_guard<std::mutex> lock(mutex);
    return crash_file_name_locked();
}

std::string Log::open_crash_file() {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string name = crash_file_name_locked();
    // If the open fails the pointer stays null, the drain does nothing and the entries remain in
    // memory.
    if (crash_file == nullptr) crash_file = std::fopen(name.c_str(), "a+");
    drain_to_crash_file_locked();
    return name;
}

// Returns a copy made under the lock, so the caller can walk it while other threads write.
std::deque<std::string> Log::kept_lines() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
}

void Log::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    close_files_locked();
    base_path.clear();
    active = false;
    echo = false;
    indent = 0;
    lines.clear();
}

} // namespace qd
