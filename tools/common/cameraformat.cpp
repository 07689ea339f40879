/*
 * Reads and writes features of a camera the plug-in already has open, found in the SDK's device
 * list by serial number and open state. Each public function looks the device up again on every
 * call and turns SDK exceptions into a zero, empty, false or error-text result. setCameraFeature
 * splits a "name=value" assignment and lets setByKind pick the setter from the node's interface
 * kind. cameraExposureRange reports the first exposure feature the camera has.
 */
#include "cameraformat.h"

#include "bgapi2_genicam/bgapi2_genicam.hpp"
#include "sdkdevices.h"

namespace {

using BGAPI2::Exceptions::IException;

// The device with this serial number that the plug-in opened.
BGAPI2::Device* findOpenDevice(const QString& serial) {
    return findListedDevice([&serial](BGAPI2::Device* device) {
        // Both conditions must hold, so a listed device with this serial that is not open is
        // passed over.
        return QString::fromUtf8(device->GetSerialNumber().get()) == serial && device->IsOpen();
    });
}

void setByKind(BGAPI2::Node* node, const QString& value, bool* ok) {
    const QString kind = QString::fromUtf8(node->GetInterface().get());
    // Numbers are parsed first; if parsing fails, ok is false and the node is left untouched.
    if (kind == "IInteger") {
        const qlonglong number = value.toLongLong(ok);
        if (*ok)
            node->SetInt(number);
    } else if (kind == "IFloat") {
        const double number = value.toDouble(ok);
        if (*ok)
            node->SetDouble(number);
    } else if (kind == "ICommand") {
        // A command ignores the value and leaves ok as the caller set it.
        node->Execute();
    } else {
        // Any other kind, such as an enumeration or a string, gets the text as it stands.
        node->SetString(value.toUtf8().constData());
    }
}

// A feature of the open camera, read so; zero where it has none or it cannot
// be read.
template <typename Value, typename Read>
Value openFeature(const QString& serial, const char* name, Read read) {
    try {
        BGAPI2::Device* device = findOpenDevice(serial);
        // Checking presence first gives a missing feature the zero result without going through an
        // exception.
        if (device != nullptr && device->GetRemoteNodeList()->GetNodePresent(name)) {
            return read(device->GetRemoteNode(name));
        }
    } catch (IException&) {
    }
    return Value{};
}

}  // namespace

qint64 cameraIntFeature(const QString& serial, const char* name) {
    return openFeature<qint64>(serial, name, [](BGAPI2::Node* node) { return node->GetInt(); });
}

double cameraFloatFeature(const QString& serial, const char* name) {
    return openFeature<double>(serial, name, [](BGAPI2::Node* node) { return node->GetDouble(); });
}

QString cameraPixelFormat(const QString& serial) {
    try {
        if (BGAPI2::Device* device = findOpenDevice(serial)) {
            return QString::fromUtf8(device->GetRemoteNode("PixelFormat")->GetString().get());
        }
    } catch (IException&) {
        // Unknown format: frames are saved as the plug-in's BGR8.
    }
    return QString();
}

bool cameraStreamStatistics(const QString& serial, BGAPI2::StreamStatistics* statistics) {
    try {
        BGAPI2::Device* device = findOpenDevice(serial);
        if (device == nullptr) {
            return false;
        }
        // Safe against the plug-in refreshing the streams on another thread.
        *statistics = device->GetStreamStatistics();
        return true;
    } catch (IException&) {
        return false;
    }
}

bool setCameraFeature(const QString& serial, const QString& assignment, QString* error) {
    // Splits at the first '=': "Gain=1=2" gives name "Gain" and value "1=2", and text with no '='
    // gives an empty value.
    const QString name = assignment.section('=', 0, 0);
    const QString value = assignment.section('=', 1);
    try {
        BGAPI2::Device* device = findOpenDevice(serial);
        if (device == nullptr) {
            *error = "the camera is not open";
            return false;
        }
        if (!device->GetRemoteNodeList()->GetNodePresent(name.toUtf8().constData())) {
            *error = "the camera has no feature '" + name + "'";
            return false;
        }
        bool ok = true;
        setByKind(device->GetRemoteNode(name.toUtf8().constData()), value, &ok);
        if (!ok) {
            *error = "'" + value + "' is not a number for '" + name + "'";
        }
        return ok;
    } catch (IException& ex) {
        *error = QString("'%1': %2").arg(name, QString::fromUtf8(ex.GetErrorDescription().get()));
        return false;
    }
}

bool cameraExposureRange(const QString& serial, ExposureRange* range) {
    try {
        BGAPI2::Device* device = findOpenDevice(serial);
        if (device == nullptr) {
            return false;
        }
        // ExposureTime is tried before ExposureTimeAbs; the range carries the minimum, maximum and
        // current value of the first one present.
        for (const char* name : {"ExposureTime", "ExposureTimeAbs"}) {
            if (device->GetRemoteNodeList()->GetNodePresent(name)) {
                BGAPI2::Node* node = device->GetRemoteNode(name);
                *range = {node->GetDoubleMin(), node->GetDoubleMax(), node->GetDouble()};
                return true;
            }
        }
    } catch (IException&) {
        // No readable exposure: the host leaves it alone.
    }
    return false;
}
