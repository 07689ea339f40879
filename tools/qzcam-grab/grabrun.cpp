/*
 * Carries out the grab tool's work through the plug-in's camera object, the way a host does.
 * runGrab picks a camera and opens it, writes the requested features (reopening when they change
 * the image size) and reads the pixel format for the GrabHost. It then sets exposure and the
 * acquisition mode, starts, and hands over to acquire, which polls the host until the target is
 * reached, a timeout passes, an interrupt comes or a save fails. The summary goes to stdout;
 * progress and errors go to stderr.
 */
#include "grabrun.h"

#include <QDir>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cameraformat.h"
#include "camerahandle.h"
#include "grabhost.h"
#include "interrupts.h"
#include "sdkdevices.h"
#include "setuprun.h"

namespace {

using Clock = std::chrono::steady_clock;

// Set by notePluginMessage while the plug-in logs during IOpenCamera, and read only after the
// opening has failed, to tell a camera in use from other failures; it is never cleared.
std::atomic<bool> g_openRefusedInUse{false};

QTextStream& err() {
    // One stream for all diagnostics, so progress and errors share its buffer; callers flush where
    // a line must show at once.
    static QTextStream stream(stderr);
    return stream;
}

int listCameras(const Plugin& plugin) {
    tagQZ_CAMERA_OPTION option;
    IdleHost host;
    CameraHandle handle{plugin, plugin.create(&option, &host)};
    const QList<QString> names = handle.camera->IEnumAvailableCameras();
    for (const QString& name : names) {
        QTextStream(stdout) << name << "\n";
    }
    // An empty list still exits with success; the warning points to --simulated.
    if (names.isEmpty()) {
        err() << "no cameras found (the simulated ones are listed with --simulated)\n";
    }
    for (const QString& warning : nameWarnings(listedDevices())) {
        err() << warning << "\n";
    }
    return kExitOk;
}

QString chooseCamera(const Plugin& plugin, const QString& requested) {
    // A name given on the command line is used as it stands, without checking that it is listed;
    // otherwise the first listed name is used, or empty when none is listed.
    if (!requested.isEmpty()) {
        return requested;
    }
    tagQZ_CAMERA_OPTION option;
    IdleHost host;
    CameraHandle handle{plugin, plugin.create(&option, &host)};
    const QList<QString> names = handle.camera->IEnumAvailableCameras();
    return names.isEmpty() ? QString() : names.first();
}

bool writeSaved(GrabHost& host, const QString& dir, int* written) {
    GrabHost::Saved saved;
    while (host.takeSaved(&saved)) {
        // Numbered by the frame's count and padded to ten digits, so the files sort in order:
        // count 42 gives frame-0000000042.png.
        const QString path =
            QDir(dir).filePath(QString("frame-%1.png").arg(saved.count, 10, 10, QChar('0')));
        // The first failed write ends the drain; written counts only the files that were saved.
        if (!saved.image.save(path, "PNG")) {
            err() << "error: cannot write " << path << "\n";
            return false;
        }
        ++*written;
    }
    return true;
}

// Damaged frames never reach the host: the stream's count of them shows
// beside the host's own, so that a grab of nothing but damaged frames says so.
void printProgress(const GrabHost::Stats& stats, double seconds,
                   const BGAPI2::StreamStatistics* streams) {
    // The leading carriage return redraws the same line. The fps is the average over the whole
    // grab, so 250 frames in 10 s shows 25.0.
    QString line = QString("\rframes %1  fps %2  lost %3")
                       .arg(stats.frames)
                       .arg(seconds > 0 ? stats.frames / seconds : 0.0, 0, 'f', 1)
                       .arg(stats.lost);
    if (streams != nullptr) {
        line += QString("  incomplete %1").arg(streams->incomplete);
    }
    err() << line << "   ";
    err().flush();
}

// What acquire needs: the serial to read stream statistics by, the number of frames to wait for,
// the trigger rate, and how long to go without a new frame.
struct Acquisition {
    QString serial;
    std::uint64_t target;
    double triggerRate;  // 0: no software triggers
    double timeoutSeconds;
};

enum class Outcome { Complete, TimedOut, Interrupted, SaveFailed };

// Waits for the frames, firing software triggers where asked and writing
// saved frames.
Outcome acquire(ICameraObject* camera, GrabHost& host, const Acquisition& plan,
                const QString& saveDir, int* written, double* seconds) {
    const auto start = Clock::now();
    auto lastFrameAt = start;
    auto nextProgress = start + std::chrono::seconds(1);
    auto nextTrigger = start;
    std::uint64_t lastFrames = 0;
    for (;;) {
        if (interrupted()) {
            return Outcome::Interrupted;
        }
        const auto now = Clock::now();
        if (plan.triggerRate > 0 && now >= nextTrigger) {
            camera->ISendSoftTrigger();
            // The next time is stepped from the last scheduled one, not from now, so triggers keep
            // the asked rate on average; at 10 Hz each step is 100 ms.
            nextTrigger += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / plan.triggerRate));
        }
        host.waitFrames(plan.target, std::chrono::milliseconds(plan.triggerRate > 0 ? 5 : 100));
        if (!saveDir.isEmpty() && !writeSaved(host, saveDir, written)) {
            return Outcome::SaveFailed;
        }
        const GrabHost::Stats stats = host.stats();
        *seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The target is checked before the timeout, so a frame that arrives on the last pass still
        // completes the grab.
        if (stats.frames >= plan.target) {
            return Outcome::Complete;
        }
        // The timeout runs from the last new frame, starting at the start of acquisition. A grab
        // whose frames keep coming within timeoutSeconds of each other never times out, and one
        // that gets no frame times out after timeoutSeconds.
        if (stats.frames != lastFrames) {
            lastFrames = stats.frames;
            lastFrameAt = Clock::now();
        } else if (std::chrono::duration<double>(Clock::now() - lastFrameAt).count() >
                   plan.timeoutSeconds) {
            return Outcome::TimedOut;
        }
        if (Clock::now() >= nextProgress) {
            BGAPI2::StreamStatistics streams;
            const bool haveStreams = cameraStreamStatistics(plan.serial, &streams);
            printProgress(stats, *seconds, haveStreams ? &streams : nullptr);
            nextProgress += std::chrono::seconds(1);
        }
    }
}

QString streamSummary(const BGAPI2::StreamStatistics& s) {
    return QString(
               "stream delivered %1  incomplete %2  lost %3  resent packets %4  missing "
               "packets %5\n")
        .arg(s.delivered)
        .arg(s.incomplete)
        .arg(s.lost)
        .arg(s.resentPackets)
        .arg(s.missingPackets);
}

// Writes the features in the order given and stops at the first refused one; those before it stay
// written.
bool setFeatures(const QString& serial, const QStringList& features) {
    for (const QString& feature : features) {
        QString error;
        if (!setCameraFeature(serial, feature, &error)) {
            err() << "error: cannot set " << feature << ": " << error << "\n";
            return false;
        }
    }
    return true;
}

// The plug-in makes its buffers at opening, for the image size then.
bool changesImageSize(const QStringList& features) {
    for (const QString& feature : features) {
        // The name is the text before the first '=' and is matched exactly: "Width=640" gives
        // Width.
        const QString name = feature.section('=', 0, 0);
        if (name == "PixelFormat" || name == "Width" || name == "Height") {
            return true;
        }
    }
    return false;
}

// Ctrl-C between the steps before acquisition; whatever was opened is
// closed on the way out.
bool stoppedByInterrupt(const char* during) {
    // Checked after each step that may block, not before it, so a step that has begun finishes
    // first.
    if (!interrupted()) {
        return false;
    }
    err() << "interrupted during " << during << "\n";
    return true;
}

}  // namespace

void notePluginMessage(const QString& text) {
    // The SDK refuses a camera that another application controls this way.
    if (text.contains("AccessDeniedException")) {
        g_openRefusedInUse = true;
    }
}

int runGrab(const Plugin& plugin, const GrabOptions& options) {
    if (options.list || options.check) {
        const int code = options.list ? listCameras(plugin) : checkSetupOfThisMachine(plugin);
        return interrupted() ? kExitInterrupted : code;
    }
    const QString name = chooseCamera(plugin, options.camera);
    if (stoppedByInterrupt("discovery")) {
        return kExitInterrupted;
    }
    if (name.isEmpty()) {
        err() << "error: no camera found\n";
        return kExitCamera;
    }
    // The directory is made before the camera opens, so a bad path ends the run with nothing to
    // stop.
    if (!options.saveDir.isEmpty() && !QDir().mkpath(options.saveDir)) {
        err() << "error: cannot create " << options.saveDir << "\n";
        return kExitSave;
    }

    tagQZ_CAMERA_OPTION option;
    option.strCameraName = name;
    // The host outlives the driver object, which is deleted first.
    GrabHost host(options.saveEvery, !options.saveDir.isEmpty());
    CameraHandle handle{plugin, plugin.create(&option, &host)};
    ICameraObject* camera = handle.camera;
    const bool opened = camera->IOpenCamera() == 1;
    if (stoppedByInterrupt("opening")) {
        return kExitInterrupted;
    }
    if (!opened) {
        // Raised by the plug-in's log lines during the opening above.
        if (g_openRefusedInUse) {
            err() << "error: camera '" << name << "' is in use by another application\n";
            return kExitInUse;
        }
        err() << "error: cannot open camera '" << name << "' (unknown camera or open failed)\n";
        return kExitCamera;
    }
    // The serial is the second space-separated word of the listed name; feature writes, format
    // reads and statistics go through it rather than through the camera object.
    const QString serial = name.section(' ', 1, 1);
    const bool featuresSet = setFeatures(serial, options.features);
    if (stoppedByInterrupt("feature writes")) {
        return kExitInterrupted;
    }
    if (!featuresSet) {
        return kExitStart;
    }
    if (changesImageSize(options.features)) {
        // Reopening gives buffers of the new size; when the second opening fails, the run ends
        // with the camera closed.
        camera->ICloseCamera();
        if (camera->IOpenCamera() != 1) {
            err() << "error: cannot open camera '" << name << "' again after setting features\n";
            return kExitCamera;
        }
    }
    // Read after any reopening, so the layout follows a PixelFormat written by --feature; an empty
    // result falls to BGR in frameLayoutOf.
    const QString pixelFormat = cameraPixelFormat(serial);
    int depth = 8;
    const FrameLayout layout = frameLayoutOf(pixelFormat, &depth);
    host.setLayout(layout, depth);

    if (options.exposureSet) {
        ExposureRange range;
        // The range check is skipped when the camera has no exposure feature, and the value is
        // then sent unchecked.
        if (cameraExposureRange(serial, &range) &&
            (options.exposure < range.min || options.exposure > range.max)) {
            err() << "error: exposure " << options.exposure << " is outside the camera's range "
                  << range.min << " to " << range.max << "\n";
            return kExitStart;
        }
        tagQZ_CAMERA_PROPERTY property{PROPERTY_EXPOSURE_TIME, options.exposure};
        camera->ISetProperty(&property);
    }
    camera->m_nFrameLimit = static_cast<std::uint32_t>(options.frameLimit);
    camera->m_nReqMode = static_cast<int>(options.mode);
    const bool started = camera->IStartCamera() == 1 && camera->m_bGrabbing;
    if (stoppedByInterrupt("start")) {
        return kExitInterrupted;
    }
    if (!started) {
        err() << "error: cannot start camera '" << name << "'\n";
        return kExitStart;
    }

    std::uint64_t target = static_cast<std::uint64_t>(options.frames);
    if (options.mode == GrabOptions::Mode::Limit) {
        // Limit mode waits for at most the frame limit: --frames 100 with --frame-limit 30 waits
        // for 30.
        target = std::min<std::uint64_t>(target, static_cast<std::uint64_t>(options.frameLimit));
    }
    const double rate = options.mode == GrabOptions::Mode::Software ? options.triggerRate : 0.0;
    int written = 0;
    double seconds = 0.0;
    const Outcome outcome = acquire(camera, host, {serial, target, rate, options.timeoutSeconds},
                                    options.saveDir, &written, &seconds);
    camera->IStopCamera();
    BGAPI2::StreamStatistics streams;
    // Read between stop and close, because the statistics can be read only while the camera is
    // open.
    const bool haveStreams = cameraStreamStatistics(serial, &streams);
    camera->ICloseCamera();
    if (!options.saveDir.isEmpty() && outcome != Outcome::SaveFailed) {
        // Drains the frames queued during the last pass and the stop. After a failed save it is
        // not tried again, and its result is not checked here.
        writeSaved(host, options.saveDir, &written);
    }
    const GrabHost::Stats stats = host.stats();
    printProgress(stats, seconds, haveStreams ? &streams : nullptr);
    err() << "\n";
    err().flush();
    if (outcome == Outcome::SaveFailed) {
        return kExitSave;
    }
    // A timeout ends without the stdout summary; an interrupt still prints it, then exits with
    // 130.
    if (outcome == Outcome::TimedOut) {
        err() << "error: no frame within " << options.timeoutSeconds << " s (" << stats.frames
              << " of " << target << " frames)\n";
        return kExitTimeout;
    }
    QTextStream(stdout)
        << QString("camera %1  format %2  size %3x%4  frames %5  rate %6 fps  lost %7\n")
               .arg(name, pixelFormat.isEmpty() ? QString("unknown") : pixelFormat)
               .arg(stats.width)
               .arg(stats.height)
               .arg(stats.frames)
               .arg(seconds > 0 ? stats.frames / seconds : 0.0, 0, 'f', 1)
               .arg(stats.lost);
    if (haveStreams) {
        QTextStream(stdout) << streamSummary(streams);
    }
    if (outcome == Outcome::Interrupted) {
        err() << "interrupted: camera stopped and closed after " << stats.frames << " frames\n";
    }
    if (!options.saveDir.isEmpty()) {
        QTextStream(stdout) << "saved " << written << " frames to "
                            << QDir(options.saveDir).absolutePath() << "\n";
    }
    return outcome == Outcome::Interrupted ? kExitInterrupted : kExitOk;
}
