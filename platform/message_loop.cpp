// Stands in for a thread's Win32 message queue and GetMessage loop: a
// thread-local loop over a shared, locked queue. Not emulated: message
// filters, PeekMessage, nested loops.
#include "platform/message_loop.h"

#include "platform/message_queue.h"

#include <cassert>

namespace ZELK::Platform {

MessageLoop& MessageLoop::current() {
    // thread_local gives each thread its own loop, built on the first call from that thread and
    // destroyed when the thread exits.
    thread_local MessageLoop loop;
    return loop;
}

MessageLoop::MessageLoop()
    : queue_(std::make_shared<detail::MessageQueue>()), threadId_(std::this_thread::get_id()) {
    // The queue learns its owner thread here, before any window or task can be posted to it.
    queue_->setOwnerThread(threadId_);
}

// Closing the queue lets holders of sharedQueue outlive the loop while their later pushes are
// dropped.
MessageLoop::~MessageLoop() { queue_->close(); }

int MessageLoop::run() {
    assert(std::this_thread::get_id() == threadId_ && "a loop runs on its own thread only");
    int exitCode = 0;
    // The loop ends when pop yields no item or dispatch reports false; dispatch may write the quit
    // code into exitCode, which run then returns.
    while (std::optional<detail::MessageQueue::Item> item = queue_->pop()) {
        if (!queue_->dispatch(*item, exitCode)) break;
    }
    return exitCode;
}

void MessageLoop::quit(int exitCode) {
    // Quit is queued as an item rather than set as a flag, so a quit made before run() is already
    // waiting when run starts.
    detail::MessageQueue::Item item;
    item.quit = true;
    item.exitCode = exitCode;
    queue_->push(std::move(item));
}

bool MessageLoop::postTask(std::function<void()> task) {
    detail::MessageQueue::Item item;
    item.task = std::move(task);
    return queue_->push(std::move(item));
}

void MessageLoop::setHook(Hook hook) { queue_->setHook(std::move(hook)); }

bool MessageLoop::postToMainWindow(WindowMessage message) {
    detail::MessageQueue::Item item;
    // The target is not chosen here; the flag lets the queue resolve the main window only when it
    // hands the message out.
    item.toMainWindow = true;
    item.message = std::move(message);
    return queue_->push(std::move(item));
}

bool MessageLoop::sendToMainWindow(WindowMessage message, std::chrono::milliseconds timeout) {
    return queue_->sendToMainWindow(std::move(message), timeout);
}

std::shared_ptr<Window> MessageLoop::mainWindow() const { return queue_->mainWindow(); }

}  // namespace ZELK::Platform
