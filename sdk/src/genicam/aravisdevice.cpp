/*
 * Wraps an Aravis device so that calls on it run one at a time. lease() waits for the running
 * call, marks the device busy and hands back a Lease that clears the mark when destroyed. retire()
 * records why the device ended and wakes every waiter, which then throws instead of calling. The
 * destructor hands the device to the reaper, telling it whether the device was lost.
 */
#include "aravisdevice.h"

#include "bgapi2_genicam/bgapi2_exceptions.h"
#include "genicamdevice.h"

namespace BGAPI2 {
namespace genicam {

AravisDevice::AravisDevice(ArvDevice* device, std::string id)
    : m_device(device),
      m_id(std::move(id)),
      m_released(std::make_shared<std::atomic<bool>>(false)) {
    // The flag lives in a shared_ptr copied onto the heap, so the finalize notice can set it even
    // after this object is gone; onFinalized frees that copy.
    g_object_weak_ref(G_OBJECT(device), &AravisDevice::onFinalized,
                      new std::shared_ptr<std::atomic<bool>>(m_released));
}

void AravisDevice::onFinalized(gpointer data, GObject*) {
    auto* released = static_cast<std::shared_ptr<std::atomic<bool>>*>(data);
    **released = true;
    delete released;
}

// Giving up a camera that no longer answers waits out Aravis's retries:
// that is the reaper's to wait for, not the last caller's.
AravisDevice::~AravisDevice() {
    if (m_lossSignal != 0) {
        g_signal_handler_disconnect(m_device, m_lossSignal);
    }
    bool lost = false;
    {
        MutexLock lock(m_mutex);
        lost = m_retired == Retired::Lost;
    }
    AravisReaper::instance().drop(m_device, lost);
}

AravisDevice::Lease AravisDevice::lease(const std::shared_ptr<AravisDevice>& owner,
                                        const char* function) {
    MutexLock lock(owner->m_mutex);
    // A waiter stops waiting once the device is retired, even while a call is still running, so it
    // fails at once rather than queueing behind it.
    while (owner->m_busy && owner->m_retired == Retired::No) {
        owner->m_cv.wait(owner->m_mutex);
    }
    if (owner->m_retired == Retired::Lost) {
        throw Exceptions::LowLevelException("device '" + owner->m_id + "' is lost", function);
    }
    if (owner->m_retired == Retired::Closed) {
        throw Exceptions::ObjectInvalidException("device '" + owner->m_id + "' is not open",
                                                 function);
    }
    // The Lease keeps a shared_ptr to the owner, so the object outlives the call whose end it
    // marks.
    owner->m_busy = true;
    return Lease(owner);
}

AravisDevice::Lease::~Lease() {
    if (m_owner) {
        m_owner->endCall();
    }
}

void AravisDevice::endCall() {
    {
        MutexLock lock(m_mutex);
        m_busy = false;
    }
    m_cv.notifyAll();
}

void AravisDevice::retire(Retired why) {
    {
        MutexLock lock(m_mutex);
        // The first reason wins: a later close does not turn Lost into Closed, so the destructor
        // still reports a loss to the reaper.
        if (m_retired == Retired::No) {
            m_retired = why;
        }
    }
    m_cv.notifyAll();
}

void AravisDevice::waitIdle() {
    MutexLock lock(m_mutex);
    while (m_busy) {
        m_cv.wait(m_mutex);
    }
}

// Aravis reports a lost control channel on its own thread; the SDK's device
// may be gone by then, so the signal holds only a weak reference.
void AravisDevice::watchLoss(const std::weak_ptr<GenDevice>& device) {
    // The heap weak_ptr is freed by deleteWeakDevice when GLib drops the handler, for example on
    // the disconnect in the destructor.
    m_lossSignal = g_signal_connect_data(m_device, "control-lost", G_CALLBACK(onControlLost),
                                         new std::weak_ptr<GenDevice>(device), deleteWeakDevice,
                                         GConnectFlags(0));
}

void AravisDevice::onControlLost(ArvDevice*, gpointer data) {
    // A device already destroyed fails the lock, and the signal then does nothing.
    if (auto device = static_cast<std::weak_ptr<GenDevice>*>(data)->lock()) {
        device->markLost();
    }
}

void AravisDevice::deleteWeakDevice(gpointer data, GClosure*) {
    delete static_cast<std::weak_ptr<GenDevice>*>(data);
}

}  // namespace genicam
}  // namespace BGAPI2
