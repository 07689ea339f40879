#pragma once

// A benchmarked tool's process: its CPU time once it ends, and the figures
// it printed.
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

// Waits for the process; its user and system CPU seconds.
inline double finish(pid_t pid) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline std::string readAll(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The first group of the pattern in the text, as a number; 0 if absent.
inline double number(const std::string& text, const std::string& pattern) {
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? std::stod(match[1]) : 0.0;
}
