#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace lumora {

// The parties that hear one kind of event, told in the order they subscribed.
template <class... Args> class Subscribers {
public:
    void subscribe(std::function<void(Args...)> party) { parties.push_back(std::move(party)); }
    void operator()(const Args&... args) const
    {
        for (const auto& party : parties)
            party(args...);
    }

private:
    std::vector<std::function<void(Args...)>> parties;
};

} // namespace lumora
