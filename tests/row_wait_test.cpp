// The VP8 row wait of libvpx with the project's patch (third_party/libvpx/vp8-row-wait.patch),
// called as the row threads call it: a waiter that has gone to sleep is woken by the store it
// waits for, never by the sleep's time-out, and once it is done a store costs no system call
// again. The futex calls are seen through this program's own syscall(), which the patched
// library, linked in statically, calls in place of the C library's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <thread>

extern "C" {
// As libvpx's vpx_util/vpx_atomics.h has it.
typedef struct vpx_atomic_int {
  volatile int value;
} vpx_atomic_int;
void vp8_row_wait(int mb_col, const vpx_atomic_int* progress, int nsync);
void vp8_row_progress(vpx_atomic_int* progress, int value);
}

namespace {

std::atomic<int> sleeps_begun{0};
std::atomic<int> sleeps_timed_out{0};
std::atomic<int> wakes{0};

}  // namespace

extern "C" long syscall(long number, ...) {
  va_list rest;
  va_start(rest, number);
  long arguments[6];
  for (long& argument : arguments) argument = va_arg(rest, long);
  va_end(rest);
  using Syscall = long (*)(long, ...);
  static const auto real = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
  const int operation = number == SYS_futex ? static_cast<int>(arguments[1]) & FUTEX_CMD_MASK : -1;
  if (operation == FUTEX_WAIT) ++sleeps_begun;
  if (operation == FUTEX_WAKE) ++wakes;
  const long result = real(number, arguments[0], arguments[1], arguments[2], arguments[3],
                           arguments[4], arguments[5]);
  if (operation == FUTEX_WAIT && result == -1 && errno == ETIMEDOUT) ++sleeps_timed_out;
  return result;
}

namespace {

// A wait for `progress` to reach `value` that goes to sleep, ended by the store of `value`: the
// store comes a few milliseconds after the sleep began, far within its time-out of 100 ms.
void wait_that_sleeps_until_stored(vpx_atomic_int& progress, int value) {
  const int begun = sleeps_begun;
  std::thread waiter([&] { vp8_row_wait(value, &progress, 0); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sleeps_begun == begun && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_GT(sleeps_begun, begun) << "the waiter never went to sleep";
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  vp8_row_progress(&progress, value);
  waiter.join();
}

// A writer that never wakes leaves every sleep to its time-out; one of ten is let through, for a
// machine so busy that this thread got no CPU for the time-out's 95 ms between the sleep and the
// store.
TEST(Vp8RowWait, ASleepingWaiterIsWokenByTheStoreItWaitsFor) {
  vpx_atomic_int progress{0};
  const int timed_out = sleeps_timed_out;
  for (int value = 1; value <= 10; ++value) wait_that_sleeps_until_stored(progress, value);
  EXPECT_LE(sleeps_timed_out - timed_out, 1) << "of 10 sleeps";
}

TEST(Vp8RowWait, StoresAfterAWaitCostNoSystemCall) {
  vpx_atomic_int progress{0};
  const int before = wakes;
  for (int value = 1; value <= 1000; ++value) vp8_row_progress(&progress, value);
  EXPECT_EQ(wakes, before) << "a store with no waiter";
  wait_that_sleeps_until_stored(progress, 1001);
  const int after = wakes;
  for (int value = 1002; value <= 2000; ++value) vp8_row_progress(&progress, value);
  EXPECT_EQ(wakes, after) << "a store once the wait is over";
}

}  // namespace
