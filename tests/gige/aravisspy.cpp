/*
 * Defines the Aravis device entry points under their own names, so the SDK's calls land here; each
 * wraps the call to the next definition in a Call. All bookkeeping lives in one leaked State
 * behind one mutex. Each Call counts the call, notes whether its device was already finalized and
 * whether another thread is inside the same device, and records its thread for the duration.
 * arv_open_device attaches a weak reference that marks the device gone when it is finalized. A
 * test arms a hold with holdNext, waits with waitHeld until the matching call blocks, then lets it
 * go with release.
 */
#include "aravisspy.h"

#include <arv.h>
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace aravisspy {
namespace {

struct State {
    std::mutex mutex;
    std::condition_variable cv;
    Report report;
    // Threads currently inside each device. A thread appears once per nested call, so a reentrant
    // call adds a second copy rather than counting as another thread.
    std::map<void*, std::multiset<std::thread::id>> inside;
    // Devices already finalized; consulted on each later call to count callsOnFinalized.
    std::set<void*> gone;
    std::string holdFunction;
    std::string holdFeature;
    bool holding = false;  // the held call is inside
    bool released = true;
};

State& state() {
    static State* s = new State;  // used by Aravis's threads until the very end
    return *s;
}

// Runs when the weak reference set in arv_open_device fires. A thread still held in a Call stays
// in inside, so finalizing its device counts as under a call.
void onFinalized(gpointer, GObject* device) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.inside[device].empty()) {
        ++s.report.finalizedUnderCall;
    }
    s.gone.insert(device);
}

// Inside one call of function on device, from construction to destruction.
class Call {
public:
    Call(void* device, const char* function, const char* feature)
        : m_device(device), m_thread(std::this_thread::get_id()) {
        State& s = state();
        std::unique_lock<std::mutex> lock(s.mutex);
        ++s.report.calls;
        s.report.callsOnFinalized += s.gone.count(device) > 0 ? 1 : 0;
        auto& threads = s.inside[device];
        // Aravis calls its own entry points too: the same thread again is no overlap.
        if (threads.size() > threads.count(m_thread)) {
            ++s.report.overlaps;
        }
        threads.insert(m_thread);
        // An empty holdFeature matches any feature. A null feature, as from
        // arv_device_create_stream, only matches an empty holdFeature.
        const bool hold =
            !s.holdFunction.empty() && s.holdFunction == function &&
            (s.holdFeature.empty() || (feature != nullptr && s.holdFeature == feature));
        if (hold) {
            // Clearing the function disarms the hold, so only the first matching call blocks.
            s.holdFunction.clear();
            s.holding = true;
            s.cv.notify_all();
            // The wait gives up the mutex, so other threads' calls and the finalize callback keep
            // running while this one is held.
            s.cv.wait(lock, [&] { return s.released; });
            s.holding = false;
        }
    }
    ~Call() {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto& threads = s.inside[m_device];
        // Erases one copy by iterator; erasing by value would remove every nested entry of this
        // thread.
        threads.erase(threads.find(m_thread));
    }

private:
    void* m_device;
    std::thread::id m_thread;
};

template <typename F>
F real(const char* name) {
    // RTLD_NEXT skips this executable's definition and finds the next one, Aravis's own.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void reset() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only the counts are cleared; gone and any armed hold stay as they are.
    s.report = Report();
}

Report report() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.report;
}

void holdNext(const std::string& function, const std::string& feature) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.holdFunction = function;
    s.holdFeature = feature;
    // Stays false until release(), so the matching call blocks whenever it comes.
    s.released = false;
}

bool waitHeld(int timeoutMs) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.holding; });
}

void release() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.released = true;
    // Also drops a hold no call has matched yet.
    s.holdFunction.clear();
    s.cv.notify_all();
}

}  // namespace aravisspy

using aravisspy::Call;
using aravisspy::real;

// Each forwards to Aravis's function of the same name.
#define SPY(ret, name, params, args, feature)                   \
    extern "C" ret name params {                                \
        static const auto forward = real<ret(*) params>(#name); \
        Call call(device, #name, feature);                      \
        return forward args;                                    \
    }

extern "C" ArvDevice* arv_open_device(const char* id, GError** error) {
    static const auto forward = real<ArvDevice* (*)(const char*, GError**)>("arv_open_device");
    ArvDevice* device = forward(id, error);
    // A new device may reuse the address of a finalized one, so it leaves gone before any call on
    // it is counted.
    if (device != nullptr) {
        {
            std::lock_guard<std::mutex> lock(aravisspy::state().mutex);
            aravisspy::state().gone.erase(device);
        }
        g_object_weak_ref(G_OBJECT(device), aravisspy::onFinalized, nullptr);
    }
    return device;
}

// Each wrapped signature names its device parameter device, as the macro's Call uses that name.
// The Call ends after the forwarded call returns.
SPY(const char*, arv_device_get_string_feature_value,
    (ArvDevice * device, const char* feature, GError** error), (device, feature, error), feature)
SPY(void, arv_device_set_string_feature_value,
    (ArvDevice * device, const char* feature, const char* value, GError** error),
    (device, feature, value, error), feature)
SPY(gint64, arv_device_get_integer_feature_value,
    (ArvDevice * device, const char* feature, GError** error), (device, feature, error), feature)
SPY(void, arv_device_set_integer_feature_value,
    (ArvDevice * device, const char* feature, gint64 value, GError** error),
    (device, feature, value, error), feature)
SPY(double, arv_device_get_float_feature_value,
    (ArvDevice * device, const char* feature, GError** error), (device, feature, error), feature)
SPY(void, arv_device_set_float_feature_value,
    (ArvDevice * device, const char* feature, double value, GError** error),
    (device, feature, value, error), feature)
SPY(void, arv_device_execute_command, (ArvDevice * device, const char* feature, GError** error),
    (device, feature, error), feature)
SPY(void, arv_device_get_integer_feature_bounds,
    (ArvDevice * device, const char* feature, gint64* min, gint64* max, GError** error),
    (device, feature, min, max, error), feature)
SPY(gint64, arv_device_get_integer_feature_increment,
    (ArvDevice * device, const char* feature, GError** error), (device, feature, error), feature)
SPY(void, arv_device_get_float_feature_bounds,
    (ArvDevice * device, const char* feature, double* min, double* max, GError** error),
    (device, feature, min, max, error), feature)
SPY(ArvGcNode*, arv_device_get_feature, (ArvDevice * device, const char* feature),
    (device, feature), feature)
SPY(gboolean, arv_device_is_feature_available,
    (ArvDevice * device, const char* feature, GError** error), (device, feature, error), feature)
SPY(const char**, arv_device_dup_available_enumeration_feature_values_as_strings,
    (ArvDevice * device, const char* feature, guint* count, GError** error),
    (device, feature, count, error), feature)
SPY(ArvStream*, arv_device_create_stream,
    (ArvDevice * device, ArvStreamCallback callback, void* data, GError** error),
    (device, callback, data, error), nullptr)
