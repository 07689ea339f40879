/*
 * Turns the tool's command line into GrabOptions with QCommandLineParser, checking each value and
 * giving the first problem found as a message. Defaults are handed to the parser as text, so they
 * pass the same checks as typed values. On failure the fields set before the failing check keep
 * their new values; after --help, only helpShown is set.
 */
#include "options.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <cstdio>

namespace {

// Accepts only whole numbers of at least minimum: with minimum 0, "0" passes, while "-1" and "2.5"
// fail.
bool positiveInt(const QString& text, int minimum, int* value) {
    bool ok = false;
    const int parsed = text.toInt(&ok);
    if (!ok || parsed < minimum) {
        return false;
    }
    *value = parsed;
    return true;
}

// minimum: the smallest value accepted; 0 takes any positive one.
bool positiveDouble(const QString& text, double* value, double minimum = 0.0) {
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    // The negated test also rejects NaN, and values above one million are refused whatever the
    // minimum. For --trigger-rate, 0.0005 fails the minimum of 0.001.
    if (!ok || !(parsed > 0.0) || parsed < minimum || parsed > 1e6) {
        return false;
    }
    *value = parsed;
    return true;
}

bool parseMode(const QString& text, GrabOptions::Mode* mode) {
    static const QPair<const char*, GrabOptions::Mode> kModes[] = {
        {"free", GrabOptions::Mode::Free},
        {"hardware", GrabOptions::Mode::Hardware},
        {"limit", GrabOptions::Mode::Limit},
        {"software", GrabOptions::Mode::Software},
    };
    for (const auto& entry : kModes) {
        // Names match exactly and case-sensitively, so "Free" is refused.
        if (text == QLatin1String(entry.first)) {
            *mode = entry.second;
            return true;
        }
    }
    return false;
}

}  // namespace

bool parseGrabOptions(const QStringList& arguments, const QString& defaultPlugin,
                      GrabOptions* options, QString* error, bool* helpShown) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Grabs frames from a camera through the qzCam_160d plug-in.");
    parser.addHelpOption();
    parser.addOptions({
        {"plugin", "Plug-in file to load.", "path", defaultPlugin},
        {"list", "Print the camera names and exit."},
        {"check",
         "Check this machine's setup for cameras, print each problem with its fix, and "
         "exit (9 when something is wrong)."},
        {"simulated", "Use the SDK's simulated cameras instead of real ones."},
        {"camera", "Camera to open (default: the first listed).", "name"},
        {"mode", "Acquisition mode: free, hardware, limit or software.", "mode", "free"},
        {"frames", "Frames to grab.", "n", "100"},
        {"exposure", "Exposure time, in the camera's unit.", "value"},
        {"trigger-rate", "Software triggers per second in software mode.", "hz", "10"},
        {"frame-limit", "Frame limit in limit mode.", "n", "0"},
        {"save", "Directory to write frames to, as PNG.", "dir"},
        {"save-every", "Write every n-th frame.", "n", "10"},
        {"timeout", "Seconds to wait for a frame before giving up.", "seconds", "5"},
        {"feature", "Camera feature to set after opening, NAME=VALUE (repeatable).", "name=value"},
    });
    // Unknown options and missing values fail here with the parser's own text.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // Help is printed and reported as success before any value is checked, so --help with bad
    // values still exits with 0.
    if (parser.isSet("help")) {
        QTextStream(stdout) << parser.helpText();
        *helpShown = true;
        return true;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = "unexpected argument: " + parser.positionalArguments().first();
        return false;
    }
    options->pluginPath = parser.value("plugin");
    options->list = parser.isSet("list");
    options->check = parser.isSet("check");
    options->simulated = parser.isSet("simulated");
    options->camera = parser.value("camera");
    options->saveDir = parser.value("save");
    if (!parseMode(parser.value("mode"), &options->mode)) {
        *error =
            "--mode must be free, hardware, limit or software, not '" + parser.value("mode") + "'";
        return false;
    }
    if (!positiveInt(parser.value("frames"), 1, &options->frames)) {
        *error = "--frames needs a whole number of at least 1";
        return false;
    }
    if (parser.isSet("exposure")) {
        bool ok = false;
        // Exposure takes whole numbers only, so "1500.5" is refused.
        options->exposure = parser.value("exposure").toInt(&ok);
        if (!ok) {
            *error = "--exposure needs a whole number";
            return false;
        }
        options->exposureSet = true;
    }
    // One trigger in 1000 s at the least: a longer period does not fit the clock.
    if (!positiveDouble(parser.value("trigger-rate"), &options->triggerRate, 0.001)) {
        *error = "--trigger-rate needs 0.001 to 1000000 triggers per second";
        return false;
    }
    if (!positiveInt(parser.value("frame-limit"), 0, &options->frameLimit)) {
        *error = "--frame-limit needs a whole number of at least 0";
        return false;
    }
    // Checked only after both mode and limit are known: the default limit of 0 would make
    // runGrab's target 0.
    if (options->mode == GrabOptions::Mode::Limit && options->frameLimit == 0) {
        *error = "--mode limit needs --frame-limit of at least 1";
        return false;
    }
    if (!positiveInt(parser.value("save-every"), 1, &options->saveEvery)) {
        *error = "--save-every needs a whole number of at least 1";
        return false;
    }
    // The timeout has no lower bound but zero: 0.01 is accepted, while 0 and negative values are
    // not.
    if (!positiveDouble(parser.value("timeout"), &options->timeoutSeconds)) {
        *error = "--timeout needs a positive number of seconds";
        return false;
    }
    for (const QString& feature : parser.values("feature")) {
        // An index below 1 refuses both a missing '=' (-1) and an empty name ("=5" gives 0); an
        // empty value, as in "Gain=", passes.
        if (feature.indexOf('=') < 1) {
            *error = "--feature needs NAME=VALUE, not '" + feature + "'";
            return false;
        }
        // Kept as typed; setCameraFeature splits it into name and value when the feature is
        // written.
        options->features.append(feature);
    }
    return true;
}
