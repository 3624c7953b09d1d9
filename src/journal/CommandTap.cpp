/*
 * Keeps a process-wide, mutex-guarded registry of callbacks and passes a recorded command to them
 * on the caller's thread, in ascending id order.
 */
#include "journal/CommandTap.h"

#include <QMap>

#include <mutex>

namespace talvoris::journal {

namespace CommandTap {

namespace {

struct Listeners
{
    std::mutex mutex;
    QMap<int, Listener> byId;
    int nextId = 1;
};

Listeners &listeners()
{
    static Listeners all;
    return all;
}

} // namespace

int add(Listener listener)
{
    Listeners &all = listeners();
    const std::lock_guard<std::mutex> guard(all.mutex);
    // Removal frees no id: after 1 and 2 are added and 2 is removed, the next is 3.
    const int id = all.nextId++;
    all.byId.insert(id, std::move(listener));
    return id;
}

void remove(int id)
{
    Listeners &all = listeners();
    const std::lock_guard<std::mutex> guard(all.mutex);
    all.byId.remove(id);
}

void record(const Command &command)
{
    // Copied out, so that a listener may add or remove listeners.
    QList<Listener> current;
    {
        Listeners &all = listeners();
        const std::lock_guard<std::mutex> guard(all.mutex);
        current = all.byId.values();
    }
    // The lock is released by now, so a listener removed during this loop is still called from the
    // copy.
    for (const Listener &listener : current)
        listener(command);
}

} // namespace CommandTap

} // namespace talvoris::journal
