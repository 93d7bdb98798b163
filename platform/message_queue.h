#pragma once

#include "platform/message_loop.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <vector>

namespace ZELK::Platform::detail {

// The queue behind one thread's message loop, shared by the loop, its windows
// and their handles so that a handle may outlive all of them. Internal to the
// window layer. Thread-safe: every member function locks mutex_.
class MessageQueue {
public:
    struct Item {
        std::weak_ptr<Window> target;
        bool toMainWindow = false;
        WindowMessage message;
        std::function<void()> task;
        std::shared_ptr<std::promise<void>> handled;
        bool quit = false;
        int exitCode = 0;
    };

    // False when the loop has ended.
    bool push(Item item);
    // Blocks until an item arrives; nothing once the loop has ended.
    std::optional<Item> pop();
    void close();

    void setHook(MessageLoop::Hook hook);
    MessageLoop::Hook hook() const;

    void addWindow(const std::shared_ptr<Window>& window);
    std::shared_ptr<Window> mainWindow() const;

    // Hands one item out on the loop's thread; false for a quit item.
    bool dispatch(Item& item, int& exitCode);

    // Queues a message for the main window and waits until it was handed out
    // or `timeout` passed. From the loop's own thread it is handed out at once.
    bool sendToMainWindow(WindowMessage message, std::chrono::milliseconds timeout);

    void setOwnerThread(std::thread::id id) { ownerThread_ = id; }
    std::thread::id ownerThread() const { return ownerThread_; }

private:
    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable arrived_;
    std::deque<Item> items_;
    bool closed_ = false;
    MessageLoop::Hook hook_;
    std::vector<std::weak_ptr<Window>> windows_;  // in creation order
    std::thread::id ownerThread_;                 // set once, before sharing
};

}  // namespace ZELK::Platform::detail
