/*
 * Each GenNode stands for one Aravis feature, held only by name, so every read or write looks the
 * feature up again under a fresh lease of its GenDevice and turns any GError into a
 * LowLevelException through throwOnError. The setters check the feature's kind and bounds under
 * that same lease, so a write of the wrong type or out of range throws before anything reaches the
 * camera. Executing AcquisitionStart joins the device's link plan before the command is sent, and
 * leaves it again if the command fails; a successful AcquisitionStop or AcquisitionAbort leaves
 * it. GenDevice::node builds a node only for a feature that exists and is available, and tags it
 * with a kind from kindOf.
 */
#include <arv.h>

#include <string>

#include "../rangetext.h"
#include "bgapi2_genicam/bgapi2_exceptions.h"
#include "genicamdevice.h"

namespace BGAPI2 {
namespace genicam {
namespace {

// A feature of an Aravis device, addressed by name on every access, each
// access under one lease of the device.
class GenNode : public Backend::NodeBackend {
public:
    GenNode(std::shared_ptr<GenDevice> device, std::string name, std::string kind)
        : m_device(std::move(device)), m_name(std::move(name)), m_kind(std::move(kind)) {}

    std::string name() const override { return m_name; }
    std::string kind() const override { return m_kind; }

    std::string getString() override {
        const char* function = "Node::GetString";
        auto lease = m_device->lease(function);
        GError* error = nullptr;
        const char* value =
            arv_device_get_string_feature_value(lease.device(), m_name.c_str(), &error);
        throwOnError(error, function);
        // Aravis can return a null string without setting an error; that becomes an empty string.
        return value != nullptr ? value : "";
    }
    void setString(const std::string& value) override {
        const char* function = "Node::SetString";
        auto lease = m_device->lease(function);
        GError* error = nullptr;
        arv_device_set_string_feature_value(lease.device(), m_name.c_str(), value.c_str(), &error);
        throwOnError(error, function);
    }
    std::int64_t getInt() override {
        const char* function = "Node::GetInt";
        auto lease = m_device->lease(function);
        GError* error = nullptr;
        const gint64 value =
            arv_device_get_integer_feature_value(lease.device(), m_name.c_str(), &error);
        throwOnError(error, function);
        return value;
    }
    void setInt(std::int64_t value) override {
        const char* function = "Node::SetInt";
        // The kind is checked before the lease is taken, so a wrong-kind write throws without
        // touching the device.
        requireKind("IInteger", function);
        auto lease = m_device->lease(function);
        // The bounds and the increment are read under the same lease as the write that follows.
        checkIntRange(lease.device(), value);
        GError* error = nullptr;
        arv_device_set_integer_feature_value(lease.device(), m_name.c_str(), value, &error);
        throwOnError(error, function);
    }
    double getDouble() override {
        const char* function = "Node::GetDouble";
        auto lease = m_device->lease(function);
        GError* error = nullptr;
        const double value =
            arv_device_get_float_feature_value(lease.device(), m_name.c_str(), &error);
        throwOnError(error, function);
        return value;
    }
    void setDouble(double value) override {
        const char* function = "Node::SetDouble";
        requireKind("IFloat", function);
        auto lease = m_device->lease(function);
        const auto [minimum, maximum] = bounds(lease.device());
        // Written as a negation so that a NaN, which fails both comparisons, is refused as well.
        if (!(value >= minimum && value <= maximum)) {
            throw Exceptions::OutOfRangeException(outsideRangeText(value, minimum, maximum, m_name),
                                                  function);
        }
        GError* error = nullptr;
        arv_device_set_float_feature_value(lease.device(), m_name.c_str(), value, &error);
        throwOnError(error, function);
    }
    double getDoubleMin() override {
        // The lease is a temporary that lives until the end of the full expression, so the bounds
        // are read while it is held.
        return bounds(m_device->lease("Node::GetDoubleMin").device()).first;
    }
    double getDoubleMax() override {
        return bounds(m_device->lease("Node::GetDoubleMax").device()).second;
    }
    void execute() override {
        const char* function = "Node::Execute";
        // Only AcquisitionStart joins the plan, and it does so before any lease is taken.
        const bool starting = m_name == "AcquisitionStart";
        if (starting) {
            m_device->joinLinkPlan(function);
        }
        try {
            auto lease = m_device->lease(function);
            GError* error = nullptr;
            arv_device_execute_command(lease.device(), m_name.c_str(), &error);
            throwOnError(error, function);
            // Reached only when the command succeeded, because throwOnError throws first on
            // failure.
            m_device->noteCommand(m_name, lease.device());
        } catch (...) {
            if (starting) {
                m_device->leaveLinkPlan();  // a camera that did not start holds no share
            }
            throw;
        }
        // A stop or abort that fails throws out of the try block, and the catch leaves the plan
        // only when starting, so a failed stop keeps its share.
        if (m_name == "AcquisitionStop" || m_name == "AcquisitionAbort") {
            m_device->leaveLinkPlan();
        }
    }
    std::vector<std::string> enumEntries() override {
        const char* function = "Node::GetEnumNodeList";
        auto lease = m_device->lease(function);
        GError* error = nullptr;
        guint count = 0;
        const char** values = arv_device_dup_available_enumeration_feature_values_as_strings(
            lease.device(), m_name.c_str(), &count, &error);
        throwOnError(error, function);
        // The count strings are copied into the vector before the returned array is freed.
        std::vector<std::string> entries(values, values + count);
        g_free(values);
        return entries;
    }

private:
    // A write of the wrong type would be converted by the camera, not refused.
    void requireKind(const char* kind, const char* function) {
        if (m_kind != kind) {
            throw Exceptions::InvalidParameterException(
                "feature '" + m_name + "' is an " + m_kind + ", not an " + kind, function);
        }
    }

    // The camera stores whatever it is sent: 100000 in a 16-bit field, or -5
    // in an unsigned one. Refuse values outside the feature's range and step.
    void checkIntRange(ArvDevice* device, std::int64_t value) {
        GError* error = nullptr;
        gint64 minimum = 0;
        gint64 maximum = 0;
        arv_device_get_integer_feature_bounds(device, m_name.c_str(), &minimum, &maximum, &error);
        throwOnError(error, "Node::SetInt");
        const gint64 step =
            arv_device_get_integer_feature_increment(device, m_name.c_str(), &error);
        throwOnError(error, "Node::SetInt");
        const bool inRange = value >= minimum && value <= maximum;
        // A step of 1 or less accepts any value in range; otherwise the value must be the minimum
        // plus a multiple of the step. With a minimum of 0, a maximum of 100 and a step of 4, 8
        // passes, while 10 fails because 10 % 4 is 2.
        if (inRange && (step <= 1 || (value - minimum) % step == 0)) {
            return;
        }
        // For 10 in that example the message reads "value 10 is outside the range 0 to 100 in
        // steps of 4 of 'X'", even though 10 is in range and only misses the step.
        std::string range = std::to_string(minimum) + " to " + std::to_string(maximum);
        if (step > 1) {
            range += " in steps of " + std::to_string(step);
        }
        throw Exceptions::OutOfRangeException("value " + std::to_string(value) +
                                                  " is outside the range " + range + " of '" +
                                                  m_name + "'",
                                              "Node::SetInt");
    }

    // Shared by setDouble and both bound getters; the caller supplies the leased device.
    std::pair<double, double> bounds(ArvDevice* device) {
        GError* error = nullptr;
        double minimum = 0.0;
        double maximum = 0.0;
        arv_device_get_float_feature_bounds(device, m_name.c_str(), &minimum, &maximum, &error);
        throwOnError(error, "Node::GetDoubleMin");
        return {minimum, maximum};
    }

    // Shared ownership keeps the device alive for as long as any node of it exists.
    std::shared_ptr<GenDevice> m_device;
    std::string m_name;
    std::string m_kind;
};

std::string kindOf(ArvGcNode* node) {
    // The first test that matches decides the kind, so the order matters for a node that answers
    // more than one. The "IValue" fallback is accepted by neither setInt nor setDouble.
    if (ARV_IS_GC_ENUMERATION(node))
        return "IEnumeration";
    if (ARV_IS_GC_COMMAND(node))
        return "ICommand";
    if (ARV_IS_GC_FLOAT(node))
        return "IFloat";
    if (ARV_IS_GC_INTEGER(node))
        return "IInteger";
    if (ARV_IS_GC_STRING(node))
        return "IString";
    return "IValue";
}

}  // namespace

// The message is copied before the GError is freed, because freeing the error releases its text. A
// null message becomes "Aravis error", and a null error returns without throwing.
void throwOnError(GError* error, const char* function) {
    if (error == nullptr) {
        return;
    }
    const std::string message = error->message != nullptr ? error->message : "Aravis error";
    g_error_free(error);
    throw Exceptions::LowLevelException(message, function);
}

std::shared_ptr<Backend::NodeBackend> GenDevice::node(const std::string& name) {
    auto lease = this->lease("Device::GetRemoteNode");
    ArvDevice* device = lease.device();
    ArvGcNode* feature = arv_device_get_feature(device, name.c_str());
    // A missing or unavailable feature gives a null node rather than an exception; any error from
    // the availability check is discarded by passing nullptr.
    if (feature == nullptr || !arv_device_is_feature_available(device, name.c_str(), nullptr)) {
        return nullptr;
    }
    // shared_from_this gives the node its shared hold on this device.
    return std::make_shared<GenNode>(shared_from_this(), name, kindOf(feature));
}

}  // namespace genicam
}  // namespace BGAPI2
