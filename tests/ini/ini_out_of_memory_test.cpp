// Memory running out at any point of reading or looking up gives -12 (or no handle), never a crash
// or a leak, and a failed read adds nothing. Allocation failure is simulated by replacing the
// global operator new in this test program: once armed, it fails from the N-th allocation on.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "ini_fixture.h"

namespace {

// Allocations still allowed; negative when failure is not armed.
std::atomic<long> allocationsLeft{-1};

// While armed, each call uses up one unit: with the counter at 2, two calls succeed and the third
// throws. The counter then stays at 0, so later calls fail too.
void* Allocate(std::size_t size) {
    long left = allocationsLeft.load();
    while (left >= 0) {
        if (left == 0) throw std::bad_alloc();
        // A failed exchange reloads left, so the zero test runs again on the fresh value. Without
        // that, the counter could drop below 0, which means not armed.
        if (allocationsLeft.compare_exchange_weak(left, left - 1)) break;
    }
    // malloc(0) may return null, which would pass for exhausted memory; operator new must return a
    // real pointer even for size 0.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

// The nothrow forms report failure by null; a bad_alloc leaving a noexcept function would end the
// program.
void* AllocateNoThrow(std::size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
// Memory from each replaced form of new comes from malloc, so each form of delete has to hand it
// to free.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

struct Outcome {
    bool created = false;
    int read = 0;
    int lookup = 0;
    std::string value;
    int lookupAfterRead = 0;  // with memory back, to see what the read left behind
};

Outcome RunWithAllocationsLeft(long allowed, const std::string& path) {
    Outcome outcome;
    char buffer[64];
    // Between arming and disarming only the calls under test may allocate: a std::string built
    // here would use up the count or throw out of the test. Hence the plain char buffer.
    allocationsLeft = allowed;
    IniHandle handle = Ini_New(1);
    if (handle != nullptr) {
        outcome.created = true;
        outcome.read = Ini_ReadFromFile(handle, path.c_str());
        outcome.lookup = Ini_GetStringIntoBuffer(handle, "S", "M7", buffer, sizeof buffer);
    }
    allocationsLeft = -1;
    if (handle != nullptr) {
        // The buffer has no initial value, so this copy relies on the lookup having terminated it,
        // on failure as well.
        outcome.value = buffer;
        char again[64];
        outcome.lookupAfterRead = Ini_GetStringIntoBuffer(handle, "S", "M7", again, sizeof again);
        Ini_Dispose(handle);
    }
    return outcome;
}

TEST(IniOutOfMemory, EveryAllocationMayFail) {
    std::string file = "[S]\n";
    for (int i = 0; i < 20; ++i) {
        file += 'M';
        file += std::to_string(i) + " Line1 = \"value number " + std::to_string(i) + " \"\n";
        if (i == 7) file += "M7 Line2 = \\x41\n";
    }
    file += "[T]\nK=1\n";
    const std::string path = WriteIniFixture("oom.ini", file);

    bool sawNoHandle = false, sawReadFailure = false, sawLookupFailure = false;
    // Each round lets one more allocation through, so the failure point moves through creation,
    // read and lookup until a round succeeds completely.
    for (long allowed = 0;; ++allowed) {
        ASSERT_LT(allowed, 100000) << "never succeeded";
        const Outcome o = RunWithAllocationsLeft(allowed, path);
        if (!o.created) {
            sawNoHandle = true;
            continue;
        }
        if (o.read == kIniOutOfMemory) {
            sawReadFailure = true;
            // The counter is still at 0 here, so finding nothing must not itself need memory.
            EXPECT_EQ(o.lookup, 0) << allowed;
            EXPECT_EQ(o.value, "") << allowed;
            EXPECT_EQ(o.lookupAfterRead, 0) << "a failed read added sections; allowed " << allowed;
            continue;
        }
        ASSERT_EQ(o.read, 0) << allowed;
        EXPECT_EQ(o.lookupAfterRead, 1) << allowed;
        if (o.lookup == kIniOutOfMemory) {
            sawLookupFailure = true;
            EXPECT_EQ(o.value, "") << allowed;
            continue;
        }
        EXPECT_EQ(o.lookup, 1) << allowed;
        EXPECT_EQ(o.value, "value number 7 A") << allowed;
        break;
    }
    // These three keep the test from passing without having hit each stage.
    EXPECT_TRUE(sawNoHandle);
    EXPECT_TRUE(sawReadFailure);
    EXPECT_TRUE(sawLookupFailure);
}

}  // namespace
