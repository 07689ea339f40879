// Submitted transfers, hot-plug callbacks and event handling. A device has
// left when the session of an open handle on it ends: its camera's process
// is gone.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "standin.h"

namespace {

// Number of worker threads a context starts on its first submitted transfer.
constexpr int kWorkers = 4;

// The eventfd counter rises by one and its descriptor becomes readable, which ends the poll in
// newlyLeft early.
void wake(libusb_context* context) {
    const std::uint64_t one = 1;
    if (::write(context->wakeFd, &one, sizeof one) < 0) {
        // The eventfd only overflows after 2^64 wake-ups.
    }
}

// A transfer marked by libusb_cancel_transfer is reported as cancelled whatever the bulk call
// returned. It is then queued for libusb_handle_events_timeout to call back.
void complete(libusb_context* context, libusb_transfer* transfer, int result, int moved) {
    std::lock_guard<std::mutex> lock(context->mutex);
    const bool cancelled = context->async.cancelled.erase(transfer) != 0;
    transfer->actual_length = moved;
    transfer->status = cancelled                          ? LIBUSB_TRANSFER_CANCELLED
                       : result == LIBUSB_SUCCESS         ? LIBUSB_TRANSFER_COMPLETED
                       : result == LIBUSB_ERROR_TIMEOUT   ? LIBUSB_TRANSFER_TIMED_OUT
                       : result == LIBUSB_ERROR_PIPE      ? LIBUSB_TRANSFER_STALL
                       : result == LIBUSB_ERROR_NO_DEVICE ? LIBUSB_TRANSFER_NO_DEVICE
                                                          : LIBUSB_TRANSFER_ERROR;
    context->async.completed.push_back(transfer);
}

// The first transfer of a pipe with none running, taken off its queue.
libusb_transfer* nextToRun(standin::AsyncState& async) {
    for (auto& [pipe, queue] : async.queued) {
        if (!queue.empty() && async.busy.count(pipe) == 0) {
            libusb_transfer* transfer = queue.front();
            queue.pop_front();
            async.busy.insert(pipe);
            return transfer;
        }
    }
    return nullptr;
}

void work(libusb_context* context) {
    for (;;) {
        libusb_transfer* transfer = nullptr;
        {
            std::unique_lock<std::mutex> lock(context->mutex);
            // The predicate dequeues under the lock and checks for work before checking ending, so
            // workers keep running runnable transfers during libusb_exit and return only when none
            // is left.
            context->workAvailable.wait(lock, [&] {
                transfer = nextToRun(context->async);
                return transfer != nullptr || context->async.ending;
            });
            if (transfer == nullptr) {
                return;
            }
        }
        int moved = 0;
        // Runs without the context mutex, so other pipes and cancellation can proceed while this
        // call blocks.
        const int result = standin::bulk(transfer->dev_handle, transfer->endpoint, transfer->buffer,
                                         transfer->length, &moved, transfer->timeout, transfer);
        complete(context, transfer, result, moved);
        {
            std::lock_guard<std::mutex> lock(context->mutex);
            // The pipe is freed only after the completion is queued, and notify_all lets another
            // worker take the pipe's next transfer.
            context->async.busy.erase({transfer->dev_handle, transfer->endpoint});
        }
        context->workAvailable.notify_all();
        wake(context);
    }
}

// Devices of open handles whose session has ended, marked as left.
std::vector<libusb_device*> newlyLeft(libusb_context* context, int timeoutMs) {
    std::vector<pollfd> fds{{context->wakeFd, POLLIN, 0}};
    std::vector<libusb_device*> devices{nullptr};
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        for (libusb_device_handle* handle : context->handles) {
            if (!handle->device->left) {
                fds.push_back({handle->sessionFd, POLLRDHUP, 0});
                devices.push_back(handle->device);
            }
        }
    }
    std::vector<libusb_device*> left;
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) {
        return left;
    }
    std::uint64_t count = 0;
    // Reading clears the eventfd counter, so the next poll blocks again until another wake.
    if ((fds[0].revents & POLLIN) != 0 && ::read(context->wakeFd, &count, sizeof count) < 0) {
        count = 0;
    }
    std::lock_guard<std::mutex> lock(context->mutex);
    for (std::size_t i = 1; i < fds.size(); ++i) {
        if ((fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 && !devices[i]->left) {
            devices[i]->left = true;
            // The matching unreference is in libusb_handle_events_timeout, after tellLeft.
            ++devices[i]->references;  // held while its callbacks run
            left.push_back(devices[i]);
        }
    }
    return left;
}

// Runs the callbacks while holding callbacksMutex.
void tellLeft(libusb_context* context, libusb_device* device) {
    std::lock_guard<std::mutex> lock(context->callbacksMutex);
    for (const standin::HotplugCallback& callback : context->callbacks) {
        if ((callback.events & LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT) != 0) {
            callback.function(context, device, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, callback.userData);
        }
    }
}

}  // namespace

extern "C" {

// The block is zero-filled, with room for isoPackets packet descriptors after the transfer.
libusb_transfer* libusb_alloc_transfer(int isoPackets) {
    const std::size_t size = sizeof(libusb_transfer) + sizeof(libusb_iso_packet_descriptor) *
                                                           static_cast<std::size_t>(isoPackets);
    return static_cast<libusb_transfer*>(std::calloc(1, size));
}

void libusb_free_transfer(libusb_transfer* transfer) {
    if (transfer == nullptr) {
        return;
    }
    if ((transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) != 0) {
        std::free(transfer->buffer);
    }
    std::free(transfer);
}

// Only bulk transfers are accepted. The workers are started under the lock on the first
// submission, and the transfer is queued behind earlier ones on its pipe.
int libusb_submit_transfer(libusb_transfer* transfer) {
    if (transfer->type != LIBUSB_TRANSFER_TYPE_BULK) {
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
    libusb_context* context = transfer->dev_handle->device->context;
    if (context == nullptr || transfer->dev_handle->device->left) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        if (context->async.workers.empty()) {
            for (int i = 0; i < kWorkers; ++i) {
                context->async.workers.emplace_back(work, context);
            }
        }
        context->async.queued[{transfer->dev_handle, transfer->endpoint}].push_back(transfer);
    }
    context->workAvailable.notify_one();
    return LIBUSB_SUCCESS;
}

// A still-queued transfer is completed at once as cancelled, with 0 bytes moved. A running one is
// marked cancelled, and shutting down the socket recorded for it in running unblocks the worker,
// whose completion then reports the cancellation. A transfer that has already completed gives
// NOT_FOUND.
int libusb_cancel_transfer(libusb_transfer* transfer) {
    libusb_context* context = transfer->dev_handle->device->context;
    std::lock_guard<std::mutex> lock(context->mutex);
    auto& async = context->async;
    auto& queue = async.queued[{transfer->dev_handle, transfer->endpoint}];
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (*it == transfer) {
            queue.erase(it);
            transfer->status = LIBUSB_TRANSFER_CANCELLED;
            transfer->actual_length = 0;
            async.completed.push_back(transfer);
            wake(context);
            return LIBUSB_SUCCESS;
        }
    }
    const auto running = async.running.find(transfer);
    if (running == async.running.end()) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    async.cancelled.insert(transfer);
    ::shutdown(running->second, SHUT_RDWR);
    return LIBUSB_SUCCESS;
}

int libusb_handle_events_timeout(libusb_context* context, timeval* tv) {
    // A null tv waits without limit (-1 to poll). For example, 1 s and 500000 µs give 1500 ms.
    const int timeoutMs =
        tv == nullptr ? -1 : static_cast<int>(tv->tv_sec * 1000 + tv->tv_usec / 1000);
    const std::vector<libusb_device*> left = newlyLeft(context, timeoutMs);
    for (libusb_device* device : left) {
        tellLeft(context, device);
        standin::unreference(device);
    }
    std::deque<libusb_transfer*> done;
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        // The swap lets callbacks run without the mutex held, so they may submit again.
        done.swap(context->async.completed);
    }
    for (libusb_transfer* transfer : done) {
        if (transfer->callback != nullptr) {
            transfer->callback(transfer);
        }
    }
    return LIBUSB_SUCCESS;
}

// Callback ids count up per context. The vendor, product, class and flag arguments are ignored,
// and only DEVICE_LEFT events are ever delivered.
int libusb_hotplug_register_callback(libusb_context* context, int events, int, int, int, int,
                                     libusb_hotplug_callback_fn function, void* userData,
                                     libusb_hotplug_callback_handle* handle) {
    std::lock_guard<std::mutex> lock(context->callbacksMutex);
    const int id = context->nextCallback++;
    context->callbacks.push_back({id, events, function, userData});
    if (handle != nullptr) {
        *handle = id;
    }
    return LIBUSB_SUCCESS;
}

// An unknown handle is ignored.
void libusb_hotplug_deregister_callback(libusb_context* context,
                                        libusb_hotplug_callback_handle handle) {
    std::lock_guard<std::mutex> lock(context->callbacksMutex);
    for (auto it = context->callbacks.begin(); it != context->callbacks.end(); ++it) {
        if (it->handle == handle) {
            context->callbacks.erase(it);
            return;
        }
    }
}

}  // extern "C"
