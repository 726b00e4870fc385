// The observable-object pattern of the realtime window's models: one will-change signal per model,
// and published properties that send it before every assignment that changes their value.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace norvale {

// Observers of one model. Not locked: a model and its observers live on the main thread.
class WillChangeSignal {
public:
    using Token = std::uint64_t;

    // Adds an observer, called once per changing assignment to any property of the model, before the new
    // value is stored (so reading the property inside the call still gives the old value). Returns the
    // token that removes it.
    Token subscribe(std::function<void()> observer) {
        observers_.emplace(nextToken_, std::move(observer));
        return nextToken_++;
    }

    void unsubscribe(Token token) { observers_.erase(token); }

    // Calls every observer in subscription order. An observer may unsubscribe itself or others while
    // being called; an observer added during the call is first called at the next send.
    void send() {
        Token last = nextToken_;
        for (auto it = observers_.begin(); it != observers_.end() && it->first < last;) {
            Token current = it->first;
            std::function<void()> observer = it->second;
            observer();
            it = observers_.upper_bound(current);
        }
    }

private:
    std::map<Token, std::function<void()>> observers_;
    Token nextToken_ = 0;
};

// One published property: an assignment of a value equal to the stored one does nothing, so a writer
// that republishes the same state (every captured frame of a still screen) costs no observer a redraw;
// any other assignment sends the model's signal first, then stores the value. Values without an
// equality are always taken as changed.
template <class T> class Published {
public:
    Published(WillChangeSignal& signal, T initial) : signal_(signal), value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    void set(T value) {
        if constexpr (std::equality_comparable<T>) {
            if (value_ == value)
                return;
        }
        signal_.send();
        value_ = std::move(value);
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

private:
    WillChangeSignal& signal_;
    T value_;
};

} // namespace norvale
