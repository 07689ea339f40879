#pragma once

// What a process holds: threads, file descriptors and resident memory, for
// tests that repeat something and expect none of them to grow.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

inline std::size_t entriesIn(const char* directory) {
    std::size_t count = 0;
    if (DIR* dir = opendir(directory)) {
        while (dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

struct Usage {
    std::size_t threads = entriesIn("/proc/self/task");
    std::size_t descriptors = entriesIn("/proc/self/fd");
    long residentKiB = [] {
        long pages = 0;
        long resident = 0;
        std::ifstream("/proc/self/statm") >> pages >> resident;
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    }();
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = false;  // sanitizers keep memory of their own
#else
constexpr bool kMeasuresMemory = true;
#endif
