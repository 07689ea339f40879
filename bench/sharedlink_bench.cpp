// Four GigE cameras triggered together on one 1 Gbit/s switch port with a
// shallow queue (the test bed's shaped link, each camera behind a relay that
// sends as a real camera does): complete frames as a share of the frames the
// cameras began, for the plug-in with today's defaults, with the link plan,
// and for Aravis's own arv-camera-test-0.8 (one per camera) with its
// defaults, each with and without packet resend; resend requests counted.
// Then the plan at a frame size that takes most of the link, and the share
// of the link it ran at.
//
// The simulated cameras serve software triggers on ticks of a shared clock
// (25 a second), so triggers sent at 20 Hz from anywhere make each camera
// send its frame on the same tick as the others: triggered together. Two
// frames may follow each other a tick apart, so the cameras are set to the
// ticks' rate, which is what the plan counts.
// QZCAM_BENCH_SECONDS shortens the runs (60 s each by default).
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "logcapture.h"
#include "privatenetns.h"
#include "shapedlink.h"
#include "sharedlink.h"
#include "spawnprocess.h"
#include "toolrun.h"

namespace {

constexpr int kCameras = 4;
constexpr int kTriggerHz = 20;
constexpr int kCameraTickHz = 25;

int runSeconds() {
    const char* seconds = std::getenv("QZCAM_BENCH_SECONDS");
    return seconds != nullptr && std::atoi(seconds) > 0 ? std::atoi(seconds) : 60;
}

struct Outcome {
    double begun = 0;     // frames the cameras began (the relays saw their leaders)
    double complete = 0;  // frames delivered whole
    double incomplete = 0;
    double lost = 0;  // for want of a buffer
    double resendRequests = 0;
    double portDrops = 0;
    double linkShare = 0;  // the port's sent bits over the run, as a share of its rate
};

std::map<std::string, Outcome> g_outcomes;

struct Relayed {
    double begun = 0;
    double resendRequests = 0;
};

Relayed relayed(SharedLinkBed& bed) {
    Relayed sum;
    for (auto& camera : bed.cameras) {
        const GvRelay::Counts counts = camera->relay->counts();
        sum.begun += double(counts.frames);
        sum.resendRequests += double(counts.resendRequests);
    }
    return sum;
}

// The plug-in drives the four cameras in this process, triggering them all
// at kTriggerHz.
Outcome runPlugin(bool plan, bool resend, int side) {
    LogCapture quiet;
    if (plan) {
        unsetenv("QZCAM_LINK_PLAN");
    } else {
        setenv("QZCAM_LINK_PLAN", "off", 1);
    }
    Outcome outcome;
    SharedLinkBed bed;
    std::string why;
    if (!bed.start(kCameras, &why, resend) ||
        !bed.openAll(MODE_SOFT_TRIGGER, side, kCameraTickHz)) {
        std::fprintf(stderr, "no shared link: %s\n", why.c_str());
        return outcome;
    }
    for (auto& camera : bed.cameras) {
        camera->driver->IStartCamera();
    }
    const double sentBefore = bed.link.portSentBytes();
    const auto begin = std::chrono::steady_clock::now();
    for (auto next = begin; next < begin + std::chrono::seconds(runSeconds());
         next += std::chrono::milliseconds(1000 / kTriggerHz)) {
        std::this_thread::sleep_until(next);
        bed.triggerAll();
    }
    // What the triggers began, over the time they were sent in.
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the last frames and resends
    for (auto& camera : bed.cameras) {
        const BGAPI2::StreamStatistics counts = camera->stream()->GetStatistics();
        outcome.complete += double(counts.delivered);
        outcome.incomplete += double(counts.incomplete);
        outcome.lost += double(counts.lost);
        camera->driver->IStopCamera();
    }
    const Relayed sum = relayed(bed);
    outcome.begun = sum.begun;
    outcome.resendRequests = sum.resendRequests;
    outcome.portDrops = double(bed.link.portDrops());
    outcome.linkShare = (bed.link.portSentBytes() - sentBefore) * 8 / elapsed / 1e9;
    return outcome;
}

// arv-camera-test-0.8 on each camera, its software trigger at kTriggerHz.
Outcome runAravis(bool resend, int side) {
    Outcome outcome;
    SharedLinkBed bed;
    std::string why;
    if (!bed.start(kCameras, &why, resend)) {
        std::fprintf(stderr, "no shared link: %s\n", why.c_str());
        return outcome;
    }
    std::vector<std::pair<pid_t, std::string>> tools;
    for (int i = 0; i < kCameras; ++i) {
        const std::uint32_t at = ShapedLink::cameraAddress(i);
        const std::string address = "10.25.0." + std::to_string(at & 0xFF);
        const std::string out = "/tmp/qzcam-sharedlink-arv" + std::to_string(i) + ".txt";
        std::vector<std::string> args{"arv-camera-test-0.8",
                                      "-n",
                                      address,
                                      "--duration=" + std::to_string(runSeconds()),
                                      "-o",
                                      std::to_string(kTriggerHz),
                                      "-w",
                                      std::to_string(side),
                                      "-h",
                                      std::to_string(side),
                                      "-i",
                                      "8000"};
        if (!resend) {
            args.push_back("-r");
        }
        tools.emplace_back(spawnProcess(args, out, "/dev/null"), out);
    }
    for (const auto& tool : tools) {
        finish(tool.first);
        outcome.complete += number(readAll(tool.second), "n_completed_buffers *= *([0-9]+)");
    }
    const Relayed sum = relayed(bed);
    outcome.begun = sum.begun;
    outcome.resendRequests = sum.resendRequests;
    outcome.portDrops = double(bed.link.portDrops());
    return outcome;
}

void report(benchmark::State& state, const std::string& name, const Outcome& outcome) {
    g_outcomes[name] = outcome;
    state.counters["complete"] = outcome.begun > 0 ? outcome.complete / outcome.begun : 0;
    state.counters["begun"] = outcome.begun;
    state.counters["resend_requests"] = outcome.resendRequests;
    state.counters["port_drops"] = outcome.portDrops;
}

// Arguments: who (0 defaults, 1 plan, 2 Aravis's tool), resend, frame side.
void BM_SharedLink(benchmark::State& state) {
    const int who = int(state.range(0));
    const bool resend = state.range(1) != 0;
    const int side = int(state.range(2));
    static const char* const names[] = {"defaults", "plan", "arv-camera-test"};
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const Outcome outcome =
            who == 2 ? runAravis(resend, side) : runPlugin(who == 1, resend, side);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        report(state,
               std::string(names[who]) + (resend ? " with resend" : " without resend") + ", " +
                   std::to_string(side) + "x" + std::to_string(side),
               outcome);
    }
}

BENCHMARK(BM_SharedLink)
    ->ArgsProduct({{0, 1, 2}, {1, 0}, {512}})
    ->Args({1, 1, 1024})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void printShares() {
    std::printf("\nfour cameras triggered together at %d Hz, one 1 Gbit/s port, %d s each\n",
                kTriggerHz, runSeconds());
    for (const auto& [name, o] : g_outcomes) {
        std::printf(
            "  %-40s complete %7.3f %% of %6.0f begun, %6.0f resend requests, %6.0f "
            "port drops",
            name.c_str(), o.begun > 0 ? 100 * o.complete / o.begun : 0.0, o.begun, o.resendRequests,
            o.portDrops);
        if (o.linkShare > 0) {
            std::printf(", %.0f incomplete, %.0f lost, link %.1f %% busy", o.incomplete, o.lost,
                        100 * o.linkShare);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!inPrivateNetworkNamespace(argc, argv)) {
        return 77;
    }
    setenv("QZCAM_CAMERAS", "real", 1);
    setenv("QZCAM_LINK_RATE", "gige0=1000", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printShares();
    return 0;
}
