/*
 * Turns the QZCAM_CAMERAS setting into which camera sources a system list shows. Words split at
 * commas are trimmed of spaces and tabs, and each known word switches on its sources. Unknown
 * words are collected for one warning, and a setting without a known word, or no setting, gives
 * the default.
 */
#include "camerasources.h"

#include <cstdlib>
#include <sstream>

#include "sdklog.h"

namespace BGAPI2 {
namespace Backend {

namespace {

std::string trimmed(const std::string& word) {
    const auto first = word.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    // Example: "  usb3 \t" has its first kept character at 2 and its last at 5, so substr(2, 4)
    // gives "usb3".
    return word.substr(first, word.find_last_not_of(" \t") - first + 1);
}

}  // namespace

CameraSources parseCameraSources(const char* setting, std::string* unknown) {
    unknown->clear();
    if (setting == nullptr) {
        return {};
    }
    CameraSources chosen;
    // Both real transports start off so that only what is named is shown: "simulated" alone gives
    // simulated cameras without GigE or USB3.
    chosen.gige = false;
    chosen.usb3 = false;
    bool any = false;
    std::istringstream words{std::string(setting)};
    for (std::string word; std::getline(words, word, ',');) {
        word = trimmed(word);
        if (word.empty()) {
            continue;
        }
        if (word == "real") {
            chosen.gige = chosen.usb3 = true;
        } else if (word == "gige") {
            chosen.gige = true;
        } else if (word == "usb3") {
            chosen.usb3 = true;
        } else if (word == "simulated") {
            chosen.simulated = true;
        } else if (word == "aravis-fake") {
            chosen.aravisFake = true;
        } else {
            *unknown += (unknown->empty() ? "" : ",") + word;
            continue;
        }
        any = true;
    }
    return any ? chosen : CameraSources{};
}

CameraSources cameraSourcesFromEnvironment() {
    std::string unknown;
    const CameraSources sources = parseCameraSources(std::getenv("QZCAM_CAMERAS"), &unknown);
    if (!unknown.empty()) {
        qCWarning(lcSettings).noquote()
            << "QZCAM_CAMERAS: unknown choice" << QString::fromStdString(unknown)
            << "left out (choose from real, gige, usb3, simulated, aravis-fake)";
    }
    return sources;
}

}  // namespace Backend
}  // namespace BGAPI2
