/*
 * Creates the activity module with a one-worker pool and sets or clears the shared activity flag,
 * but only once a state has been attached; until then, activate and deactivate do nothing.
 */
#include "protocol/zelk_zqt.h"

#include "core/thread_pool.h"

namespace ZELK::ZQT {

ZelkZQT::ZelkZQT() : pool_(std::make_shared<Core::ThreadPool>(1)) {}

ZelkZQT::~ZelkZQT() {
    alive_ = false;
    pool_.reset();
    std::atomic_store(&state_, std::shared_ptr<ActivityState>());
}

void ZelkZQT::activate() {
    if (auto s = state()) s->active.exchange(1);
}

void ZelkZQT::deactivate() {
    if (auto s = state()) s->active.exchange(0);
}

}  // namespace ZELK::ZQT
