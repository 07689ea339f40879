#pragma once

// Stands between the SDK and Aravis: the test executable defines the device
// entry points the SDK calls, so the dynamic linker binds the SDK to these,
// and each forwards to Aravis's own. It records which threads are inside
// each device at once and whether a device is finalized while a call is
// inside it, and can hold one chosen call inside "Aravis" until released.
#include <string>

namespace aravisspy {

struct Report {
    int calls = 0;
    int overlaps = 0;            // a call entered while another thread's was inside
    int finalizedUnderCall = 0;  // a device went while a call was inside it
    int callsOnFinalized = 0;    // a call reached a device already gone
};

void reset();
Report report();

// The next call of function (an Aravis name) whose feature is feature (any,
// when empty) waits inside until release().
void holdNext(const std::string& function, const std::string& feature = "");
// True once the held call is inside.
bool waitHeld(int timeoutMs);
void release();

}  // namespace aravisspy
