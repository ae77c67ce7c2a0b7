#include "records/RecordJobs.h"

namespace lumora {

RecordJobs::RecordJobs()
{
    // A list being read and an export at once; more wait their turn.
    pool.setMaxThreadCount(2);
}

RecordJobs::~RecordJobs()
{
    ending = true;
    pool.clear();
    pool.waitForDone();
}

RecordJobs::Stop RecordJobs::start(std::function<void(const Stopped& stopped)> job)
{
    auto stop = std::make_shared<std::atomic<bool>>(false);
    pool.start([this, stop, job = std::move(job)] { job([this, stop] { return ending.load() || stop->load(); }); });
    return stop;
}

} // namespace lumora
