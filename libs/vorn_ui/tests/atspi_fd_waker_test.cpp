// The helper thread that turns a ready descriptor into one wake-up of the loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "atspi/fd_waker.hpp"

using namespace vorn::ui;
using namespace std::chrono_literals;

namespace {

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        if (pipe(fds) == 0) {
            r = fds[0];
            w = fds[1];
        }
    }
    ~Pipe() {
        close(r);
        close(w);
    }
    void put() const { ASSERT_EQ(write(w, "x", 1), 1); }
};

struct Wakes {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
    void wake() {
        std::lock_guard lock(m);
        ++count;
        cv.notify_all();
    }
    // Whether at least `n` wake-ups arrived within a generous bound.
    bool reached(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return count >= n; });
    }
    int seen() {
        std::lock_guard lock(m);
        return count;
    }
};

TEST(FdWaker, WakesOncePerArmingWhenADescriptorIsReady) {
    Pipe p;
    Wakes wakes;
    atspi::FdWaker waker([&] { wakes.wake(); });
    ASSERT_TRUE(waker.ok());
    waker.arm({{p.r, POLLIN}});
    p.put();
    ASSERT_TRUE(wakes.reached(1));
    EXPECT_TRUE(waker.take_fired());
    EXPECT_FALSE(waker.take_fired());
    // Still readable, but not armed again: no second wake-up.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(wakes.seen(), 1);
    waker.arm({{p.r, POLLIN}});
    ASSERT_TRUE(wakes.reached(2));
}

TEST(FdWaker, DisarmedOrReArmedSetsAreNotWatched) {
    Pipe a, b;
    Wakes wakes;
    atspi::FdWaker waker([&] { wakes.wake(); });
    waker.arm({{a.r, POLLIN}});
    waker.disarm();
    a.put();
    waker.arm({{b.r, POLLIN}});  // the new set replaces the old one
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(wakes.seen(), 0);
    b.put();
    ASSERT_TRUE(wakes.reached(1));
}

}  // namespace
