/*
 * Runs queued work on a single worker thread and drops a context's counter entry once its last run
 * has ended.
 */
#include "gui/shell/trash_queue.h"

namespace qorv {

TrashQueue::TrashQueue() {
    pool_.setMaxThreadCount(1);
    pool_.setObjectName("qorv-trash");
}

TrashQueue& TrashQueue::instance() {
    static TrashQueue* const queue = new TrashQueue;
    return *queue;
}

void TrashQueue::end_run(const QObject* context) {
    auto it = in_flight_.find(context);
    if (it != in_flight_.end() && --*it <= 0) in_flight_.erase(it);
}

}  // namespace qorv
