#pragma once
// Observer lists. Handlers run in the order they were added; a handler may add or remove
// handlers (of this or another event) while the event is being raised.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

template <class... Args> class Event {
public:
    using Handler = std::function<void(Args...)>;
    using Id = std::uint32_t;

    Id Add(Handler handler) {
        Id id = ++lastId_;
        handlers_.push_back({id, std::make_shared<Handler>(std::move(handler))});
        return id;
    }
    void Remove(Id id) {
        std::erase_if(handlers_, [id](const Slot& s) { return s.id == id; });
    }
    void Clear() { handlers_.clear(); }
    std::size_t Count() const { return handlers_.size(); }

    // Raises the event for the handlers present when it starts.
    void operator()(Args... args) const {
        auto snapshot = handlers_;
        for (const Slot& s : snapshot)
            (*s.handler)(args...);
    }

private:
    struct Slot {
        Id id;
        std::shared_ptr<Handler> handler;
    };
    std::vector<Slot> handlers_;
    Id lastId_ = 0;
};

} // namespace engine
