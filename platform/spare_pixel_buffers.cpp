/*
 * Keeps freed pixel storage in one process-wide list behind a mutex and hands a block back when a
 * request matches its byte count. Keeping a block moves its ownership into the list and taking one
 * moves it out, so a block in the list has no other user. A limit on blocks per size and one on
 * total bytes are checked as a block is offered, and setting new limits empties the list.
 */
#include "platform/spare_pixel_buffers.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/ZOKPixelImage.h"
#include "platform/pixel_storage.h"

namespace zok_platform {
namespace {

struct SpareBuffer {
    void* storage;
    std::size_t bytes;
};

// Images are freed on any thread, the viewer's and a host's worker threads among them.
class SparePool {
public:
    void* Take(std::size_t bytes) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The size must match exactly: a request for 4000 bytes gets null even when a spare of
        // 4096 is there.
        const auto found = std::find_if(spares_.begin(), spares_.end(),
                                        [&](const SpareBuffer& s) { return s.bytes == bytes; });
        if (found == spares_.end()) {
            return nullptr;
        }
        void* storage = found->storage;
        heldBytes_ -= found->bytes;
        spares_.erase(found);
        return storage;
    }

    bool Keep(void* storage, std::size_t bytes) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto sameSize = std::count_if(spares_.begin(), spares_.end(),
                                            [&](const SpareBuffer& s) { return s.bytes == bytes; });
        // heldBytes_ stays at or below totalBytes_, so this subtraction cannot wrap, where
        // heldBytes_ + bytes could. With a total of 100 and 70 held, 30 more bytes fit and 31 do
        // not.
        if (sameSize >= sparesPerSize_ || bytes > totalBytes_ - heldBytes_) {
            return false;
        }
        // Growing the list may itself run out of memory. That counts as a refusal, which leaves
        // the block with the caller and heldBytes_ unchanged.
        try {
            spares_.push_back({storage, bytes});
        } catch (const std::bad_alloc&) {
            return false;
        }
        heldBytes_ += bytes;
        return true;
    }

    void SetLimits(int32_t sparesPerSize, std::size_t totalBytes) {
        std::vector<SpareBuffer> released;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // A negative count becomes 0, with which Keep refuses every block.
            sparesPerSize_ = std::max(sparesPerSize, 0);
            totalBytes_ = totalBytes;
            // Swapped out under the lock but freed after it, so other threads do not wait for the
            // frees.
            released.swap(spares_);
            heldBytes_ = 0;
        }
        for (const SpareBuffer& spare : released) {
            FreeLargeStorage(spare.storage);
        }
    }

    void Limits(int32_t& sparesPerSize, std::size_t& totalBytes) {
        const std::lock_guard<std::mutex> lock(mutex_);
        sparesPerSize = sparesPerSize_;
        totalBytes = totalBytes_;
    }

    std::size_t HeldBytes() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return heldBytes_;
    }

private:
    std::mutex mutex_;
    std::vector<SpareBuffer> spares_;
    std::size_t heldBytes_ = 0;
    int32_t sparesPerSize_ = ZOKPixelImage::kDefaultSparesPerSize;
    std::size_t totalBytes_ = ZOKPixelImage::kDefaultSpareBytes;
};

SparePool& Pool() {
    // Never destroyed: images held in static objects are freed after every destructor here
    // would have run.
    static SparePool* const pool = new SparePool;
    return *pool;
}

}  // namespace

void* TakeSpareBuffer(std::size_t bytes) noexcept {
    return Pool().Take(bytes);
}

bool KeepSpareBuffer(void* storage, std::size_t bytes) noexcept {
    return Pool().Keep(storage, bytes);
}

}  // namespace zok_platform

void ZOKPixelImage::SetSpareBufferLimits(int32_t sparesPerSize, std::size_t totalBytes) {
    zok_platform::Pool().SetLimits(sparesPerSize, totalBytes);
}

void ZOKPixelImage::GetSpareBufferLimits(int32_t& sparesPerSize, std::size_t& totalBytes) {
    zok_platform::Pool().Limits(sparesPerSize, totalBytes);
}

std::size_t ZOKPixelImage::GetSpareBufferBytes() {
    return zok_platform::Pool().HeldBytes();
}
