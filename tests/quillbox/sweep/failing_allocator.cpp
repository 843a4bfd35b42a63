/*
 * Replaces the global operator new and operator delete with versions over malloc and free that can
 * count allocations and make chosen ones fail. Each operator new asks one shared counter for its
 * verdict before it touches the heap; a failure leaves the throwing forms as std::bad_alloc and
 * the nothrow forms as a null pointer. Arming resets the counter and disarming stops it and hands
 * back the tallies, so the two calls must bracket the run under test. The counter has no locking
 * and expects a single allocating thread while it is armed.
 */
#include "quillbox/sweep/failing_allocator.hpp"

#include <cstdlib>
#include <new>

// Every replaceable global allocation and deallocation function of the test program, so that
// none of the program's allocations can pass by the counter.

namespace quillbox::sweep {

namespace {

struct Counter {
    bool armed = false;
    const testing::FakePlatform* platform = nullptr;
    std::size_t fail_at = 0;
    bool from_then_on = false;
    std::size_t counted = 0;
    std::size_t failed = 0;
    bool any_failed = false;
    std::size_t calls_at_first_failure = 0;
};

// Constant initialisation matters here: static constructors elsewhere may allocate before main,
// and they must find a valid, disarmed counter.
constinit Counter counter;

bool this_allocation_fails() noexcept {
    // Returning before the increment keeps the fake platform's own bookkeeping out of the
    // numbering, so it can't shift which allocation is the fail_at-th.
    if (!counter.armed || testing::fake_platform_is_busy()) {
        return false;
    }
    ++counter.counted;
    // With fail_at 3 the allocations 1 and 2 pass, 3 fails and 4 passes again; with from_then_on
    // 4, 5 and later ones fail too.
    const bool fails =
        counter.fail_at != 0 && (counter.counted == counter.fail_at ||
                                 (counter.from_then_on && counter.counted > counter.fail_at));
    if (fails) {
        // Only the first failure stores the call count. The separate flag is needed because a
        // count of 0 is a real answer: the failure came before any platform call.
        if (!counter.any_failed) {
            counter.any_failed = true;
            counter.calls_at_first_failure = counter.platform->operations().size();
        }
        ++counter.failed;
    }
    return fails;
}

void* allocate(std::size_t size, std::size_t alignment) noexcept {
    // malloc(0) may return null, which allocate_or_throw would take for exhausted memory.
    if (size == 0) {
        size = 1;
    }
    // The forms without an alignment pass 0 and so land here. Larger alignments round the size up:
    // 100 bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
    if (alignment <= alignof(std::max_align_t)) {
        return std::malloc(size);
    }
    // aligned_alloc wants a size that is a whole number of alignments.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
    void* memory = this_allocation_fails() ? nullptr : allocate(size, alignment);
    // A real shortage of memory ends the same way as an injected failure, but it isn't added to
    // the failed tally.
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void* allocate_or_null(std::size_t size, std::size_t alignment) noexcept {
    return this_allocation_fails() ? nullptr : allocate(size, alignment);
}

}  // namespace

void arm_allocation_failures(const testing::FakePlatform& platform, std::size_t fail_at,
                             bool from_then_on) {
    // Clears the tallies of an earlier run. The platform is kept by address, so it must live until
    // disarming.
    counter = Counter{};
    counter.platform = &platform;
    counter.fail_at = fail_at;
    counter.from_then_on = from_then_on;
    counter.armed = true;
}

AllocationRecord disarm_allocation_failures() {
    counter.armed = false;
    AllocationRecord record;
    record.counted = counter.counted;
    record.failed = counter.failed;
    if (counter.any_failed) {
        record.calls_at_first_failure = counter.calls_at_first_failure;
    }
    return record;
}

}  // namespace quillbox::sweep

using quillbox::sweep::allocate_or_null;
using quillbox::sweep::allocate_or_throw;

void* operator new(std::size_t size) {
    return allocate_or_throw(size, 0);
}
void* operator new[](std::size_t size) {
    return allocate_or_throw(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, static_cast<std::size_t>(alignment));
}

// free accepts memory from both malloc and aligned_alloc and ignores null, so every form below can
// drop its size and alignment.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
