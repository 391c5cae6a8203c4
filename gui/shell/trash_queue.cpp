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

}  // namespace qorv
