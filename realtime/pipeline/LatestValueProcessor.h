// A one-slot hand-off onto a serial queue: a slow consumer sees only the newest waiting value, never a
// backlog, and never runs concurrently with itself.
#pragma once

#include "realtime/services/SerialQueue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace norvale {

template <class Value> class LatestValueProcessor {
public:
    // `consume` runs on `queue`, one value at a time. The queue must outlive every step this processor
    // posts to it (a SerialQueue runs its posted jobs before it ends). Steps already posted stay safe
    // when the processor itself is destroyed first: they find no value and end.
    LatestValueProcessor(SerialQueue& queue, std::function<void(Value)> consume)
        : LatestValueProcessor([&queue](std::function<void()> step) { queue.post(std::move(step)); },
                               std::move(consume)) {}

    // The same over any serial queue given by its post function (the GUI thread's, for example):
    // `post` must run the steps one at a time in the order posted, and outlive every step it takes.
    LatestValueProcessor(std::function<void(std::function<void()>)> post, std::function<void(Value)> consume)
        : state_(std::make_shared<State>(std::move(post), std::move(consume))) {}

    ~LatestValueProcessor() { stop(); }
    LatestValueProcessor(const LatestValueProcessor&) = delete;
    LatestValueProcessor& operator=(const LatestValueProcessor&) = delete;

    // Makes `value` the one waiting value, releasing (unconsumed) any value still waiting, and posts a
    // drain step unless one is queued or running. Callable from any thread; never blocks on the consumer.
    // After stop() the value is dropped.
    void submit(Value value) {
        std::optional<Value> replaced;
        bool wasScheduled = false;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->stopped)
                return;
            replaced = std::exchange(state_->pending, std::move(value));
            wasScheduled = std::exchange(state_->scheduled, true);
        }
        if (!wasScheduled)
            post(state_);
    }

    // Drops the waiting value and every later one. A consumer call already running finishes normally.
    // There is no restart: an owner that must run again makes a new processor. Callable from any thread.
    void stop() {
        std::optional<Value> released;
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
        released = std::exchange(state_->pending, std::nullopt);
    }

private:
    struct State {
        State(std::function<void(std::function<void()>)> post, std::function<void(Value)> consume)
            : post(std::move(post)), consume(std::move(consume)) {}

        std::mutex mutex; // guards pending, scheduled and stopped; never held while consuming or posting
        std::optional<Value> pending;
        bool scheduled = false; // a drain step is queued or running
        bool stopped = false;
        const std::function<void(std::function<void()>)> post;
        const std::function<void(Value)> consume;
    };

    static void post(std::shared_ptr<State> state) {
        const auto& post = state->post;
        post([state = std::move(state)] { drain(state); });
    }

    // One step on the queue: consume the waiting value, then post the next step, which takes whatever
    // arrived meanwhile or finds nothing and clears `scheduled`. So at most one step exists at a time.
    static void drain(const std::shared_ptr<State>& state) {
        std::optional<Value> value;
        {
            std::lock_guard lock(state->mutex);
            if (!state->pending || state->stopped) {
                state->scheduled = false;
                return;
            }
            value = std::exchange(state->pending, std::nullopt);
        }
        try {
            state->consume(std::move(*value));
        } catch (...) {
            post(state); // a throwing consumer must not leave the processor scheduled forever
            throw;
        }
        post(state);
    }

    std::shared_ptr<State> state_;
};

} // namespace norvale
