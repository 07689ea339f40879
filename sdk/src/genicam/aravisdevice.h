#pragma once

#include <arv.h>

#include <atomic>
#include <memory>
#include <string>

#include "aravisreaper.h"
#include "threadsafety.h"

namespace BGAPI2 {
namespace genicam {

class GenDevice;

// The one owner of an opened ArvDevice. Aravis's device objects are not made
// for two threads at once, so every call into the device goes through a
// Lease, one at a time. Once retired (closed, or the camera lost) no lease
// is handed out and callers waiting for one fail at once; the device itself
// goes with the owner's last reference, which a running lease holds, so it
// is never finalized under a call.
class AravisDevice {
public:
    enum class Retired { No, Closed, Lost };

    // Holds the owner and its turn; only the holder calls into the device.
    class Lease {
    public:
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        ArvDevice* device() const { return m_owner->m_device; }

    private:
        friend class AravisDevice;
        explicit Lease(std::shared_ptr<AravisDevice> owner) : m_owner(std::move(owner)) {}
        std::shared_ptr<AravisDevice> m_owner;
    };

    AravisDevice(ArvDevice* device, std::string id);
    ~AravisDevice();
    AravisDevice(const AravisDevice&) = delete;
    AravisDevice& operator=(const AravisDevice&) = delete;

    // Waits for a running call to end; throws the SDK's exception, naming
    // function, once the owner is retired.
    static Lease lease(const std::shared_ptr<AravisDevice>& owner, const char* function);
    // Aravis's report of a lost control channel reaches this device.
    void watchLoss(const std::weak_ptr<GenDevice>& device);
    // No new lease from now on; waiting ones fail.
    void retire(Retired why);
    // Returns once no call is inside the device.
    void waitIdle();
    // Set once Aravis has finalized the device (its interfaces released),
    // which for a lost camera is some time after the owner went.
    std::shared_ptr<const std::atomic<bool>> released() const { return m_released; }

private:
    void endCall();
    static void onControlLost(ArvDevice*, gpointer data);
    static void deleteWeakDevice(gpointer data, GClosure*);
    static void onFinalized(gpointer data, GObject*);

    ArvDevice* const m_device;
    const std::string m_id;
    gulong m_lossSignal = 0;  // set once, before the owner is shared
    const std::shared_ptr<std::atomic<bool>> m_released;
    Mutex m_mutex;
    Condition m_cv;
    bool m_busy GUARDED_BY(m_mutex) = false;
    Retired m_retired GUARDED_BY(m_mutex) = Retired::No;
};

}  // namespace genicam
}  // namespace BGAPI2
