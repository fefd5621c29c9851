#pragma once
// Runs one piece of work on several threads at once, for tests of what
// threads may do side by side. The work reports what it found wrong as lines,
// which the test checks on its own thread.
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace concurrency_support {

using Faults = std::vector<std::string>;

// work(t) on threads t = 0 .. n - 1, released together so they overlap;
// returns each thread's faults, in thread order.
template <class Work>
std::vector<Faults> on_threads(int n, Work work)
{
    std::vector<Faults> faults(static_cast<std::size_t>(n));
    std::latch start(n);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < n; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                faults[static_cast<std::size_t>(t)] = work(t);
            });
    }
    return faults;
}

} // namespace concurrency_support
