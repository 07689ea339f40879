// The grab tool against Aravis's own arv-camera-test-0.8 on the same emulated
// USB3 Vision camera, both through Aravis's USB code on the test bed's
// stand-in libusb: frames per second, and CPU seconds per frame of the tool's
// process while it streams (the camera's process is the same for both and
// left out). Each tool runs a short and a long grab; the differences in CPU
// time and frames leave start-up, discovery and opening out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "spawnprocess.h"
#include "spread.h"
#include "toolrun.h"
#include "u3vbus.h"

namespace {

// Each tool runs a 2-second and a 6-second grab. Subtracting one from the other cancels fixed
// costs: at 200 fps that is about 400 and 1200 frames, so streaming CPU per frame is (cpu6 − cpu2)
// / 800.
constexpr int kShortSeconds = 2;
constexpr int kLongSeconds = 6;
constexpr int kRuns = 3;
const std::string kSerial = "U3VBENCH1";

// One tool run; streamingCpuPerFrame stays 0 unless the long grab delivered more frames than the
// short one.
struct Outcome {
    double frames = 0;  // of the long grab
    double seconds = 0;
    double cpuSeconds = 0;
    double streamingCpuPerFrame = 0;  // long less short
};

std::map<std::string, std::vector<Outcome>> g_outcomes;

// finish waits for the tool and returns its user and system CPU. seconds is the requested
// duration, not a measured one.
Outcome runAravisTool(int rate, int seconds) {
    const std::string out = "/tmp/qzcam-usb3-bench-arv.txt";
    const pid_t pid = spawnProcess({"arv-camera-test-0.8", "--duration=" + std::to_string(seconds),
                                    "-f", std::to_string(rate)},
                                   out, "/dev/null");
    Outcome outcome;
    outcome.cpuSeconds = finish(pid);
    outcome.frames = number(readAll(out), "n_completed_buffers *= *([0-9]+)");
    outcome.seconds = seconds;
    return outcome;
}

// Asks for rate times seconds frames, e.g. 200 × 6 = 1200. The time is derived as frames over the
// printed rate, and is 0 when no rate was printed.
Outcome runGrabTool(int rate, int seconds) {
    const std::string out = "/tmp/qzcam-usb3-bench-grab.txt";
    const pid_t pid = spawnProcess({QZCAM_GRAB_PATH, "--camera", "baumer " + kSerial, "--frames",
                                    std::to_string(rate * seconds), "--feature",
                                    "AcquisitionFrameRate=" + std::to_string(rate)},
                                   out, "/dev/null");
    Outcome outcome;
    outcome.cpuSeconds = finish(pid);
    outcome.frames = number(readAll(out), "frames ([0-9]+)  rate");
    const double fps = number(readAll(out), "rate ([0-9.]+) fps");
    outcome.seconds = fps > 0 ? outcome.frames / fps : 0;
    return outcome;
}

// range(0), range(1): the frame's side in pixels (Mono8), frames per second.
void runScenario(benchmark::State& state, const char* tool, Outcome (*run)(int rate, int seconds)) {
    const int side = static_cast<int>(state.range(0));
    const int rate = static_cast<int>(state.range(1));
    for (auto _ : state) {
        // A fresh bus and camera are used for each iteration, plugged with the scenario's side and
        // rate in Mono8 only.
        UsbBus bus;
        if (!bus.plug(kSerial, {"--width", std::to_string(side), "--height", std::to_string(side),
                                "--rate", std::to_string(rate), "--formats", "Mono8"})) {
            state.SkipWithError("qzcam-u3v-camera did not start");
            return;
        }
        // The short grab runs first and the long grab second, on the same plugged camera.
        const Outcome brief = run(rate, kShortSeconds);
        Outcome outcome = run(rate, kLongSeconds);
        // Guards against dividing by zero or a negative frame difference.
        if (outcome.frames > brief.frames) {
            outcome.streamingCpuPerFrame =
                (outcome.cpuSeconds - brief.cpuSeconds) / (outcome.frames - brief.frames);
        }
        // Keys look like "arv/640/200"; printRatios pairs them with "grab/640/200".
        g_outcomes[std::string(tool) + "/" + std::to_string(side) + "/" + std::to_string(rate)]
            .push_back(outcome);
        // Falls back to one second when the run produced no usable time.
        state.SetIterationTime(outcome.seconds > 0 ? outcome.seconds : 1);
        state.counters["fps"] = outcome.seconds > 0 ? outcome.frames / outcome.seconds : 0;
        state.counters["streaming_cpu_ms_per_frame"] = 1000.0 * outcome.streamingCpuPerFrame;
        state.counters["cpu_ms_per_frame"] =
            outcome.frames > 0 ? 1000.0 * outcome.cpuSeconds / outcome.frames : 0;
    }
}

void BM_AravisTool(benchmark::State& state) {
    runScenario(state, "arv", runAravisTool);
}

void BM_GrabTool(benchmark::State& state) {
    runScenario(state, "grab", runGrabTool);
}

void scenarios(benchmark::internal::Benchmark* b) {
    // 640×640 at 200 fps and 1024×1024 at 100 fps, each repeated kRuns times.
    b->Args({640, 200})->Args({1024, 100});
    b->Iterations(1)->Repetitions(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_AravisTool)->Apply(scenarios);
BENCHMARK(BM_GrabTool)->Apply(scenarios);

// Runs with no frames are left out, and 0 is returned when none remain.
template <typename Figure>
double median(const std::vector<Outcome>& runs, Figure figure) {
    return spreadOf(runs, figure).median;
}

void printRatios() {
    std::printf(
        "\ngrab tool vs arv-camera-test-0.8, same emulated camera, %d runs each (medians; "
        "ratios grab / arv)\n",
        kRuns);
    auto rate = [](const Outcome& o) { return o.frames / o.seconds; };
    auto cpu = [](const Outcome& o) { return 1e3 * o.streamingCpuPerFrame; };
    auto whole = [](const Outcome& o) { return 1e3 * o.cpuSeconds / o.frames; };
    // Only arv entries drive the loop; the four characters of "arv/" are stripped to find the
    // matching grab entry.
    for (const auto& [name, arv] : g_outcomes) {
        if (name.rfind("arv/", 0) != 0) {
            continue;
        }
        const auto grab = g_outcomes.find("grab/" + name.substr(4));
        if (grab == g_outcomes.end()) {
            continue;
        }
        std::printf(
            "  %-10s (side/fps)  fps %.1f vs %.1f (%.3f)  streaming cpu ms/frame %.4f vs %.4f "
            "(%.3f)  whole-process cpu per frame (%.3f)\n",
            name.substr(4).c_str(), median(grab->second, rate), median(arv, rate),
            median(grab->second, rate) / median(arv, rate), median(grab->second, cpu),
            median(arv, cpu), median(grab->second, cpu) / median(arv, cpu),
            median(grab->second, whole) / median(arv, whole));
    }
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QZCAM_CAMERAS", "usb3", 1);
    // The spawned tools inherit the environment, so they load libraries from UsbBus's directory.
    setenv("LD_LIBRARY_PATH", UsbBus::libraryDirectory().c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
