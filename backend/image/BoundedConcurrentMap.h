// Runs a blocking transform over a list on worker threads, at most `limit` at a time, and hands each
// outcome back to the calling thread in the order the transforms finish.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvale::BoundedConcurrentMap {

// The transform's output, or the error it threw.
template <class Output> struct Outcome {
    std::optional<Output> output;
    std::exception_ptr error; // set exactly when output is empty

    bool succeeded() const { return output.has_value(); }
};

// What the workers hand to the caller: (item index, outcome) pairs in arrival order.
template <class Output> struct Completions {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::pair<std::size_t, Outcome<Output>>> values;
};

// Calls `transform(items[i])` for every item on threads of its own, starting items in list order and
// never more than `limit` at once; a new transform starts only after `consume` has returned for an
// earlier outcome. `consume(index, outcome)` runs on the calling thread only, one outcome at a time,
// in finishing order, exactly once per item unless the run stops early. An error thrown by
// `transform` reaches `consume` as a failed outcome; an error thrown by `consume` stops the run: the
// transforms already started are waited for (their outcomes dropped), none is started any more, and
// the error is rethrown. Blocks until every started transform has finished, on every path. `items`
// and `transform` must outlive the call, which they do since it blocks. A limit below 1 is a
// programming error and stops the program.
template <class Item, class Transform, class Consume>
void run(const std::vector<Item>& items, std::size_t limit, Transform transform, Consume consume) {
    using Output = std::invoke_result_t<Transform&, const Item&>;
    if (limit < 1) {
        std::fputs("BoundedConcurrentMap::run: limit below 1\n", stderr);
        std::abort();
    }
    Completions<Output> completions;
    std::map<std::size_t, std::thread> workers; // started and not yet joined
    std::size_t nextItem = 0;

    auto start = [&](std::size_t index) {
        workers.emplace(index, std::thread([&completions, &transform, &item = items[index], index] {
                            Outcome<Output> outcome;
                            try {
                                outcome.output.emplace(transform(item));
                            } catch (...) {
                                outcome.error = std::current_exception();
                            }
                            std::lock_guard<std::mutex> guard(completions.lock);
                            completions.values.emplace_back(index, std::move(outcome));
                            completions.arrived.notify_one();
                        }));
    };
    auto joinAll = [&] {
        for (auto& [index, worker] : workers)
            worker.join();
        workers.clear();
    };

    try {
        for (; nextItem < items.size() && nextItem < limit; ++nextItem)
            start(nextItem);
        for (std::size_t consumed = 0; consumed < items.size(); ++consumed) {
            std::pair<std::size_t, Outcome<Output>> completion;
            {
                std::unique_lock<std::mutex> guard(completions.lock);
                completions.arrived.wait(guard, [&] { return !completions.values.empty(); });
                completion = std::move(completions.values.front());
                completions.values.pop_front();
            }
            // The worker has handed over its outcome and is ending: joining it costs nothing.
            auto finished = workers.find(completion.first);
            finished->second.join();
            workers.erase(finished);
            consume(completion.first, std::move(completion.second));
            if (nextItem < items.size())
                start(nextItem++);
        }
    } catch (...) {
        joinAll();
        throw;
    }
    joinAll();
}

} // namespace norvale::BoundedConcurrentMap
