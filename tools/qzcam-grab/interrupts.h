#pragma once

#include <chrono>

// Ctrl-C and kill end the grab. The first asks it to stop and close the
// camera, and ends the process with 130 if that has not happened within
// grace (a camera that does not answer may hold a stop or close for long);
// a second ends it at once.
void handleInterrupts(std::chrono::milliseconds grace);

// Whether the first has come.
bool interrupted();
