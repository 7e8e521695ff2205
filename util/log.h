// The process-wide debug log: the most recent texts in memory, the log file
// when the user has created it, and the crash file once a failure opened it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>

namespace qd {

class Log {
public:
    static Log& instance();

    // Writes the stream's whole content as one entry. The level is accepted
    // and ignored: callers use 1 information, 2 warnings, 3 errors.
    void write(const std::ostringstream& text, std::int32_t level);

    bool is_active();
    void set_path(const std::string& base);
    void set_active(bool active);
    void set_echo(bool echo);

    std::string log_file_name();
    std::string crash_file_name();
    // Opens the crash file if none is open, moves the kept texts into it and
    // returns the name it made.
    std::string open_crash_file();

    // The texts kept in memory, oldest first.
    std::deque<std::string> kept_lines();
    // Closes both files and forgets everything; the state of a fresh log.
    void reset();

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    ~Log();

private:
    Log();
    void test_log_file_locked();
    void drain_to_crash_file_locked();
    std::string log_file_name_locked() const;
    std::string crash_file_name_locked() const;
    void close_files_locked();

    std::string base_path;
    std::FILE* log_file = nullptr;
    std::FILE* crash_file = nullptr;
    bool active = false;
    bool echo = false;
    std::int64_t indent = 0;
    std::mutex mutex;
    std::int64_t max_lines = 2000;
    std::deque<std::string> lines;
};

} // namespace qd
