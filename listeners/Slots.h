#pragma once

#include <QtGlobal>
#include <memory>
#include <vector>

namespace lumora {

// Objects held under keys that are never given twice: a key names a slot and the generation of what the slot
// held when the key was made, so a key kept past its object's end (an event of the readiness set reported in
// the same batch as the drop, say) finds nothing rather than the slot's next object.
template <typename T> class Slots {
public:
    // Keeps the object; its key is never 0.
    quint64 add(std::unique_ptr<T> object)
    {
        quint32 index;
        if (!free.empty()) {
            index = free.back();
            free.pop_back();
        } else {
            index = quint32(slots.size());
            slots.emplace_back();
        }
        Slot& slot = slots[index];
        slot.object = std::move(object);
        ++count;
        return (quint64(slot.generation) << 32) | index;
    }
    // The object under the key, or null once it is gone.
    T* find(quint64 key) const
    {
        const quint32 index = quint32(key & 0xFFFFFFFFu);
        if (index >= slots.size() || slots[index].generation != quint32(key >> 32))
            return nullptr;
        return slots[index].object.get();
    }
    // Frees the object under the key; its key then finds nothing.
    void remove(quint64 key)
    {
        const quint32 index = quint32(key & 0xFFFFFFFFu);
        if (!find(key) || !slots[index].object)
            return;
        slots[index].object.reset();
        ++slots[index].generation; // a wrap after four billion uses of one slot is beyond a service's life
        if (slots[index].generation == 0)
            slots[index].generation = 1;
        free.push_back(index);
        --count;
    }
    size_t size() const { return count; }
    // Calls f with each object held, in slot order.
    template <typename F> void forEach(F&& f) const
    {
        for (const Slot& slot : slots)
            if (slot.object)
                f(*slot.object);
    }

private:
    struct Slot {
        quint32 generation = 1;
        std::unique_ptr<T> object;
    };
    std::vector<Slot> slots;
    std::vector<quint32> free;
    size_t count = 0;
};

} // namespace lumora
