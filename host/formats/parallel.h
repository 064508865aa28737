// Work spread over the processor's cores, for the picture code: each piece writes only
// its own results, so what comes out does not depend on how many cores there are, nor
// on which piece runs first. Without threads (a build for the browser) the pieces run
// one after another.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace brimshow {

// The cores we may use; one where there are no threads.
inline int worker_count() {
#ifdef __EMSCRIPTEN__
    return 1;
#else
    int count = static_cast<int>(std::thread::hardware_concurrency());
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) count = CPU_COUNT(&allowed);
#endif
    return std::clamp(count, 1, 16);
#endif
}

// Calls work(i) for every i below `count`, spread over the cores.
template <class Work>
void for_each_index(int count, const Work& work) {
    const int workers = std::min(worker_count(), count);
    if (workers <= 1) {
        for (int i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<int> next{0};
    auto run = [&] {
        for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(workers - 1));
    for (int t = 1; t < workers; ++t) threads.emplace_back(run);
    run();
    for (std::thread& t : threads) t.join();
}

}  // namespace brimshow
