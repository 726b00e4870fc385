// A one-pass screen for JSON values: containers are walked with an explicit stack and every value's
// end is remembered by its start, so overlapping candidates share the work.
#include "backend/prompting/JSONValueEnds.h"

#include <cstdlib>
#include <new>

namespace norvale {
namespace {

bool isJSONWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

constexpr std::uint32_t unknown = 0;
constexpr std::uint32_t noValue = 1;
// Marks a container that is open in the scan under way; the other bits hold where the container
// around it starts.
constexpr std::uint32_t openFlag = 0x8000'0000;

// The remembered form of a value's end.
std::uint32_t endMark(std::size_t end) {
    return static_cast<std::uint32_t>(end + 2);
}

std::uint32_t openMark(std::size_t around) {
    return openFlag | static_cast<std::uint32_t>(around);
}

} // namespace

JSONValueEnds::JSONValueEnds(std::string_view text) : text_(text) {}

std::optional<std::size_t> JSONValueEnds::valueEnd(std::size_t begin) {
    if (begin >= text_.size() || text_.size() >= openFlag - 2)
        return std::nullopt;
    if (!known_)
        // Zeroed pages from the system are only touched where a value is looked at: a long answer
        // with few brackets costs little memory.
        known_.reset(static_cast<std::uint32_t*>(std::calloc(text_.size(), sizeof(std::uint32_t))));
    if (!known_)
        throw std::bad_alloc();
    if (known_[begin] != unknown)
        return known_[begin] == noValue ? std::nullopt : std::optional<std::size_t>(known_[begin] - 2);
    char first = text_[begin];
    std::optional<std::size_t> end = first == '{' || first == '[' ? scanContainers(begin) : scalarEnd(begin);
    known_[begin] = end ? endMark(*end) : noValue;
    return end;
}

std::optional<std::size_t> JSONValueEnds::scalarEnd(std::size_t begin) const {
    const std::size_t size = text_.size();
    char first = text_[begin];
    if (first == '"') {
        for (std::size_t index = begin + 1; index < size;) {
            if (text_[index] == '"')
                return index + 1;
            index += text_[index] == '\\' ? 2 : 1;
        }
        return std::nullopt;
    }
    if (first == '-' || (first >= '0' && first <= '9')) {
        std::size_t index = begin + 1;
        while (index < size && isNumberCharacter(text_[index]))
            ++index;
        return index;
    }
    for (std::string_view literal : {"true", "false", "null"})
        if (text_.substr(begin, literal.size()) == literal)
            return begin + literal.size();
    return std::nullopt;
}

std::optional<std::size_t> JSONValueEnds::scanContainers(std::size_t begin) {
    // What the innermost open container expects next.
    enum class Next { valueOrClose, value, separatorOrClose, keyOrClose, key, colon };
    // The open containers form a chain through their own entries: each holds the position of the one
    // around it (the first points to itself). Its opening bracket tells its closer. A runaway answer
    // of a million open brackets thus needs no stack beside the entries.
    std::size_t innermost = begin;
    Next next = Next::value;
    auto enter = [&](std::size_t at) {
        known_[at] = openMark(innermost);
        innermost = at;
        next = text_[at] == '{' ? Next::keyOrClose : Next::valueOrClose;
    };
    // A container that fails makes every container around it fail too.
    auto fail = [&]() -> std::optional<std::size_t> {
        for (std::size_t open = innermost;;) {
            const std::size_t around = known_[open] & ~openFlag;
            known_[open] = noValue;
            if (open == begin)
                return std::nullopt;
            open = around;
        }
    };

    enter(begin);
    std::size_t position = begin + 1;
    const std::size_t size = text_.size();
    while (true) {
        while (position < size && isJSONWhitespace(text_[position]))
            ++position;
        if (position >= size)
            return fail();
        const char c = text_[position];
        const char closer = text_[innermost] == '{' ? '}' : ']';
        if (c == closer && (next == Next::valueOrClose || next == Next::keyOrClose || next == Next::separatorOrClose)) {
            const std::size_t end = position + 1;
            const std::size_t around = known_[innermost] & ~openFlag;
            known_[innermost] = endMark(end);
            if (innermost == begin)
                return end;
            innermost = around;
            position = end;
            next = Next::separatorOrClose;
            continue;
        }
        switch (next) {
        case Next::separatorOrClose:
            if (c != ',')
                return fail();
            ++position;
            next = closer == '}' ? Next::key : Next::value;
            continue;
        case Next::colon:
            if (c != ':')
                return fail();
            ++position;
            next = Next::value;
            continue;
        case Next::keyOrClose:
        case Next::key: {
            std::optional<std::size_t> end = c == '"' ? valueEnd(position) : std::nullopt;
            if (!end)
                return fail();
            position = *end;
            next = Next::colon;
            continue;
        }
        case Next::valueOrClose:
        case Next::value:
            break;
        }
        if (known_[position] == unknown && (c == '{' || c == '[')) {
            enter(position);
            ++position;
            continue;
        }
        std::optional<std::size_t> end = valueEnd(position); // a scalar, or a container seen before
        if (!end)
            return fail();
        position = *end;
        next = Next::separatorOrClose;
    }
}

} // namespace norvale
