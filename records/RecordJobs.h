#pragma once

#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

namespace lumora {

// Work on records (reading a list of them, an export) on the records threads, so that a long record never
// holds up the window's thread. A job watches the stop it is given between lines: it is set when the one
// who started the job asks, or when the jobs end.
class RecordJobs {
public:
    using Stop = std::shared_ptr<std::atomic<bool>>;
    using Stopped = std::function<bool()>;

    RecordJobs();
    // Stops every job at its next line and waits for them.
    ~RecordJobs();
    RecordJobs(const RecordJobs&) = delete;
    RecordJobs& operator=(const RecordJobs&) = delete;

    // Runs job on a records thread; setting the stop returned asks it to end.
    Stop start(std::function<void(const Stopped& stopped)> job);

private:
    std::atomic<bool> ending{false};
    QThreadPool pool;
};

} // namespace lumora
