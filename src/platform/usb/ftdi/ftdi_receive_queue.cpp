/*
 * Passes received bytes from the thread that pushes them to threads that wait for them, with one
 * mutex over the bytes, the generation and the failure. Push and Fail change that state, release
 * the lock and then notify, so a woken waiter need not block on it. Bytes already queued are
 * handed out ahead of a failure.
 */
#include "platform/usb/ftdi/ftdi_receive_queue.h"

#include <algorithm>

uint64_t FtdiReceiveQueue::Generation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

void FtdiReceiveQueue::Push(const uint8_t* data, size_t count, uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // If the caller took generation 4 and a Clear has since made it 5, these bytes are dropped
        // and nobody is woken.
        if (generation != generation_) return;
        bytes_.insert(bytes_.end(), data, data + count);
    }
    arrived_.notify_all();
}

void FtdiReceiveQueue::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.clear();
    ++generation_;
}

void FtdiReceiveQueue::Fail(FT_STATUS status) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = status;
    }
    arrived_.notify_all();
}

void FtdiReceiveQueue::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.clear();
    ++generation_;
    failure_ = FT_OK;
}

FT_STATUS FtdiReceiveQueue::Available(std::chrono::microseconds wait, uint32_t* count) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (bytes_.empty() && failure_ == FT_OK) {
        // Running out of time is no error: the result is then FT_OK with a count of 0.
        arrived_.wait_for(lock, wait, [this] { return !bytes_.empty() || failure_ != FT_OK; });
    }
    if (bytes_.empty() && failure_ != FT_OK) return failure_;
    *count = static_cast<uint32_t>(std::min<size_t>(bytes_.size(), UINT32_MAX));
    return FT_OK;
}

FT_STATUS FtdiReceiveQueue::Take(uint8_t* out, size_t count, std::optional<Clock::time_point> deadline,
                                 size_t* taken) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [this, count] { return bytes_.size() >= count || failure_ != FT_OK; };
    if (deadline) {
        arrived_.wait_until(lock, *deadline, ready);
    } else {
        arrived_.wait(lock, ready);
    }
    // After a timeout or failure fewer bytes may be there: with 3 queued and 5 asked, this call
    // delivers 3 with FT_OK, and after a failure the next one returns the failure.
    const size_t n = std::min(count, bytes_.size());
    std::copy_n(bytes_.begin(), n, out);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    *taken = n;
    if (n == 0 && failure_ != FT_OK) return failure_;
    return FT_OK;
}
